/*
 * Runs real transfers between TvoFtp and a scripted fake server to check which command announces
 * the data connection: PASV or EPSV for passive mode, PORT or EPRT for active mode. A test first
 * queues the server's answers in the order the client will ask for them, then starts the server,
 * opens the session and transfers. Afterwards it compares the commands the server recorded. The
 * cases cover the automatic, extended and classic settings over IPv4 and IPv6, the fallback after
 * a refusal, and a tunnel through an HTTP proxy.
 */
#include "ftp/voFtp.h"

#include "platform/voStream.h"
#include "support/voFakeFtpServer.h"
#include "support/voFakeHttpProxy.h"
#include "support/voTunnelRelay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::TFakeFtpServer;

// Upper limit in milliseconds for the client's waits and for the server to finish its script, so a
// mismatch between the two ends as a failure and not as a hang.
constexpr int kWaitMs = 5000;

// A component aimed at a fake server on IPv4 or IPv6 that logs in without features.
struct TDataCommandsTest : ::testing::Test {
  // The server's port is needed here before Start is called, so the component can be aimed at it
  // while the script is still empty.
  explicit TDataCommandsTest(bool AIpV6 = false) : Server(AIpV6)
  {
    Ftp.SetServer(Server.Host());
    Ftp.SetPort(Server.Port());
    Ftp.SetUserName("bob");
    Ftp.SetPassword("secret");
    Ftp.SetTimeOut(kWaitMs);
    Ftp.SetPassiveMode(true);
  }
  // This body runs before the members are destroyed, so a wait during the destruction of Ftp is
  // bound by 200 ms and not by the 5000 ms of the test.
  ~TDataCommandsTest() override { Ftp.SetTimeOut(200); }

  // The login, then MODE, STRU and TYPE answered whenever they come, with the script
  // after them.
  TFakeFtpServer& LoginScript()
  {
    // The three setting answers are due again after each scripted login, because a new session
    // sends MODE, STRU and TYPE anew.
    SettingsDue = true;
    return Server.Reply("220 Ready").Answer("331 Password required").Answer("230 Logged in").Answer("500 No FEAT");
  }
  // MODE, STRU and TYPE go out before the first transfer of a session only.
  TFakeFtpServer& Settings()
  {
    // The first transfer scripted after a login takes the three answers and clears the flag, so
    // transfers have to be scripted in the order in which they will run.
    if (!SettingsDue)
      return Server;
    SettingsDue = false;
    return Server.Answer("200 Mode S").Answer("200 Structure F").Answer("200 Type I");
  }
  TFakeFtpServer& PassiveDownload(const std::string& AAnnouncement, const std::string& APayload)
  {
    // The client connects to the server here: the data connection is accepted after the 150, and
    // 226 follows once the payload is sent and the connection closed.
    return Settings()
      .Answer(AAnnouncement)
      .Answer("150 Opening")
      .AcceptData()
      .SendData(APayload)
      .CloseData()
      .Reply("226 Done");
  }
  TFakeFtpServer& ActiveUpload(const std::string& AAnnouncementReply)
  {
    // The roles are reversed in active mode: the server connects to the address the client
    // announced and reads until the upload ends. What it read is found in ReceivedData.
    return Settings().Answer(AAnnouncementReply).Answer("150 Go ahead").ConnectData().ReceiveData().Reply("226 Stored");
  }
  std::string Download(const std::string& AName)
  {
    TMemoryStream stream;
    Ftp.RetrieveFile(AName, stream, 0, -1);
    return stream.DataString();
  }
  void Upload(const std::string& AName, const std::string& ABytes)
  {
    TMemoryStream stream;
    stream.WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
    // Writing leaves the position behind the last byte, so the stream is put back to its start
    // before the upload reads it.
    stream.SetPosition(0);
    Ftp.StoreFile(stream, AName, 0, -1);
  }
  // The commands after the login without the transfer settings, whose repetition is
  // not what these cases are about.
  std::vector<std::string> DataCommands()
  {
    // The record of commands is complete only when the script has run to its end, so this wait
    // comes before Commands is read.
    EXPECT_TRUE(Server.WaitUntilDone(kWaitMs));
    EXPECT_THAT(Server.Errors(), IsEmpty());
    std::vector<std::string> commands;
    const std::vector<std::string> all = Server.Commands();
    // The first three commands are USER, PASS and FEAT, matching the three answers that
    // LoginScript queues after the greeting.
    for (size_t i = 3; i < all.size(); ++i)
      if (all[i].rfind("MODE ", 0) != 0 && all[i].rfind("STRU ", 0) != 0 && all[i].rfind("TYPE ", 0) != 0)
        commands.push_back(all[i]);
    return commands;
  }
  // "|1|127.0.0.1|" or "|2|::1|": the start of the EPRT argument for the listener.
  std::string EprtPrefix() const { return Server.Host() == "::1" ? "EPRT |2|::1|" : "EPRT |1|127.0.0.1|"; }

