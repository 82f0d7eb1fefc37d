#include "ftp/voFtp.h"

#include "ftp/voFtpScriptedFixture.h"
#include "ftp/voFtpTimeValue.h"
#include "platform/voStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// A download dated by the file's MDTM: with pipelining on, the MDTM goes once the data has
// ended, before the final reply; the replies are still taken in order, whatever they say.

namespace vo {
namespace {

using ::testing::ElementsAreArray;
using test::kScriptedWaitMs;

const char* const kStamp = "20240101000000";

class TFtpPipelinedCommandsTest : public test::TScriptedFtpTest {
protected:
  TFtpPipelinedCommandsTest() { Ftp.SetPipelineCommands(true); }

  // A login whose FEAT offers MDTM, then the transfer settings.
  void LoginOfferingMdtm()
  {
    TransferSettingsScript(Server.Reply("220 Ready")
                             .Answer("331 Password required")
                             .Answer("230 Logged in")
                             .Answer("211-Features:\r\n MDTM\r\n211 End"));
  }
  // A download of "abc" whose final reply goes only once the MDTM has come: a client that
  // waited for it before sending the MDTM would wait in vain.
  test::TFakeFtpServer& DownloadAwaitingMdtm()
  {
    return Server.Answer(Server.PassiveReply())
      .Answer("150 Opening")
      .AcceptData()
      .SendData("abc")
      .CloseData()
      .Receive();
  }
  std::optional<TDateTime> Fetch(TMemoryStream& AStream) { return Ftp.RetrieveFileAndModifiedUtc("f", AStream, 0, -1); }
  static TDateTime Stamp()
  {
    TDateTime utc = 0;
    EXPECT_TRUE(ParseFtpTimeValue(kStamp, utc));
    return utc;
  }
};

TEST_F(TFtpPipelinedCommandsTest, TheMdtmGoesBeforeTheFinalReplyOfEveryDownload)
{
  LoginOfferingMdtm();
  for (int i = 0; i < 2; ++i)
    DownloadAwaitingMdtm().Reply("226 Done").Reply(std::string("213 ") + kStamp);
  Server.Start();
  Ftp.Open();
  for (int i = 0; i < 2; ++i) {
    TMemoryStream stream;
    EXPECT_EQ(Fetch(stream), Stamp());
    EXPECT_EQ(stream.DataString(), "abc");
  }
  EXPECT_THAT(
    CommandsAfterLogin(),
    ElementsAreArray(test::Join(test::kTransferSettings, {"PASV", "RETR f", "MDTM f", "PASV", "RETR f", "MDTM f"})));
}

// A server that answers a pipelined command with anything but success (here one that
// would not take commands during a transfer) loses pipelining for the session: the MDTM
// is asked again in step, and the next download waits for its final reply first.
TEST_F(TFtpPipelinedCommandsTest, ARefusedPipelinedMdtmIsAskedAgainAndEndsPipelining)
{
  LoginOfferingMdtm();
  DownloadAwaitingMdtm().Reply("226 Done").Reply("450 Transfer in progress");
  Server.Answer(std::string("213 ") + kStamp);
  Server.Answer(Server.PassiveReply()).Answer("150 Opening").AcceptData().SendData("abc").CloseData();
  Server.Reply("226 Done").Answer(std::string("213 ") + kStamp);
  Server.Start();
  Ftp.Open();
  for (int i = 0; i < 2; ++i) {
    TMemoryStream stream;
    EXPECT_EQ(Fetch(stream), Stamp());
  }
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(test::Join(test::kTransferSettings,
                                          {"PASV", "RETR f", "MDTM f", "MDTM f", "PASV", "RETR f", "MDTM f"})));
}

// The settings a transfer needs go in one write; a refused one goes again before the next.
TEST_F(TFtpPipelinedCommandsTest, TheSettingsGoTogetherAndARefusedOneGoesAgain)
{
  Server.Reply("220 Ready").Answer("331 Password required").Answer("230 Logged in").Answer("500 No FEAT");
  // Nothing is answered before all three have come.
  Server.Receive().Receive().Receive().Reply("200 Mode S").Reply("504 Structure not supported").Reply("200 Type I");
  for (int i = 0; i < 2; ++i) {
    if (i == 1)
      Server.Answer("200 Structure F");
    Server.Answer(Server.PassiveReply()).Answer("150 Opening").AcceptData().SendData("abc").CloseData();
    Server.Reply("226 Done");
  }
  Server.Start();
  Ftp.Open();
  for (int i = 0; i < 2; ++i) {
    TMemoryStream stream;
    Ftp.RetrieveFile("f", stream, 0, -1);
    EXPECT_EQ(stream.DataString(), "abc");
  }
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(test::Join(test::kTransferSettings, {"PASV", "RETR f", "STRU F", "PASV", "RETR f"})));
}

