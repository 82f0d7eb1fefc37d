#include "ftp/voFtp.h"

#include "ftp/voFtpScriptedFixture.h"
#include "platform/voStream.h"
#include "support/voFakeFtpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Every command is a round trip, a whole network delay on a real link: these cases pin the
// exact commands a sequence of operations sends, so that one creeping back fails here.

namespace vo {
namespace {

using ::testing::ElementsAreArray;
using test::Join;
using test::TFakeFtpServer;

constexpr int kWaitMs = test::kScriptedWaitMs;

using test::TUnsealedTlsFtp;

void AimAt(TUnsealedTlsFtp& AFtp, const TFakeFtpServer& AServer, bool ADataProtection)
{
  AFtp.SetServer("127.0.0.1");
  AFtp.SetPort(AServer.Port());
  AFtp.SetUserName("bob");
  AFtp.SetPassword("secret");
  AFtp.SetTimeOut(kWaitMs);
  AFtp.SetUseTLS(ctExplicit);
  AFtp.SetDataProtection(ADataProtection);
}

enum class TStep {
  /// RetrieveFile of "f", which holds "abc".
  stDownload,
  /// RetrieveFile of "missing", which the server refuses with 550.
  stMissingDownload,
  stListing,
  /// StoreFile of "up" as "f".
  stUpload,
  /// Close, then Open.
  stReconnect,
  stProtectData,
  stClearData,
  stAsciiType,
  /// RemoteFileSize of "f".
  stSize,
};

struct TCommandsCase {
  const char* Name;
  bool Tls;
  std::vector<TStep> Steps;
  /// Every command of the session, the login included.
  std::vector<std::string> Commands;
};

void PrintTo(const TCommandsCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

const std::vector<std::string> kLogin = {"USER bob", "PASS secret", "FEAT"};
const std::vector<std::string> kTlsLogin = {"AUTH TLS", "USER bob", "PASS secret", "FEAT"};
const std::vector<std::string> kSettings = {"MODE S", "STRU F", "TYPE I"};
const std::vector<std::string> kClearSettings = {"MODE S", "STRU F", "TYPE I", "PBSZ 0", "PROT C"};
const std::vector<std::string> kDownload = {"PASV", "RETR f"};

std::vector<std::string> Joined(const std::vector<std::vector<std::string>>& AParts)
{
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : AParts)
    all = Join(all, part);
  return all;
}

const TCommandsCase kCommandsCases[] = {
  {"TwoDownloads", false, {TStep::stDownload, TStep::stDownload}, Joined({kLogin, kSettings, kDownload, kDownload})},
  {"ListingThenDownload",
   false,
   {TStep::stListing, TStep::stDownload},
   Joined({kLogin, kSettings, {"PASV", "LIST"}, kDownload})},
  {"UploadThenDownload",
   false,
   {TStep::stUpload, TStep::stDownload},
   Joined({kLogin, kSettings, {"PASV", "STOR f"}, kDownload})},
  {"AChangedTypeAloneGoesAgain",
   false,
   {TStep::stDownload, TStep::stAsciiType, TStep::stDownload},
   Joined({kLogin, kSettings, kDownload, {"TYPE A"}, kDownload})},
  {"SizeQueriesTellTheTypeOnce",
   false,
   {TStep::stSize, TStep::stDownload, TStep::stSize, TStep::stAsciiType, TStep::stSize},
   Joined({kLogin, {"TYPE I", "SIZE f", "MODE S", "STRU F"}, kDownload, {"SIZE f", "TYPE A", "SIZE f"}})},
  {"AReconnectSendsEverySettingAgain",
   false,
   {TStep::stDownload, TStep::stReconnect, TStep::stDownload},
   Joined({kLogin, kSettings, kDownload, {"QUIT"}, kLogin, kSettings, kDownload})},
  {"TwoDownloadsOverTls",
   true,
   {TStep::stDownload, TStep::stDownload},
   Joined({kTlsLogin, kClearSettings, kDownload, kDownload})},
  {"ListingUploadAndDownloadOverTls",
   true,
   {TStep::stListing, TStep::stUpload, TStep::stDownload},
   Joined({kTlsLogin, kClearSettings, {"PASV", "LIST", "PASV", "STOR f"}, kDownload})},
  {"AReconnectOverTlsSendsProtectionAgain",
   true,
   {TStep::stDownload, TStep::stReconnect, TStep::stDownload},
   Joined({kTlsLogin, kClearSettings, kDownload, {"QUIT"}, kTlsLogin, kClearSettings, kDownload})},
  {"AChangedDataProtectionSendsProtAlone",
   true,
   {TStep::stDownload, TStep::stProtectData, TStep::stMissingDownload, TStep::stMissingDownload, TStep::stClearData,
    TStep::stDownload},
   Joined({kTlsLogin,
           kClearSettings,
           kDownload,
           {"PROT P", "PASV", "RETR missing", "PASV", "RETR missing"},
           {"PROT C"},
           kDownload})},
};

// The scripted server's part in these cases, made from the commands a case expects.
class TScriptedCommandsTest : public test::TScriptedFtpTest {
protected:
  // The server's part for each command the case expects; a client that sends another
  // command gets the answers out of step, and the commands differ.
  void Script(const std::vector<std::string>& ACommands)
  {
    Server.Reply("220 Ready");
    for (const std::string& command : ACommands)
      ScriptAnswer(command);
  }
  void ScriptAnswer(const std::string& ACommand)
  {
    const std::string verb = ACommand.substr(0, ACommand.find(' '));
    if (ACommand == "RETR f") {
      Server.Answer("150 Opening").AcceptData().SendData("abc").CloseData().Reply("226 Done");
    } else if (ACommand == "RETR missing") {
      // The client connected before the refusal came; its connection is taken and dropped.
      Server.Answer("550 No such file").AcceptData().CloseData();
    } else if (verb == "LIST") {
      Server.Answer("150 Listing")
        .AcceptData()
        .SendData("-rw-r--r-- 1 bob bob 3 Jan 01 2020 f\r\n")
        .CloseData()
        .Reply("226 Done");
    } else if (verb == "STOR") {
      Server.Answer("150 Ready").AcceptData().ReceiveData().Reply("226 Stored");
    } else if (verb == "PASV") {
      Server.Answer(Server.PassiveReply());
    } else if (verb == "QUIT") {
      Server.Answer("221 Bye").AcceptControl().Reply("220 Again");
    } else {
      Server.Answer(AnswerTo(verb));
    }
  }
  static std::string AnswerTo(const std::string& AVerb)
  {
    if (AVerb == "AUTH")
      return "234 Go ahead";
    if (AVerb == "USER")
      return "331 Password required";
    if (AVerb == "PASS")
      return "230 Logged in";
    if (AVerb == "FEAT")
      return "500 No FEAT";
    if (AVerb == "SIZE")
      return "213 3";
    return "200 " + AVerb + " ok";
  }
  void Run(TvoFtp& AFtp, TStep AStep)
  {
    TMemoryStream stream;
    switch (AStep) {
    case TStep::stDownload:
      AFtp.RetrieveFile("f", stream, 0, -1);
      EXPECT_EQ(stream.DataString(), "abc");
      break;
    case TStep::stMissingDownload:
      EXPECT_EQ(ErrorCodeOf([&] { AFtp.RetrieveFile("missing", stream, 0, -1); }), 550);
      break;
    case TStep::stListing: {
      TStringList listing;
      AFtp.ReadList(listing, "", true);
      EXPECT_EQ(listing.Count(), 1);
      break;
    }
    case TStep::stUpload:
      stream.WriteBuffer("up", 2);
      AFtp.StoreFile(stream, "f", 0, -1);
      break;
    case TStep::stReconnect:
      AFtp.Close();
      AFtp.Open();
      break;
    case TStep::stProtectData:
      AFtp.SetDataProtection(true);
      break;
    case TStep::stClearData:
      AFtp.SetDataProtection(false);
      break;
    case TStep::stAsciiType:
      AFtp.SetTransferType(TvoFtpTransferType::ttAscii);
      break;
    case TStep::stSize:
      EXPECT_EQ(AFtp.RemoteFileSize("f"), 3);
      break;
    }
  }
};

class TFtpSessionCommandsTest : public TScriptedCommandsTest, public ::testing::WithParamInterface<TCommandsCase> {};

TEST_P(TFtpSessionCommandsTest, SendsExactlyTheseCommands)
{
  const TCommandsCase& c = GetParam();
  Script(c.Commands);
  Server.Start();
  TUnsealedTlsFtp tlsFtp;
  TvoFtp& ftp = c.Tls ? tlsFtp : Ftp;
  if (c.Tls)
    AimAt(tlsFtp, Server, false);
  try {
    ftp.Open();
    for (const TStep step : c.Steps)
      Run(ftp, step);
  } catch (const Exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Commands(), ElementsAreArray(c.Commands));
  tlsFtp.SetTimeOut(200);
}

INSTANTIATE_TEST_SUITE_P(Sequences, TFtpSessionCommandsTest, ::testing::ValuesIn(kCommandsCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A protected data connection's ClientHello goes once the transfer command is out, not
// after the preliminary reply, so that the server's answer travels while that reply does.
// This server sends its reply (a refusal: it speaks no TLS) only once the data connection
// has brought something.
class TFtpDataHandshakeTest : public TScriptedCommandsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TFtpDataHandshakeTest, TheClientHelloDoesNotWaitForThePreliminaryReply)
{
  const std::string verb = GetParam();
  Script(Joined({kTlsLogin, {"MODE S", "STRU F", "TYPE I", "PBSZ 0", "PROT P", "PASV"}}));
  Server.Receive().AcceptData().AwaitData(kWaitMs / 2).Reply("550 Refused").CloseData();
  Server.Start();
  TUnsealedTlsFtp ftp;
  AimAt(ftp, Server, true);
  ftp.Open();
  TMemoryStream stream;
  stream.WriteBuffer("up", 2);
  EXPECT_EQ(ErrorCodeOf([&] {
              if (verb == "RETR")
                ftp.RetrieveFile("f", stream, 0, -1);
              else if (verb == "STOR")
                ftp.StoreFile(stream, "f", 0, -1);
              else
                ftp.ListDirectory("");
            }),
            550)
    << LastMessage;
  EXPECT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Errors(), ::testing::IsEmpty());
  ftp.SetTimeOut(200);
}

INSTANTIATE_TEST_SUITE_P(Commands, TFtpDataHandshakeTest, ::testing::Values("RETR", "STOR", "LIST"),
                         [](const auto& AInfo) { return std::string(AInfo.param); });

} // namespace
} // namespace vo