  // Server is declared before Ftp because the constructor takes its host and port, and because
  // members are destroyed in reverse order: the client goes away while the server still exists.
  TFakeFtpServer Server;
  TvoFtp Ftp;
  bool SettingsDue = true;
};

struct TDataCommandsIpV6Test : TDataCommandsTest {
  TDataCommandsIpV6Test() : TDataCommandsTest(true) {}
};

MATCHER_P(StartsWith, APrefix, "")
{
  return arg.rfind(APrefix, 0) == 0;
}

// Over IPv4 the default setting stays with the older commands. One session does a passive download
// and then an active upload, so switching the mode between transfers is covered too.
TEST_F(TDataCommandsTest, AutomaticKeepsPasvAndPortOverIpV4)
{
  EXPECT_EQ(Ftp.DataConnectionCommands(), TvoFtpDataConnectionCommands::dcAutomatic);
  LoginScript();
  PassiveDownload(Server.PassiveReply(), "classic");
  ActiveUpload("200 PORT ok");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Download("a"), "classic");
  Ftp.SetPassiveMode(false);
  Upload("b", "up");
  // The last two numbers of PORT depend on the port the client happens to listen on, so only the
  // address part is compared.
  EXPECT_THAT(DataCommands(), ElementsAre("PASV", "RETR a", StartsWith("PORT 127,0,0,1,"), "STOR b"));
}

// A 229 reply holds a port and no address. The download can therefore succeed only if the client
// connects to the host of its control connection.
TEST_F(TDataCommandsTest, ExtendedSendsEpsvAndEprtAndTheDataGoesToTheControlHost)
{
  LoginScript();
  PassiveDownload(Server.ExtendedPassiveReply(), "extended");
  ActiveUpload("200 EPRT ok");
  Server.Start();
  Ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcExtended);
  Ftp.Open();
  EXPECT_EQ(Download("a"), "extended");
  Ftp.SetPassiveMode(false);
  Upload("b", "up");
  EXPECT_THAT(DataCommands(), ElementsAre("EPSV", "RETR a", StartsWith(EprtPrefix()), "STOR b"));
  EXPECT_THAT(Server.ReceivedData(), ElementsAre("up"));
}