// Over TLS the settings, PROT and the transfer's PASV go in one write: this server answers
// only once all six have come.
class TFtpPipelinedTlsSettingsTest : public test::TScriptedFtpTest {
protected:
  TFtpPipelinedTlsSettingsTest()
  {
    Tls.SetServer("127.0.0.1");
    Tls.SetPort(Server.Port());
    Tls.SetUserName("bob");
    Tls.SetPassword("secret");
    Tls.SetTimeOut(kScriptedWaitMs);
    Tls.SetPassiveMode(true);
    Tls.SetUseTLS(ctExplicit);
    Tls.SetPipelineCommands(true);
  }
  ~TFtpPipelinedTlsSettingsTest() override { Tls.SetTimeOut(200); }

  // AUTH, the login in one write, then the six commands read before any answer.
  test::TFakeFtpServer& SettingsRead()
  {
    Server.Reply("220 Ready").Answer("234 Go ahead").Receive().Receive().Receive();
    Server.Reply("331 Password required").Reply("230 Logged in").Reply("500 No FEAT");
    for (int i = 0; i < 6; ++i)
      Server.Receive();
    return Server.Reply("200 Mode S").Reply("200 Structure F").Reply("200 Type I").Reply("200 PBSZ 0");
  }

  test::TUnsealedTlsFtp Tls;
};

TEST_F(TFtpPipelinedTlsSettingsTest, SettingsProtectionAndPassiveGoInOneWrite)
{
  Tls.SetDataProtection(false);
  SettingsRead().Reply("200 Protection C").Reply(Server.PassiveReply());
  Server.Answer("150 Opening").AcceptData().SendData("abc").CloseData().Reply("226 Done");
  Server.Start();
  Tls.Open();
  TMemoryStream stream;
  Tls.RetrieveFile("f", stream, 0, -1);
  EXPECT_EQ(stream.DataString(), "abc");
  EXPECT_TRUE(Server.WaitUntilDone(kScriptedWaitMs));
  EXPECT_THAT(Server.Errors(), ::testing::IsEmpty());
  const std::vector<std::string> commands = Server.Commands();
  EXPECT_THAT(
    std::vector<std::string>(commands.begin() + 4, commands.end()),
    ElementsAreArray(std::vector<std::string>{"MODE S", "STRU F", "TYPE I", "PBSZ 0", "PROT C", "PASV", "RETR f"}));
}

// A refused PROT P ends the transfer before its command goes: no data in the clear. The
// PASV's answer behind the refusal is passed over, so the next command gets its own.
TEST_F(TFtpPipelinedTlsSettingsTest, ARefusedProtectionEndsTheTransferBeforeItsCommand)
{
  Tls.SetDataProtection(true);
  SettingsRead().Reply("534 Protection refused").Reply(Server.PassiveReply());
  Server.Answer("213 3");
  Server.Start();
  Tls.Open();
  TMemoryStream stream;
  try {
    Tls.RetrieveFile("f", stream, 0, -1);
    ADD_FAILURE() << "the transfer went on";
  } catch (const EvoSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 534) << e.what();
  }
  EXPECT_EQ(Tls.RemoteFileSize("f"), 3);
  EXPECT_TRUE(Server.WaitUntilDone(kScriptedWaitMs));
  const std::vector<std::string> commands = Server.Commands();
  EXPECT_THAT(commands, ::testing::Not(::testing::Contains("RETR f")));
}

struct TFailedDownloadCase {
  const char* Name;
  /// The data went whole, so the MDTM went too, and then the final reply failed.
  bool DataSent;
  int32_t Code;
  /// Between the final reply and the MDTM's, so that they come in one read or in two.
  int PauseMs;
};

class TFtpPipelinedFailureTest : public TFtpPipelinedCommandsTest,
                                 public ::testing::WithParamInterface<TFailedDownloadCase> {};

// The failed download fails with its own reply, and the next command gets its own reply,
// not the MDTM's (a size read from "213 20240101000000" would be a wrong number).
TEST_P(TFtpPipelinedFailureTest, TheNextCommandGetsItsOwnReply)
{
  const TFailedDownloadCase& c = GetParam();
  LoginOfferingMdtm();
  if (c.DataSent)
    DownloadAwaitingMdtm().Reply("451 Read error").Pause(c.PauseMs).Reply(std::string("213 ") + kStamp);
  else
    Server.Answer(Server.PassiveReply()).Answer("550 No such file").AcceptData().CloseData();
  Server.Answer("213 3");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  EXPECT_EQ(ErrorCodeOf([&] { Fetch(stream); }), c.Code) << LastMessage;
  EXPECT_EQ(Ftp.RemoteFileSize("f"), 3);
  const std::vector<std::string> sent = {"PASV", "RETR f"};
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(test::Join(test::kTransferSettings,
                                          test::Join(sent, c.DataSent ? std::vector<std::string>{"MDTM f", "SIZE f"}
                                                                      : std::vector<std::string>{"SIZE f"}))));
}

const TFailedDownloadCase kFailedDownloads[] = {
  {"FinalReplyRefused", true, 451, 0},
  {"FinalReplyRefusedMdtmAnswerLater", true, 451, 200},
  {"RefusedBeforeTheData", false, 550, 0},
};

INSTANTIATE_TEST_SUITE_P(Downloads, TFtpPipelinedFailureTest, ::testing::ValuesIn(kFailedDownloads),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
