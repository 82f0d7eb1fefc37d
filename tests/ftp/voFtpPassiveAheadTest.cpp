#include "ftp/voFtp.h"

#include "ftp/voFtpScriptedFixture.h"
#include "ftp/voFtpTimeValue.h"
#include "platform/voStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// With another transfer to follow, its passive command goes as soon as a download's data
// has ended; the answer comes with the final reply and the next transfer connects to it.

namespace vo {
namespace {

using ::testing::ElementsAreArray;
using test::Join;
using test::kTransferSettings;

const char* const kStamp = "20240101000000";

class TFtpPassiveAheadTest : public test::TScriptedFtpTest {
protected:
  TFtpPassiveAheadTest()
  {
    Ftp.SetPipelineCommands(true);
    Ftp.OnTransferFollows = [this](TObject*, bool& AFollows) { AFollows = FollowingTransfers-- > 0; };
  }

  // A download of AData; the final reply and what follows are the caller's.
  test::TFakeFtpServer& Download(const std::string& AData, bool AAsksPassive)
  {
    if (AAsksPassive)
      Server.Answer(Server.PassiveReply());
    return Server.Answer("150 Opening").AcceptData().SendData(AData).CloseData();
  }
  std::string Fetch()
  {
    TMemoryStream stream;
    Ftp.RetrieveFile("f", stream, 0, -1);
    return stream.DataString();
  }

  /// How many more times the component is told that a transfer follows.
  int FollowingTransfers = 1;
};

struct TAheadCase {
  const char* Name;
  TvoFtpDataConnectionCommands Commands;
  const char* Passive;
};

void PrintTo(const TAheadCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TFtpPassiveAheadKindTest : public TFtpPassiveAheadTest, public ::testing::WithParamInterface<TAheadCase> {};

// The final reply goes only once the next PASV has come: a client that waited for it
// before asking would wait in vain. The second download asks for no address of its own.
TEST_P(TFtpPassiveAheadKindTest, TheNextPassiveCommandGoesBeforeTheFinalReply)
{
  const TAheadCase& c = GetParam();
  Ftp.SetDataConnectionCommands(c.Commands);
  const std::string answer =
    c.Commands == TvoFtpDataConnectionCommands::dcExtended ? Server.ExtendedPassiveReply() : Server.PassiveReply();
  TransferSettingsScript(LoginScript()).Answer(answer).Answer("150 Opening").AcceptData().SendData("abc").CloseData();
  Server.Receive().Reply("226 Done").Reply(answer);
  Download("xyz", false).Reply("226 Done");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Fetch(), "abc");
  EXPECT_EQ(Fetch(), "xyz");
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {c.Passive, "RETR f", c.Passive, "RETR f"})));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TFtpPassiveAheadKindTest,
                         ::testing::Values(TAheadCase{"Pasv", TvoFtpDataConnectionCommands::dcClassic, "PASV"},
                                           TAheadCase{"Epsv", TvoFtpDataConnectionCommands::dcExtended, "EPSV"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A command between the two transfers may end the port on the server: the address is not
// used, and the next download asks again.
TEST_F(TFtpPassiveAheadTest, AnotherCommandInBetweenDropsTheAddress)
{
  TransferSettingsScript(LoginScript());
  Download("abc", true).Reply("226 Done").Answer(Server.PassiveReply());
  Server.Answer("250 Deleted");
  Download("xyz", true).Reply("226 Done");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Fetch(), "abc");
  Ftp.DeleteFile("old");
  EXPECT_EQ(Fetch(), "xyz");
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR f", "PASV", "DELE old", "PASV", "RETR f"})));
}

// A refused PASV sent ahead costs the download nothing; the next one asks in step, and
// nothing more goes ahead in the session.
TEST_F(TFtpPassiveAheadTest, ARefusedPassiveCommandIsAskedAgainInStep)
{
  FollowingTransfers = 2;
  TransferSettingsScript(LoginScript());
  Download("abc", true).Reply("226 Done").Answer("425 No port free");
  Download("xyz", true).Reply("226 Done");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Fetch(), "abc");
  EXPECT_EQ(Fetch(), "xyz");
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR f", "PASV", "PASV", "RETR f"})));
}

// The download fails with its own final reply; the answers to the PASV and the MDTM that
// went with the end of its data are read and passed over, so that the next command gets
// its own reply (a size read from "213 20240101000000" would be a wrong number).
TEST_F(TFtpPassiveAheadTest, AFailedDownloadPassesOverWhatWentWithIt)
{
  TransferSettingsScript(Server.Reply("220 Ready")
                           .Answer("331 Password required")
                           .Answer("230 Logged in")
                           .Answer("211-Features:\r\n MDTM\r\n211 End"));
  Download("abc", true).Receive().Receive();
  Server.Reply("451 Read error").Reply(Server.PassiveReply()).Reply(std::string("213 ") + kStamp);
  Server.Answer("213 3");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.RetrieveFileAndModifiedUtc("f", stream, 0, -1); }), 451) << LastMessage;
  EXPECT_EQ(Ftp.RemoteFileSize("f"), 3);
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR f", "PASV", "MDTM f", "SIZE f"})));
}

// Dated downloads: the PASV goes first, then the MDTM, in one write; each answer is taken
// by what asked for it.
TEST_F(TFtpPassiveAheadTest, TheDatedDownloadTakesItsTimeAfterThePassiveAnswer)
{
  TransferSettingsScript(Server.Reply("220 Ready")
                           .Answer("331 Password required")
                           .Answer("230 Logged in")
                           .Answer("211-Features:\r\n MDTM\r\n211 End"));
  Download("abc", true).Receive().Receive();
  Server.Reply("226 Done").Reply(Server.PassiveReply()).Reply(std::string("213 ") + kStamp);
  Download("xyz", false).Receive().Reply("226 Done").Reply(std::string("213 ") + kStamp);
  Server.Start();
  Ftp.Open();
  TDateTime stamp = 0;
  ASSERT_TRUE(ParseFtpTimeValue(kStamp, stamp));
  for (const char* data : {"abc", "xyz"}) {
    TMemoryStream stream;
    EXPECT_EQ(Ftp.RetrieveFileAndModifiedUtc("f", stream, 0, -1), stamp);
    EXPECT_EQ(stream.DataString(), data);
  }
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR f", "PASV", "MDTM f", "RETR f", "MDTM f"})));
}

} // namespace
} // namespace vo