// A server that does not know EPSV or EPRT gets PASV and PORT for the rest of the session;
// a new session tries the extended commands again.
TEST_F(TDataCommandsTest, ExtendedFallsBackForTheSessionAfter500Or502)
{
  struct TCase {
    const char* Refusal;
    bool Passive;
  };
  for (const TCase c : {TCase{"500 Unknown command", true}, TCase{"502 Not implemented", true},
                        TCase{"500 Unknown command", false}, TCase{"502 Not implemented", false}}) {
    TFakeFtpServer server;
    // One transfer: the settings, the data-connection commands' answers, the data.
    bool settingsDue = true;
    // The answers given here are those to the announcing commands of one transfer. A refusal
    // followed by an acceptance, as in {c.Refusal, accepted}, stands for EPSV and then PASV, or
    // EPRT and then PORT.
    auto transfer = [&](const std::vector<std::string>& AAnswers) {
      if (settingsDue)
        server.Answer("200 Mode S").Answer("200 Structure F").Answer("200 Type I");
      settingsDue = false;
      for (const std::string& answer : AAnswers)
        server.Answer(answer);
      server.Answer("150 Opening");
      if (c.Passive)
        server.AcceptData();
      else
        server.ConnectData();
      server.SendData("x").CloseData().Reply("226 Done");
    };
    // The greeting is not part of this, since it follows the start of the script in the first
    // session and AcceptControl in the second.
    auto login = [&] {
      server.Answer("331 Password").Answer("230 In").Answer("500 No FEAT");
      settingsDue = true;
    };
    const std::string accepted = c.Passive ? server.PassiveReply() : "200 PORT ok";
    server.Reply("220 Ready");
    login();
    transfer({c.Refusal, accepted});
    // One answer is queued for the second transfer. A client that tried the extended command again
    // would get the answer meant for PASV or PORT, and the script would no longer fit.
    transfer({accepted});
    // The 221 answers the QUIT of Close. The server then takes a second control connection and
    // greets it, which gives the client a session without the remembered refusal.
    server.Answer("221 Bye").AcceptControl().Reply("220 Again");
    login();
    transfer({c.Passive ? server.ExtendedPassiveReply() : "200 EPRT ok"});
    server.Start();

    TvoFtp ftp;
    ftp.SetServer("127.0.0.1");
    ftp.SetPort(server.Port());
    ftp.SetUserName("bob");
    ftp.SetTimeOut(kWaitMs);
    ftp.SetPassiveMode(c.Passive);
    ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcExtended);
    auto download = [&ftp] {
      TMemoryStream stream;
      ftp.RetrieveFile("f", stream, 0, -1);
      return stream.DataString();
    };
    ftp.Open();
    EXPECT_EQ(download(), "x") << c.Refusal;
    EXPECT_EQ(download(), "x") << c.Refusal;
    ftp.Close();
    ftp.Open();
    EXPECT_EQ(download(), "x") << c.Refusal;
    ASSERT_TRUE(server.WaitUntilDone(kWaitMs));
    EXPECT_THAT(server.Errors(), IsEmpty()) << c.Refusal;
    // The commands of both sessions are reduced to their first four letters, because the arguments
    // of PORT and EPRT change with the port. EPSV, PASV, PASV, EPSV reads as refused and replaced,
    // replaced at once, then tried again after the new login.
    std::vector<std::string> announcements;
    for (const std::string& command : server.Commands())
      if (command.size() >= 4 && (command.substr(0, 4) == "EPSV" || command.substr(0, 4) == "PASV" ||
                                  command.substr(0, 4) == "EPRT" || command.substr(0, 4) == "PORT"))
        announcements.push_back(command.substr(0, 4));
    if (c.Passive)
      EXPECT_THAT(announcements, ElementsAre("EPSV", "PASV", "PASV", "EPSV")) << c.Refusal;
    else
      EXPECT_THAT(announcements, ElementsAre("EPRT", "PORT", "PORT", "EPRT")) << c.Refusal;
    ftp.SetTimeOut(200);
  }
}

// A 421 says nothing about whether the command is known, so no PASV follows. The server's code
// reaches the caller through EvoTcpClientError.
TEST_F(TDataCommandsTest, ARefusalOtherThan500Or502IsTheTransfersError)
{
  LoginScript();
  Settings().Answer("421 Too many data connections");
  Server.Start();
  Ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcExtended);
  Ftp.Open();
  try {
    Download("a");
    FAIL() << "the refused EPSV was passed over";
  } catch (const EvoTcpClientError& e) {
    EXPECT_EQ(e.ErrorCode(), 421) << e.what();
  }
}

// Nothing is connected for a 229 that does not hold a port in the strict form.
TEST_F(TDataCommandsTest, AMalformed229FailsTheTransferClearly)
{
  LoginScript();
  Settings().Answer("229 Entering Extended Passive Mode (|||0|)");
  Server.Start();
  Ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcExtended);
  Ftp.Open();
  try {
    Download("a");
    FAIL() << "a transfer ran without a port";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), fteInvalidReply);
    EXPECT_THAT(e.what(), ::testing::HasSubstr("(|||0|)"));
  }
  // No RETR may follow the unusable reply, so EPSV is the last command the server sees.
  EXPECT_THAT(DataCommands(), ElementsAre("EPSV"));
}

TEST_F(TDataCommandsTest, EprtAnnouncesDataHostInItsOwnFamily)
{
  LoginScript();
  ActiveUpload("200 EPRT ok");
  Server.Start();
  Ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcExtended);
  Ftp.SetPassiveMode(false);
  Ftp.SetDataHost("localhost");
  Ftp.Open();
  Upload("b", "via data host");
  EXPECT_THAT(DataCommands(), ElementsAre(StartsWith("EPRT |1|127.0.0.1|"), "STOR b"));
}

TEST_F(TDataCommandsTest, EprtListensInsideTheDataPortRange)
{
  LoginScript();
  ActiveUpload("200 EPRT ok");
  Server.Start();
  Ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcExtended);
  Ftp.SetPassiveMode(false);
  Ftp.SetDataPortBegin(41000);
  Ftp.SetDataPortEnd(41999);
  Ftp.Open();
  Upload("b", "ranged");
  const std::vector<std::string> commands = DataCommands();
  // A fatal check, since commands[0] is read below.
  ASSERT_EQ(commands.size(), 2u);
  int port = 0;
  // The result 1 means that the text up to the port matched and a number was read, so this line
  // checks the family and the address as well.
  ASSERT_EQ(std::sscanf(commands[0].c_str(), "EPRT |1|127.0.0.1|%d|", &port), 1) << commands[0];
  EXPECT_GE(port, 41000);
  EXPECT_LE(port, 41999);
}

// EPSV names no host: its data tunnel leads to the host the control tunnel was asked for.
TEST_F(TDataCommandsTest, EpsvThroughAnHttpTunnelGoesToTheTunnelsTarget)
{
  // Declared before the proxy and thus destroyed after it, because the proxy's handlers keep a
  // reference to the relays.
  test::TTunnelRelays relays;
  // Plays the proxy for one connection: it reads the CONNECT request, confirms it and hands the
  // socket to a relay that leads to the requested port. A port of 0 means the request named no
  // usable target, and then nothing is confirmed.
  auto tunnel = [&relays](test::TFakeHttpProxy& AProxy, test::TPeerSocket& ASocket) {
    const int32_t port = test::TTunnelRelays::TargetPortOf(AProxy.ReadRequest(ASocket));
    if (port != 0 && ASocket.SendAll(test::TFakeHttpProxy::Reply("HTTP/1.0 200 Connection established", {})))
      relays.Start(ASocket.Handle(), port);
  };
  // The handler is given twice, for the control connection and for the data connection.
  test::TFakeHttpProxy proxy{{tunnel, tunnel}};
  TvoFtpProxySettings settings;
  settings.SetProxyType(TvoFtpProxyType::ptHttpConnect);
  settings.SetServer("127.0.0.1");
  settings.SetPort(proxy.Port());
  Ftp.SetProxySettings(settings);
  Ftp.SetServer("localhost");
  Ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcExtended);
  LoginScript();
  PassiveDownload(Server.ExtendedPassiveReply(), "tunnelled");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Download("a"), "tunnelled");
  EXPECT_THAT(DataCommands(), ElementsAre("EPSV", "RETR a"));
  std::vector<std::string> requests;
  // Only the request line is compared; the headers after the first line break are dropped.
  for (const std::string& request : proxy.Requests())
    requests.push_back(request.substr(0, request.find("\r\n")));
  EXPECT_THAT(requests, ElementsAre("CONNECT localhost:" + std::to_string(Server.Port()) + " HTTP/1.0",
                                    "CONNECT localhost:" + std::to_string(Server.PassivePort()) + " HTTP/1.0"));
}

// No setting is made for the data commands. The IPv6 control connection alone turns the automatic
// choice to EPSV and EPRT.
TEST_F(TDataCommandsIpV6Test, AutomaticUsesEpsvAndEprtOverIpV6)
{
  LoginScript();
  PassiveDownload(Server.ExtendedPassiveReply(), "over six");
  ActiveUpload("200 EPRT ok");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Download("a"), "over six");
  Ftp.SetPassiveMode(false);
  Upload("b", "up six");
  EXPECT_THAT(DataCommands(), ElementsAre("EPSV", "RETR a", StartsWith("EPRT |2|::1|"), "STOR b"));
  EXPECT_THAT(Server.ReceivedData(), ElementsAre("up six"));
}

// PASV and PORT are the only commands the classic setting allows, and neither is accepted for
// IPv6. All four attempts run in one session, and the script has no answers beyond the login.
TEST_F(TDataCommandsIpV6Test, ClassicOverIpV6FailsBeforeAnythingIsSent)
{
  LoginScript();
  Server.Start();
  Ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcClassic);
  Ftp.Open();
  for (bool passive : {true, false}) {
    Ftp.SetPassiveMode(passive);
    try {
      Download("a");
      FAIL() << "PASV or PORT went out over IPv6";
    } catch (const EvoFtpError& e) {
      EXPECT_EQ(e.ErrorCode(), fteIpV6NeedsExtendedCommands) << e.what();
    }
    try {
      Upload("b", "x");
      FAIL() << "PASV or PORT went out over IPv6";
    } catch (const EvoFtpError& e) {
      EXPECT_EQ(e.ErrorCode(), fteIpV6NeedsExtendedCommands) << e.what();
    }
  }
  EXPECT_THAT(DataCommands(), IsEmpty());
}

// After a 500 to EPSV, PASV still gives a port (its address is not used); PORT can
// carry no IPv6 address at all, so a refused EPRT ends the transfer without one.
TEST_F(TDataCommandsIpV6Test, RefusedExtendedCommandsOverIpV6)
{
  LoginScript();
  // A 227 reply carries the port as two numbers, the quotient and the remainder of a division by
  // 256. Port 50001 would be sent as 195,81, since 195 * 256 + 81 = 50001.
  const uint16_t port = Server.PassivePort();
  Settings()
    .Answer("500 EPSV not understood")
    .Answer("227 Entering Passive Mode (0,0,0,0," + std::to_string(port / 256) + "," + std::to_string(port % 256) + ")")
    .Answer("150 Opening")
    .AcceptData()
    .SendData("port only")
    .CloseData()
    .Reply("226 Done");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Download("a"), "port only");
  EXPECT_THAT(DataCommands(), ElementsAre("EPSV", "PASV", "RETR a"));
}

TEST_F(TDataCommandsIpV6Test, ARefusedEprtOverIpV6SendsNoPort)
{
  LoginScript();
  Settings().Answer("502 EPRT not implemented");
  Server.Start();
  Ftp.SetPassiveMode(false);
  Ftp.Open();
  try {
    Upload("b", "x");
    FAIL() << "an upload ran without a data connection";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), fteIpV6NeedsExtendedCommands) << e.what();
  }
  // Neither PORT nor STOR may follow the refused EPRT.
  EXPECT_THAT(DataCommands(), ElementsAre(StartsWith("EPRT |2|::1|")));
}

} // namespace
} // namespace vo
