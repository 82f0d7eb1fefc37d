/*
 * Drives the FTP client component against a scripted fake server on the loopback address and
 * checks what goes over the wire. A typical test queues the greeting, the answers and the data
 * steps first, then starts the server, opens the component and runs an operation. It then compares
 * the recorded commands with an exact list, so one command too many, too few or out of order fails
 * it. Several tests end with a NOOP whose scripted answer shows that the session is still in step
 * after an error or an abort. Timers on the message loop act in the middle of a running operation,
 * and the last fixture puts a scripted HTTP proxy in front of the same server.
 */
#include "ftp/voFtp.h"

#include "client/voHttpProxy.h"
#include "ftp/voFtpScriptedFixture.h"
#include "platform/voMessageLoop.h"
#include "platform/voStream.h"
#include "support/voFakeFtpServer.h"
#include "support/voFakeHttpProxy.h"
#include "support/voTunnelRelay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using test::TFakeFtpServer;
using test::TFakeHttpProxy;
using test::TTunnelRelays;

using test::Join;
using test::kTransferSettings;
// Shared limit for waiting on the server's script; the components created inside the feature test
// use it as their timeout as well.
constexpr int kWaitMs = test::kScriptedWaitMs;

// A component aimed at the fake server, plus the script of a plain login (USER, PASS and
// a refused FEAT) that most cases start with.
struct TFtpTest : test::TScriptedFtpTest {
  // "h,h" of the fake server's data port, for PASV replies written by hand.
  std::string DataPortPair()
  {
    // A PASV reply carries the port as high byte and low byte: port 50000 becomes "195,80",
    // because 195 * 256 + 80 = 50000.
    const uint16_t port = Server.PassivePort();
    return std::to_string(port / 256) + "," + std::to_string(port % 256);
  }
  // A login, then a passive download of APayload announced by APasvReply.
  void ScriptPassiveDownload(const std::string& APasvReply, const std::string& APayload)
  {
    // The order mirrors a passive transfer: the login, the transfer settings, the PASV reply, the
    // preliminary reply, the data, and the final reply after the data connection has closed.
    TransferSettingsScript(LoginScript())
      .Answer(APasvReply)
      .Answer("150 Opening")
      .AcceptData()
      .SendData(APayload)
      .CloseData()
      .Reply("226 Done");
    // The server starts here, so the script is complete at this point. Callers go straight on to
    // configuring and opening the component.
    Server.Start();
  }
  std::string Download(const std::string& AName)
  {
    TMemoryStream stream;
    // Position 0 and count -1 ask for the whole file from its beginning; a count of 0 or more
    // would be a limit.
    Ftp.RetrieveFile(AName, stream, 0, -1);
    return stream.DataString();
  }
};

TEST_F(TFtpTest, DefaultsOfTheComponent)
{
  // A component of its own is needed here. The fixture's Ftp is already prepared: other tests get
  // PASV from it without turning passive mode on, although the default is off.
  TvoFtp ftp;
  EXPECT_EQ(ftp.Port(), 21);
  EXPECT_EQ(ftp.TimeOut(), 60000);
  EXPECT_EQ(ftp.BatchSize(), 8192);
  EXPECT_FALSE(ftp.PassiveMode());
  EXPECT_EQ(ftp.TransferType(), TvoFtpTransferType::ttBinary);
  EXPECT_EQ(ftp.TransferMode(), TvoFtpTransferMode::tmStream);
  EXPECT_FALSE(ftp.TrustPassiveHost());
  EXPECT_FALSE(ftp.Active());
}

TEST_F(TFtpTest, SwitchingTlsOnTurnsPassiveModeAndDataProtectionOn)
{
  TvoFtp ftp;
  int changes = 0;
  // The counter shows how far a change spreads. Switching TLS on gives three notifications,
  // matching the three properties that change: TLS itself, passive mode and data protection.
  // Setting the same value again gives none.
  ftp.OnChanged = [&](TObject*) { ++changes; };
  ftp.SetUseTLS(ctExplicit);
  EXPECT_TRUE(ftp.PassiveMode());
  EXPECT_TRUE(ftp.DataProtection());
  EXPECT_EQ(changes, 3);
  ftp.SetUseTLS(ctExplicit);
  EXPECT_EQ(changes, 3);
  // The coupling works in one direction. Switching TLS off leaves passive mode and data protection
  // as they are, so a caller who wants them off has to reset them.
  ftp.SetUseTLS(ctNone);
  EXPECT_TRUE(ftp.PassiveMode());
  EXPECT_TRUE(ftp.DataProtection());

  // Between BeginLoading and EndLoading the TLS setter leaves the two other properties alone, so
  // values being loaded are not overwritten by the order in which they are set.
  TvoFtp loading;
  loading.BeginLoading();
  loading.SetUseTLS(ctImplicit);
  loading.EndLoading();
  EXPECT_FALSE(loading.PassiveMode());
  EXPECT_FALSE(loading.DataProtection());
}

TEST_F(TFtpTest, ReplyCodesOfLines)
{
  // The code comes from the first three characters, which all have to be digits. A hyphen in
  // fourth place marks a line with more to follow and gives 0, while another character there is
  // ignored, so "2201" still reads as 220. Too short, indented and empty lines give 0 too.
  const std::pair<const char*, int32_t> cases[] = {
    {"220 Ready", 220},
    {"220-Welcome", 0},
    {"2201 four digits", 220},
    {"22", 0},
    {" 220 indented", 0},
    {"22a x", 0},
    {"226", 226},
    {"", 0},
  };
  for (const auto& [line, code] : cases)
    EXPECT_EQ(Ftp.GetResponseCode(line), code) << line;
}

TEST_F(TFtpTest, AMultiLineGreetingEndsAtItsLastLine)
{
  // "220-Welcome" and the indented line both count as code 0, so reading goes on until "220
  // Ready". The 230 that answers USER means that no password is wanted, which is why PASS is
  // missing from the expected commands.
  Server.Reply("220-Welcome\r\n second line\r\n220 Ready").Answer("230 No password needed").Answer("500 No FEAT");
  Server.Start();
  Ftp.Open();
  EXPECT_TRUE(Ftp.Active());
  ASSERT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Commands(), ElementsAre("USER bob", "FEAT"));
}

// One login dialogue through a proxy type. Replies and Commands run in parallel, the first reply
// answering the first command, so both need the same length. The greeting and the refused FEAT are
// added by the test and must not be listed.
struct TLoginCase {
  const char* Name;
  TvoFtpProxyType ProxyType;
  const char* ProxyUser;
  const char* ProxyPassword;
  // Port of the server behind the proxy. The user-site case with 2121 expects ":2121" after the
  // host name, while the one with 21 expects the bare name.
  int32_t TargetPort;
  std::vector<std::string> Replies;
  std::vector<std::string> Commands;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TLoginCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

// Joins the scripted fixture with the case table, so that each case gets a fresh server and
// component.
class TFtpLoginTest : public TFtpTest, public ::testing::WithParamInterface<TLoginCase> {};

TEST_P(TFtpLoginTest, SendsTheExactSequenceOfTheProxyType)
{
  const TLoginCase& c = GetParam();
  Server.Reply("220 Proxy ready");
  for (const std::string& reply : c.Replies)
    Server.Answer(reply);
  Server.Answer("500 No FEAT");
  Server.Start();

  TvoFtpProxySettings proxy;
  proxy.SetProxyType(c.ProxyType);
  proxy.SetUserName(c.ProxyUser);
  proxy.SetPassword(c.ProxyPassword);
  // The fake server plays the proxy here, so its address goes into the proxy settings. The target
  // "ftp.example.com" may turn up just as text inside the commands; a component that connected to
  // it directly would miss the script.
  proxy.SetServer("127.0.0.1");
  proxy.SetPort(Server.Port());
  Ftp.SetProxySettings(proxy);
  Ftp.SetServer("ftp.example.com");
  Ftp.SetPort(c.TargetPort);
  Ftp.Open();
  // The script has to run to its end before the commands are compared, and an assertion is used
  // because an unfinished script would make the comparison below meaningless.
  ASSERT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Commands(), ElementsAreArray(Join(c.Commands, {"FEAT"})));
}

INSTANTIATE_TEST_SUITE_P(
  ProxyTypes, TFtpLoginTest,
  ::testing::Values(TLoginCase{"UserSiteWithPort",
                               TvoFtpProxyType::ptUserSite,
                               "",
                               "",
                               2121,
                               {"331 Password", "230 In"},
                               {"USER bob@ftp.example.com:2121", "PASS secret"}},
                    TLoginCase{"UserSiteWithProxyLogin",
                               TvoFtpProxyType::ptUserSite,
                               "pu",
                               "pp",
                               21,
                               {"331 Proxy password", "230 Proxy in", "331 Password", "230 In"},
                               {"USER pu", "PASS pp", "USER bob@ftp.example.com", "PASS secret"}},
                    TLoginCase{"Site",
                               TvoFtpProxyType::ptSite,
                               "pu",
                               "pp",
                               21,
                               {"230 Proxy in", "220 Connected", "331 Password", "230 In"},
                               {"USER pu", "SITE ftp.example.com", "USER bob", "PASS secret"}},
                    TLoginCase{"OpenUsesTheUsersPasswordForTheProxy",
                               TvoFtpProxyType::ptOpen,
                               "pu",
                               "pp",
                               21,
                               {"331 Proxy password", "230 Proxy in", "220 Connected", "230 In without password"},
                               {"USER pu", "PASS secret", "OPEN ftp.example.com", "USER bob"}},
                    TLoginCase{"UserPass",
                               TvoFtpProxyType::ptUserPass,
                               "pu",
                               "pp",
                               21,
                               {"331 Password", "230 In"},
                               {"USER bob@pu@ftp.example.com", "PASS secret@pp"}},
                    TLoginCase{"UserPassWithoutProxyPassword",
                               TvoFtpProxyType::ptUserPass,
                               "pu",
                               "",
                               21,
                               {"331 Password", "230 In"},
                               {"USER bob@pu@ftp.example.com", "PASS secret"}},
                    TLoginCase{"Transparent",
                               TvoFtpProxyType::ptTransparent,
                               "pu",
                               "pp",
                               21,
                               {"331 Proxy password", "230 Proxy in", "331 Password", "230 In"},
                               {"USER pu", "PASS pp", "USER bob", "PASS secret"}},
                    TLoginCase{"AccountAfterA230",
                               TvoFtpProxyType::ptAccount,
                               "",
                               "acct",
                               21,
                               {"331 Password", "230 In", "230 Account ok"},
                               {"USER bob", "PASS secret", "ACCT acct"}}),
  [](const ::testing::TestParamInfo<TLoginCase>& AInfo) { return std::string(AInfo.param.Name); });

// The proxy type and a user name are set but no proxy server, and that is not enough to build a
// tunnel: the component connects to the FTP server itself and performs the plain login.
TEST_F(TFtpTest, HttpConnectWithoutAProxyServerLogsInDirectly)
{
  LoginScript();
  Server.Start();
  TvoFtpProxySettings proxy;
  proxy.SetProxyType(TvoFtpProxyType::ptHttpConnect);
  proxy.SetUserName("pu");
  Ftp.SetProxySettings(proxy);
  Ftp.Open();
  ASSERT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Commands(), ElementsAre("USER bob", "PASS secret", "FEAT"));
}

// ErrorCodeOf runs the call and returns the code of the error it raised, with the text left in
// LastMessage. For a refusal by the server, these are the reply code and the reply line unchanged.
// No QUIT appears among the commands, since the login never succeeded.
TEST_F(TFtpTest, ARefusedLoginFailsOpenAndClosesWithoutQuit)
{
  Server.Reply("220 Ready").Answer("331 Password required").Answer("530 Login incorrect.");
  Server.Start();
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.Open(); }), 530);
  EXPECT_EQ(LastMessage, "530 Login incorrect.");
  EXPECT_FALSE(Ftp.Active());
  ASSERT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Commands(), ElementsAre("USER bob", "PASS secret"));
}

// Without a handler there is nobody to perform the login, so Open fails with the component's own
// negative code rather than an FTP reply code, and the server receives no command.
TEST_F(TFtpTest, ACustomProxyNeedsItsHandler)
{
  Server.Reply("220 Ready");
  Server.Start();
  TvoFtpProxySettings proxy;
  proxy.SetProxyType(TvoFtpProxyType::ptCustomProxy);
  Ftp.SetProxySettings(proxy);
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.Open(); }), -200);
  EXPECT_EQ(LastMessage, "The OnCustomFtpProxy event handler required");
  EXPECT_FALSE(Ftp.Active());
  EXPECT_THAT(Server.Commands(), IsEmpty());
}

TEST_F(TFtpTest, ACustomProxyHandlerLogsInAndFeaturesAreReadAfterIt)
{
  Server.Reply("220 Ready").Answer("230 In").Answer("211-Features:\r\n UTF8\r\n211 End");
  Server.Start();
  TvoFtpProxySettings proxy;
  proxy.SetProxyType(TvoFtpProxyType::ptCustomProxy);
  Ftp.SetProxySettings(proxy);
  // The handler runs inside Open and takes the place of the built-in USER and PASS.
  // SendCommandCheck takes the list of acceptable codes, here just 230. FEAT is still sent by Open
  // afterwards, so a handler need not ask for the features.
  Ftp.OnCustomFtpProxy = [this](TObject*) { Ftp.SendCommandCheck("USER custom", {230}); };
  Ftp.Open();
  EXPECT_TRUE(Ftp.Utf8Supported());
  ASSERT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Commands(), ElementsAre("USER custom", "FEAT"));
}

// A FEAT reply with its expected outcome. Features holds the lines between the first and the last
// one, without the blanks around them.
struct TFeatCase {
  const char* Reply;
  bool Utf8;
  std::vector<std::string> Features;
};

TEST_F(TFtpTest, FeatureRepliesDecideUtf8)
{
  const TFeatCase cases[] = {
    {"211-Features:\r\n  utf8  \r\n SIZE\r\n211 End", true, {"utf8", "SIZE"}},
    {"211-Features:\r\n UTF8 NOW\r\n211 End", false, {"UTF8 NOW"}},
    {"500 Unknown command", false, {}},
    {"211 No features", false, {}},
  };
  for (const TFeatCase& c : cases) {
    // The features are read during Open, so each case needs its own session with its own server.
    TFakeFtpServer server;
    server.Reply("220 Ready").Answer("230 In").Answer(c.Reply).Answer("221 Bye");
    server.Start();
    TvoFtp ftp;
    ftp.SetServer("127.0.0.1");
    ftp.SetPort(server.Port());
    ftp.SetTimeOut(kWaitMs);
    ftp.Open();
    EXPECT_EQ(ftp.Utf8Supported(), c.Utf8) << c.Reply;
    std::vector<std::string> features;
    for (int32_t i = 0; i < ftp.ServerFeatures().Count(); ++i)
      features.push_back(ftp.ServerFeatures()[i]);
    EXPECT_EQ(features, c.Features) << c.Reply;
    // Closing sends QUIT and forgets what the server announced, so that a later session cannot
    // start out with the UTF-8 support of this one.
    ftp.Close();
    EXPECT_FALSE(ftp.Utf8Supported());
    EXPECT_TRUE(server.WaitUntilDone(kWaitMs));
    EXPECT_EQ(server.Commands().back(), "QUIT");
  }
}

TEST_F(TFtpTest, AStray225BeforeAReplyIsPassedOver)
{
  // A late answer to an ABOR can still be on its way when the next command goes out. Taken for the
  // answer to CWD, it would shift each later reply by one. The pause keeps the 250 out of the same
  // read, so the component really has to wait again.
  LoginScript().Receive().Reply("225 ABOR command successful").Pause(50).Reply("250 Directory changed");
  Server.Start();
  Ftp.Open();
  Ftp.ChangeDirectory("/pub");
  EXPECT_EQ(Ftp.LastResponseCode(), 250);
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("CWD /pub"));
}

TEST_F(TFtpTest, DirectoryCommandsAcceptTheirCodes)
{
  // Each command has its own set of accepted codes: MKD takes 250, RMD refuses 257 although it is
  // a success code elsewhere, RNTO follows a 350, and CDUP takes 200. A refused code is raised as
  // the error and the session goes on. Names with blanks are sent without quotes.
  LoginScript()
    .Answer("250 MKD done the other way")
    .Answer("257 \"/odd\" is not what RMD says")
    .Answer("350 Ready for RNTO")
    .Answer("250 Renamed")
    .Answer("550 No such file")
    .Answer("200 CDUP ok");
  Server.Start();
  Ftp.Open();
  Ftp.CreateDirectory("new dir");
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.RemoveDirectory("odd"); }), 257);
  Ftp.RenameFile("a b", "c d");
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.DeleteFile("gone"); }), 550);
  Ftp.ChangeToParentDirectory();
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("MKD new dir", "RMD odd", "RNFR a b", "RNTO c d", "DELE gone", "CDUP"));
}

TEST_F(TFtpTest, ARefusedRenameFromSendsNoRenameTo)
{
  // The second answer is meant for the NOOP. If RNTO were sent in spite of the 550, it would use
  // up this answer and show in the command list.
  LoginScript().Answer("550 No such file").Answer("200 Still here");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.RenameFile("gone", "new"); }), 550);
  Ftp.SendNoop();
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("RNFR gone", "NOOP"));
}

TEST_F(TFtpTest, CurrentDirectoryTakesTheQuotedPath)
{
  // The four answers cover a plain 257, a 200 with the 257 arriving 100 ms later, both lines in a
  // single read, and a 257 without quotes. A 200 is passed over until the 257 comes, whether or
  // not that is already buffered. With no quoted path the result is an empty string, not an error.
  LoginScript()
    .Answer("257 \"/home/bob\" is the current directory")
    .Receive()
    .Reply("200 Coming")
    .Pause(100)
    .Reply("257 \"/after/200\"")
    .Answer("200 Coming\r\n257 \"/same/read\"")
    .Answer("257 no quotes here");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Ftp.CurrentDirectory(), "/home/bob");
  EXPECT_EQ(Ftp.CurrentDirectory(), "/after/200");
  EXPECT_EQ(Ftp.CurrentDirectory(), "/same/read");
  EXPECT_EQ(Ftp.CurrentDirectory(), "");
}

TEST_F(TFtpTest, RemoteFileExistsBySizeOrByNameListing)
{
  // A 213 to SIZE means the file exists and a 550 means it does not, both without a listing. The
  // 500 says that SIZE itself is unknown, so the third call falls back to NLST over a data
  // connection. There "dir/Report.TXT" matches "/other/report.txt", because just the last path
  // part is compared, ignoring case.
  LoginScript()
    .Answer("200 Type I")
    .Answer("213 1234")
    .Answer("550 Not found")
    .Answer("500 SIZE not understood")
    .Answer("200 Mode S")
    .Answer("200 Structure F");
  // MODE and STRU are answered just before this point because they are first needed for a data
  // transfer; the two SIZE checks before it get by with TYPE.
  Server.Answer(Server.PassiveReply()).Answer("150 Here").AcceptData().SendData("dir/Report.TXT\r\n").CloseData();
  Server.Reply("226 Done");
  Server.Start();
  Ftp.Open();
  EXPECT_TRUE(Ftp.RemoteFileExists("a.txt"));
  EXPECT_FALSE(Ftp.RemoteFileExists("b.txt"));
  EXPECT_TRUE(Ftp.RemoteFileExists("/other/report.txt"));
  // The type goes once: the server keeps what it was told.
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join({"TYPE I", "SIZE a.txt", "SIZE b.txt", "SIZE /other/report.txt"},
                                    // TYPE I is what the server was told last.
                                    {"MODE S", "STRU F", "PASV", "NLST /other/report.txt"})));
}

TEST_F(TFtpTest, PassiveDownloadGoesToTheControlHostWhateverThePasvReplyNames)
{
  const std::string payload(100000, 'd');
  ScriptPassiveDownload("227 Entering Passive Mode (10,9,8,7," + DataPortPair() + ")", payload);
  Ftp.Open();
  EXPECT_EQ(Download("file.bin"), payload);
  // After a transfer the restart position is the start position plus the bytes moved, here 0 +
  // 100000, and the data connection is released.
  EXPECT_EQ(Ftp.RestartPosition(), 100000);
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  EXPECT_THAT(CommandsAfterLogin(), ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR file.bin"})));
}

TEST_F(TFtpTest, ATrustedPasvReplyWithoutParenthesesIsUsedAsAnnounced)
{
  // The six numbers are also found without parentheses, and the leading 227 must not be taken for
  // the first of them. The announced host is the loopback address, so following it reaches the
  // fake server.
  ScriptPassiveDownload("227 Passive 127,0,0,1," + DataPortPair(), "abc");
  Ftp.SetTrustPassiveHost(true);
  Ftp.Open();
  EXPECT_EQ(Download("f"), "abc");
}

TEST_F(TFtpTest, ATrustedPrivatePasvAddressIsReplacedByTheServersOwnAddress)
{
  // 127.0.0.1 is not private, so the announced 10.x address gives way to it.
  ScriptPassiveDownload("227 Entering Passive Mode (10,0,0,5," + DataPortPair() + ")", "private");
  Ftp.SetTrustPassiveHost(true);
  Ftp.Open();
  EXPECT_EQ(Download("f"), "private");
}

TEST_F(TFtpTest, ADownloadLimitedByCountSendsAborAndReadsBothReplies)
{
  // The component ends the transfer itself with ABOR, so the 426 is expected and raises no error.
  // Both replies have to be read before the call returns; otherwise the delayed 226 would be taken
  // for the answer to the NOOP.
  DownloadCutByAborScript(100000)
    .Reply("426 Connection closed; transfer aborted")
    .Pause(50)
    .Reply("226 ABOR successful")
    .Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  Ftp.RetrieveFile("big", stream, 0, 100);
  // More than 100 bytes may have arrived by the time the limit is noticed, but no more than the
  // requested number may reach the stream.
  EXPECT_EQ(stream.Size(), 100);
  EXPECT_EQ(Ftp.RestartPosition(), 100);
  Ftp.SendNoop();
  EXPECT_THAT(CommandsAfterLogin(), ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR big", "ABOR", "NOOP"})));
}

TEST_F(TFtpTest, AFileShorterThanTheCountLeavesNoPaddingBehind)
{
  // The file ends after 5 of the 1000 requested bytes. The component still sends ABOR, here after
  // the transfer's own 226, and has to take in the 225 before the next command.
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("350 Restarting at 2")
    .Answer("150 Opening")
    .AcceptData()
    .SendData("short")
    .CloseData()
    .Reply("226 Done")
    .Receive()
    .Reply("225 No transfer to ABOR")
    .Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  // The two bytes stand for the part already present. The download starts at position 2, so REST 2
  // precedes RETR, and the stream must end up with exactly 2 + 5 bytes.
  stream.WriteBuffer("AB", 2);
  Ftp.RetrieveFile("small", stream, 2, 1000);
  EXPECT_EQ(stream.DataString(), "ABshort");
  Ftp.SendNoop();
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {"PASV", "REST 2", "RETR small", "ABOR", "NOOP"})));
}

TEST_F(TFtpTest, AUserAbortAfterThe226StillConsumesTheAnswerToAbor)
{
  // The 226 goes out while the data connection is still open, and the server closes it just after
  // it has seen ABOR. The component therefore owes a read of the 225 although the transfer already
  // has its final reply.
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Opening")
    .AcceptData()
    .SendData(std::string(50000, 'x'))
    .Reply("226 Transfer complete")
    .Receive()
    .Reply("225 ABOR ok")
    .CloseData()
    .Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  Ftp.OnProgress = [&](TObject*, int64_t ABytes, int64_t) {
    // Progress can be reported again after the abort, so the Aborted check keeps ABOR from being
    // sent twice. The null check covers reports made without a data connection.
    if (ABytes > 0 && Ftp.DataConnection() && !Ftp.DataConnection()->Aborted())
      Ftp.AbortTransfer();
  };
  Ftp.ReceiveOverDataChannel("RETR big", stream, -1, 0);
  // How much arrived before the abort depends on timing, so the test asks for no more than a
  // non-empty stream.
  EXPECT_GT(stream.Size(), 0);
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
  EXPECT_THAT(CommandsAfterLogin(), ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR big", "ABOR", "NOOP"})));
}

// A periodic timer of the thread's message loop, as a window would have; it fires only
// while an operation waits and dispatches messages.
class TLoopTimer {
public:
  // The callback usually captures locals by reference. Declare the timer after them, so that it is
  // destroyed, and thereby stopped, before they are.
  TLoopTimer(uint32_t AIntervalMs, TMessageLoop::TCallback ACallback)
    : FId(CurrentMessageLoop().StartTimer(AIntervalMs, std::move(ACallback)))
  {
  }
  ~TLoopTimer() { CurrentMessageLoop().StopTimer(FId); }
  // A copy would hold the same timer id, and both destructors would stop it.
  TLoopTimer(const TLoopTimer&) = delete;
  TLoopTimer& operator=(const TLoopTimer&) = delete;

private:
  TMessageLoop::TTimerId FId;
};

TEST_F(TFtpTest, AnAbortWhileOnlyTheFinalReplyIsAwaitedChangesNothing)
{
  const std::string payload(20000, 'p');
  // The 400 ms pause between the end of the data and the 226 is the window in which the 10 ms
  // timer gets its chances to abort.
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Opening")
    .AcceptData()
    .SendData(payload)
    .CloseData()
    .Pause(400)
    .Reply("226 Transfer complete")
    .Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  int abortsInFinalWait = 0;
  std::vector<std::string> errors;
  TLoopTimer timer(10, [&] {
    // The data connection is closed once its data has been read; the control connection
    // is then waiting for the 226.
    TvoTcpConnection* data = Ftp.DataConnection();
    // Returns until the window is reached: a data connection exists, it has closed, and all 20000
    // bytes were counted. An abort before that would cut the transfer short, which is a different
    // case.
    if (!data || data->Active() || data->BytesProceed() < static_cast<int64_t>(payload.size()))
      return;
    ++abortsInFinalWait;
    // The exception is caught here and checked later, so that it does not travel through the
    // message loop into the download that is waiting there.
    try {
      Ftp.AbortTransfer();
    } catch (const Exception& e) {
      errors.push_back(e.what());
    }
  });
  TMemoryStream stream;
  Ftp.RetrieveFile("file.bin", stream, 0, -1);
  // Guards against passing without a test: if the timer never met the window, the remaining checks
  // would say nothing about an abort.
  EXPECT_GT(abortsInFinalWait, 0);
  EXPECT_THAT(errors, IsEmpty());
  EXPECT_EQ(stream.DataString(), payload);
  Ftp.SendNoop();
  // No ABOR may appear between RETR and NOOP. There is no data left to stop, and its answer would
  // have no place in the script.
  EXPECT_THAT(CommandsAfterLogin(), ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR file.bin", "NOOP"})));
}

// An abort while the control connection waits for a reply of the transfer's set-up.
struct TAbortInExchangeCase {
  const char* Name;
  bool Passive;
  bool Upload;
  // Start position of the transfer. The test expects RestartPosition to equal it afterwards, since
  // no data has moved.
  int64_t Position;
  /// The command whose reply is delayed; the abort comes while it is awaited.
  const char* DelayedCommand;
  /// The script after the transfer settings (the delayed reply included).
  std::function<void(TFakeFtpServer&, const std::string& APassiveReply)> Script;
  // The commands expected between the transfer settings and the closing NOOP, with PORT shortened
  // by WithoutPortArgument.
  std::vector<std::string> Commands;
};

void PrintTo(const TAbortInExchangeCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

struct TFtpAbortInExchangeTest : TFtpTest, ::testing::WithParamInterface<TAbortInExchangeCase> {};

// The PORT argument depends on the listening port.
std::string WithoutPortArgument(const std::string& ACommand)
{
  // "PORT 127,0,0,1,195,80" becomes "PORT", and other commands pass through unchanged. The timer
  // and the final comparison both depend on it, because the listening port differs between runs.
  return ACommand.starts_with("PORT ") ? "PORT" : ACommand;
}

TEST_P(TFtpAbortInExchangeTest, TakesEffectOnceTheReplyIsInAndKeepsTheSessionInStep)
{
  const TAbortInExchangeCase& test = GetParam();
  // The case adds its steps after the settings, and the NOOP answer has to be queued last, before
  // the server starts.
  GetParam().Script(TransferSettingsScript(LoginScript()), Server.PassiveReply());
  Server.Answer("200 NOOP ok");
  Server.Start();
  Ftp.SetPassiveMode(test.Passive);
  Ftp.Open();
  int aborts = 0;
  std::vector<std::string> errors;
  TLoopTimer timer(5, [&] {
    const std::vector<std::string> commands = Server.Commands();
    // When the delayed command is the last one the server has recorded, its reply is still
    // outstanding, and that is the moment to abort. The counter limits this to a single abort,
    // although the timer goes on firing during the delay.
    if (aborts > 0 || commands.empty() || WithoutPortArgument(commands.back()) != test.DelayedCommand)
      return;
    ++aborts;
    try {
      Ftp.AbortTransfer();
    } catch (const Exception& e) {
      errors.push_back(e.what());
    }
  });
  TMemoryStream stream;
  // Serves as the source of the uploads and as a marker for the downloads: the ten digits must be
  // unchanged afterwards, as an aborted set-up may not write to the stream.
  stream.WriteBuffer("0123456789", 10);
  if (test.Upload)
    Ftp.StoreFile(stream, "f", test.Position, -1);
  else
    Ftp.RetrieveFile("f", stream, test.Position, -1);
  EXPECT_EQ(aborts, 1);
  EXPECT_THAT(errors, IsEmpty());
  EXPECT_EQ(stream.DataString(), "0123456789");
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  EXPECT_EQ(Ftp.RestartPosition(), test.Position);
  // The NOOP gets its own 200 just when the replies to the aborted exchange, including those to
  // ABOR, were consumed completely.
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
  std::vector<std::string> commands = CommandsAfterLogin();
  std::transform(commands.begin(), commands.end(), commands.begin(), WithoutPortArgument);
  EXPECT_THAT(commands, ElementsAreArray(Join(kTransferSettings, Join(test.Commands, {"NOOP"}))));
}

// Long against the 5 ms timer, so that the abort falls into the wait for the delayed reply.
constexpr int kReplyDelayMs = 300;

INSTANTIATE_TEST_SUITE_P(
  Stages, TFtpAbortInExchangeTest,
  ::testing::Values(
    // Before the transfer command nothing more is sent and no data connection is made.
    TAbortInExchangeCase{"Pasv",
                         true,
                         false,
                         0,
                         "PASV",
                         [](TFakeFtpServer& AScript, const std::string& APassive) {
                           // Receive takes the command without answering, which leaves the
                           // component waiting through the pause. The PASV reply then arrives as
                           // usual, but no data connection may follow it.
                           AScript.Receive().Pause(kReplyDelayMs).Reply(APassive);
                         },
                         {"PASV"}},
    TAbortInExchangeCase{
      "Port",
      false,
      true,
      0,
      "PORT",
      [](TFakeFtpServer& AScript, const std::string&) { AScript.Receive().Pause(kReplyDelayMs).Reply("200 PORT ok"); },
      {"PORT"}},
    // A restart position left standing would apply to the next transfer.
    TAbortInExchangeCase{"Rest",
                         true,
                         false,
                         4,
                         "REST 4",
                         [](TFakeFtpServer& AScript, const std::string& APassive) {
                           // The abort comes while REST 4 is unanswered. Once its 350 is in, the
                           // component sends REST 0 in place of RETR, and the second answer here
                           // belongs to that command.
                           AScript.Answer(APassive).Receive().Pause(kReplyDelayMs).Reply("350 Restarting at 4");
                           AScript.Answer("350 Restarting at 0");
                         },
                         {"PASV", "REST 4", "REST 0"}},
    // After the transfer command, ABOR follows its first reply and both answers are read.
    TAbortInExchangeCase{"PreliminaryOfADownload",
                         true,
                         false,
                         0,
                         "RETR f",
                         [](TFakeFtpServer& AScript, const std::string& APassive) {
                           // The data connection is already accepted when the 150 is held back.
                           // ABOR may not overtake that reply: the script takes it after the 150,
                           // then closes the data connection and sends both final replies back to
                           // back.
                           AScript.Answer(APassive).Receive().AcceptData().Pause(kReplyDelayMs).Reply("150 Opening");
                           AScript.Receive().CloseData().Reply("426 Transfer aborted").Reply("226 ABOR ok");
                         },
                         {"PASV", "RETR f", "ABOR"}},
    TAbortInExchangeCase{"PreliminaryOfAnActiveUpload",
                         false,
                         true,
                         0,
                         "STOR f",
                         [](TFakeFtpServer& AScript, const std::string&) {
                           // In active mode the server makes the data connection itself, here
                           // after STOR and before the delayed 150. The remaining order is the
                           // same as for the download.
                           AScript.Answer("200 PORT ok").Receive().ConnectData().Pause(kReplyDelayMs);
                           AScript.Reply("150 Opening").Receive().CloseData().Reply("426 Transfer aborted");
                           AScript.Reply("226 ABOR ok");
                         },
                         {"PORT", "STOR f", "ABOR"}}),
  [](const ::testing::TestParamInfo<TAbortInExchangeCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TFtpTest, ASecondOperationFromAHandlerDuringADownloadIsRefused)
{
  const std::string first(30000, 'a');
  const std::string second(30000, 'b');
  // The 300 ms pause between the two halves leaves the download waiting with an open data
  // connection and some bytes received, and the timer uses this time for its attempts.
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Opening")
    .AcceptData()
    .SendData(first)
    .Pause(300)
    .SendData(second)
    .CloseData()
    .Reply("226 Transfer complete")
    .Answer("250 CWD ok");
  Server.Start();
  Ftp.Open();
  TMemoryStream other;
  TStringList list;
  // Covers plain commands as well as operations that need a data connection of their own. Each has
  // to be refused before it sends something, which the command list at the end confirms.
  const std::vector<std::pair<const char*, std::function<void()>>> secondOperations = {
    {"ChangeDirectory", [&] { Ftp.ChangeDirectory("elsewhere"); }},
    {"SendNoop", [&] { Ftp.SendNoop(); }},
    {"RemoteFileSize", [&] { Ftp.RemoteFileSize("f"); }},
    {"ReadList", [&] { Ftp.ReadList(list, "", true); }},
    {"RetrieveFile", [&] { Ftp.RetrieveFile("f", other, 0, -1); }},
    {"StoreFile", [&] { Ftp.StoreFile(other, "f", 0, -1); }},
  };
  std::vector<std::string> outcomes;
  bool tried = false;
  TLoopTimer timer(10, [&] {
    TvoTcpConnection* data = Ftp.DataConnection();
    // Waits for a moment inside the data phase, when the connection is open and bytes have
    // arrived. The flag makes the whole series run once, although the timer keeps firing.
    if (tried || !data || !data->Active() || data->BytesProceed() == 0)
      return;
    tried = true;
    for (const auto& [name, operation] : secondOperations)
      outcomes.push_back(name + (": " + std::to_string(ErrorCodeOf(operation)) + " " + LastMessage));
  });
  TMemoryStream stream;
  Ftp.RetrieveFile("file.bin", stream, 0, -1);
  // Comparing inside EXPECT_TRUE reports the size on failure instead of printing 60000 bytes. It
  // also proves that the refused operations did not disturb the running download.
  EXPECT_TRUE(stream.DataString() == first + second) << stream.Size() << " bytes";
  ASSERT_TRUE(tried);
  for (const std::string& outcome : outcomes)
    EXPECT_THAT(outcome, ::testing::EndsWith(": -8 Another operation is in progress on this connection"));
  // Once the download is over, the component takes the next command.
  Ftp.ChangeDirectory("elsewhere");
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR file.bin", "CWD elsewhere"})));
}

TEST_F(TFtpTest, AnUploadAtAPositionSendsAppeAndTheRestOfTheStream)
{
  // The first 1000 bytes are all 'a' and the rest are repeating digits, starting with '0' at
  // offset 1000. Sending from a wrong offset therefore changes the received data visibly.
  std::string content(3000, 'a');
  for (size_t i = 1000; i < content.size(); ++i)
    content[i] = static_cast<char>('0' + i % 10);
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Ok to send")
    .AcceptData()
    .ReceiveData()
    .Reply("226 Done");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  Ftp.StoreFile(stream, "up.bin", 1000, -1);
  // The position counts from the start of the file: 1000 skipped plus 2000 sent gives 3000. The
  // offset is expressed by APPE instead of STOR, and no REST is sent.
  EXPECT_EQ(Ftp.RestartPosition(), 3000);
  EXPECT_THAT(CommandsAfterLogin(), ElementsAreArray(Join(kTransferSettings, {"PASV", "APPE up.bin"})));
  EXPECT_THAT(Server.ReceivedData(), ElementsAre(content.substr(1000)));
}

TEST_F(TFtpTest, ActiveModeAnnouncesTheLocalAddressAndAcceptsTheServer)
{
  TransferSettingsScript(LoginScript())
    .Answer("200 PORT ok")
    .Receive()
    .Reply("150 Opening")
    .ConnectData()
    .SendData("listing line\r\n")
    .CloseData()
    .Reply("226 Done");
  Server.Start();
  Ftp.SetPassiveMode(false);
  Ftp.Open();
  TStringList list;
  // The mask is sent without its outer blanks, and the last argument, true, selects the LIST
  // command.
  Ftp.ReadList(list, "  *.txt ", true);
  EXPECT_EQ(list.Text(), "listing line\r\n");
  const std::vector<std::string> commands = CommandsAfterLogin();
  // Three settings, PORT and LIST make five commands. The assertion stops the test before the
  // indexes below could go past the end.
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_THAT(commands[3], ::testing::StartsWith("PORT 127,0,0,1,"));
  EXPECT_EQ(commands[4], "LIST *.txt");
}

TEST_F(TFtpTest, AnEmptyListingLeavesTheListAlone)
{
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Here")
    .AcceptData()
    .CloseData()
    .Reply("226 Done");
  Server.Start();
  Ftp.Open();
  TStringList list;
  // Reading appends nothing when no data arrives, and it does not clear the list first. A caller
  // who reuses a list therefore still finds the old lines in it.
  list.Add("kept");
  Ftp.ReadList(list, "", false);
  EXPECT_EQ(list.Text(), "kept\r\n");
}

TEST_F(TFtpTest, ListDirectoryReportsEveryLineWithItsEntry)
{
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Here")
    .AcceptData()
    .SendData("total 8\r\n-rw-r--r--    1 0        0            1234 Jan 15  2024 a file.txt\r\n"
              "drwxr-xr-x    2 0        0            4096 Feb 01  2023 sub\r\n")
    .CloseData()
    .Reply("226 Done");
  Server.Start();
  Ftp.Open();
  std::vector<std::string> names;
  std::vector<int64_t> sizes;
  std::vector<bool> folders;
  Ftp.OnDirectoryListing = [&](TObject* ASender, const TvoFtpFileInfo& AInfo, const std::string&) {
    EXPECT_EQ(ASender, &Ftp);
    names.push_back(AInfo.Name);
    sizes.push_back(AInfo.ByteCount);
    folders.push_back(AInfo.IsFolder);
  };
  Ftp.ListDirectory("");
  EXPECT_THAT(names, ElementsAre("", "a file.txt", "sub"));
  EXPECT_THAT(sizes, ElementsAre(0, 1234, 4096));
  EXPECT_THAT(folders, ElementsAre(false, false, true));
}

TEST_F(TFtpTest, AMissingFileFreesTheDataConnectionAndKeepsTheSession)
{
  // The 550 comes in place of the preliminary 150, so no data follows. The data connection
  // prepared after PASV has to be released, and the NOOP then gets the next reply in the script.
  TransferSettingsScript(LoginScript()).Answer(Server.PassiveReply()).Answer("550 No such file").Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.RetrieveFile("missing", stream, 0, -1); }), 550);
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  EXPECT_EQ(stream.Size(), 0);
  Ftp.SendNoop();
}

TEST_F(TFtpTest, ABadFinalReplyKeepsTheBytesReceived)
{
  // A local error, and a transfer the server broke off by itself (no ABOR of ours, so
  // no answer to one follows).
  const std::vector<std::pair<std::string, int32_t>> verdicts = {{"451 Local error", 451},
                                                                 {"426 Connection closed; transfer aborted", 426}};
  // The settings are sent once per session, so they are queued once, and the loop adds just the
  // PASV-to-final-reply part for each of the two downloads.
  TFakeFtpServer& script = TransferSettingsScript(LoginScript());
  for (const auto& verdict : verdicts)
    script.Answer(Server.PassiveReply())
      .Answer("150 Opening")
      .AcceptData()
      .SendData("partial")
      .CloseData()
      .Reply(verdict.first);
  script.Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  for (const auto& verdict : verdicts) {
    TMemoryStream stream;
    // The error carries the code of the final reply. Unlike the 426 that follows our own ABOR,
    // this one is raised, and the component must not wait for a second reply after it. The 7 bytes
    // stay in the stream for the caller.
    EXPECT_EQ(ErrorCodeOf([&] { Ftp.RetrieveFile("f", stream, 0, -1); }), verdict.second);
    EXPECT_EQ(stream.DataString(), "partial");
    EXPECT_EQ(Ftp.DataConnection(), nullptr);
  }
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
}

TEST_F(TFtpTest, AnUploadWhoseDataConnectionTheServerDropsFailsAndKeepsTheSession)
{
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Ok to send data")
    .AcceptData()
    .CloseData()
    .Reply("426 Failure writing network stream")
    .Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  // More than the socket buffers hold, so that the drop meets the upload under way.
  TMemoryStream stream;
  const std::string content(8 * 1024 * 1024, 'u');
  stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  // The check demands an error but leaves its code open. The 426 has to be consumed in either
  // case, or it would answer the NOOP below.
  EXPECT_NE(ErrorCodeOf([&] { Ftp.StoreFile(stream, "f", 0, -1); }), 0);
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  // Part of the data may have been accepted before the drop, so the position is checked to lie
  // below the full 8 MiB rather than at an exact value.
  EXPECT_LT(Ftp.RestartPosition(), static_cast<int64_t>(content.size()));
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
  EXPECT_THAT(CommandsAfterLogin(), ElementsAreArray(Join(kTransferSettings, {"PASV", "STOR f", "NOOP"})));
}

TEST_F(TFtpTest, ActiveModeThroughAProxyComponentIsRefusedBeforeAnyCommand)
{
  // A stub that opens no tunnel. Its mere presence as the component's proxy is enough to rule out
  // active mode.
  struct TNoProxy : TvoTcpProxy {
    void OpenTunnel(const std::string&, int32_t) override {}
    TvoTcpClientConnection& OpenTunnelFor(TvoTcpClientConnection* AConnection, const std::string&, int32_t) override
    {
      return *AConnection;
    }
  } proxy;
  Ftp.SetProxy(&proxy);
  TMemoryStream stream;
  Ftp.SetPassiveMode(false);
  // The server has not been started, so the refusal has to come from the check of the settings,
  // ahead of a connection or a login.
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.RetrieveFile("f", stream, 0, -1); }), -201);
  EXPECT_EQ(LastMessage, "The passive FTP mode is required");
  // The stub is a local while Ftp belongs to the fixture and outlives it. Clearing the pointer
  // keeps the component from holding the address of a destroyed object.
  Ftp.SetProxy(nullptr);
}

TEST_F(TFtpTest, ALineBreakInsideACommandIsRefused)
{
  LoginScript().Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  // Sent as it stands, the name would reach the server as two commands, the second being "DELE
  // important". The component raises its error before sending, so the next command recorded is the
  // NOOP.
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.DeleteFile("x\r\nDELE important"); }), tceLineBreakInCommand);
  Ftp.SendNoop();
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("NOOP"));
}

TEST_F(TFtpTest, Utf8NamesFollowTheFileNameEncoding)
{
  Server.Reply("220 Ready").Answer("230 In").Answer("211-Features:\r\n UTF8\r\n211 End").Receive().Receive();
  Server.Start();
  Ftp.SetCharSet("ISO-8859-1");
  Ftp.Open();
  // The server announced UTF8, so commands use UTF-8 despite the configured ISO-8859-1.
  EXPECT_EQ(Ftp.GetCommandCharSet("x"), "UTF-8");
  TMemoryStream plain;
  // The byte E9 is a letter in ISO-8859-1, but in UTF-8 it would need continuation bytes after it.
  // The text is therefore not valid UTF-8, and the reply falls back to the configured character
  // set. C3 A9 below is the same letter in UTF-8.
  plain.WriteBuffer("caf\xE9", 4);
  plain.SetPosition(0);
  EXPECT_EQ(Ftp.GetResponseCharSet(plain), "ISO-8859-1");
  TMemoryStream utf8;
  utf8.WriteBuffer("caf\xC3\xA9", 5);
  utf8.SetPosition(0);
  EXPECT_EQ(Ftp.GetResponseCharSet(utf8), "UTF-8");
  // With this setting the configured character set applies in both directions, whatever the server
  // announced and even if the bytes are valid UTF-8.
  Ftp.SetFileNameEncoding(TvoFtpFileNameEncoding::feUseCharSet);
  EXPECT_EQ(Ftp.GetCommandCharSet("x"), "ISO-8859-1");
  EXPECT_EQ(Ftp.GetResponseCharSet(utf8), "ISO-8859-1");
}

// The fake server behind a scripted HTTP proxy that tunnels each CONNECT to the loopback
// port it names.
struct TFtpThroughHttpProxyTest : TFtpTest {
  // The settings are in place before a test opens the component. The proxy member is already
  // constructed when this body runs, so its port is known.
  TFtpThroughHttpProxyTest()
  {
    TvoFtpProxySettings settings;
    settings.SetProxyType(TvoFtpProxyType::ptHttpConnect);
    settings.SetServer("127.0.0.1");
    settings.SetPort(Proxy.Port());
    settings.SetUserName("pu");
    settings.SetPassword("pp");
    Ftp.SetProxySettings(settings);
  }

  // Builds the script for one proxy connection: read the CONNECT request, confirm it, then hand
  // the socket to a relay. The confirmation has to be sent before the relay starts, because the
  // FTP server speaks first and its greeting must not arrive ahead of the proxy's answer. If no
  // target port is found or sending fails, the script ends without a tunnel.
  TFakeHttpProxy::TScript Tunnel()
  {
    return [this](TFakeHttpProxy& AProxy, test::TPeerSocket& ASocket) {
      const int32_t port = TTunnelRelays::TargetPortOf(AProxy.ReadRequest(ASocket));
      if (port == 0 || !ASocket.SendAll(TFakeHttpProxy::Reply("HTTP/1.0 200 Connection established", {})))
        return;
      Relays.Start(ASocket.Handle(), port);
    };
  }
  // The request lines the proxy received, in order.
  std::vector<std::string> RequestLines()
  {
    std::vector<std::string> lines;
    // Keeps the text up to the first line end. A request without one is taken whole, since find
    // then returns npos.
    for (const std::string& request : Proxy.Requests())
      lines.push_back(request.substr(0, request.find("\r\n")));
    return lines;
  }

  // Declared before Proxy, whose scripts use it, so it is constructed first and destroyed last.
  TTunnelRelays Relays;
  // One script per expected connection: one for the control connection and two for data
  // connections.
  TFakeHttpProxy Proxy{{Tunnel(), Tunnel(), Tunnel()}};
};

TEST_F(TFtpThroughHttpProxyTest, ControlAndEveryPassiveDataConnectionGoThroughTunnels)
{
  const uint16_t port = Server.PassivePort();
  // The second PASV reply names a foreign address with the right port, so the request lines
  // checked at the end show which host the component really asks the proxy for.
  const std::string elsewhere =
    "227 Entering Passive Mode (10,9,8,7," + std::to_string(port / 256) + "," + std::to_string(port % 256) + ")";
  // The settings go once per session.
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Listing")
    .AcceptData()
    .SendData("-rw-r--r-- 1 u g 7 Jan 01 2020 a.txt\r\n")
    .CloseData()
    .Reply("226 Done")
    .Answer(elsewhere)
    .Answer("150 Opening")
    .AcceptData()
    .SendData("content")
    .CloseData()
    .Reply("226 Done");
  Server.Start();
  Ftp.Open();
  ASSERT_NE(Ftp.TunnelProxy(), nullptr);
  EXPECT_EQ(Ftp.GetProxy(), Ftp.TunnelProxy());
  EXPECT_EQ(Ftp.TunnelProxy()->Server(), "127.0.0.1");
  EXPECT_EQ(Ftp.TunnelProxy()->Port(), Proxy.Port());
  EXPECT_EQ(Ftp.TunnelProxy()->UserName(), "pu");
  EXPECT_EQ(Ftp.TunnelProxy()->Password(), "pp");

  // The data tunnel's CONNECT already waits with the component's settings.
  Ftp.SetTimeOut(7000);
  Ftp.SetBatchSize(4096);
  Ftp.SetDisableGuiProcessing(true);
  std::vector<std::string> settingsDuringConnect;
  // Runs when a CONNECT is about to be sent, at which time the data connection must already exist
  // and carry the settings. The assertion leaves just this handler on failure. Two equal entries
  // are expected, one for the listing and one for the download.
  Ftp.TunnelProxy()->OnSendRequest = [&](TObject*, const std::string&, int32_t, TStringList&) {
    TvoTcpConnection* data = Ftp.DataConnection();
    ASSERT_NE(data, nullptr);
    settingsDuringConnect.push_back(std::to_string(data->TimeOut()) + "/" + std::to_string(data->BatchSize()) + "/" +
                                    (data->DisableGuiProcessing() ? "nogui" : "gui"));
  };
  TStringList list;
  Ftp.ReadList(list, "", true);
  EXPECT_EQ(list.Count(), 1);
  TMemoryStream stream;
  Ftp.RetrieveFile("file.bin", stream, 0, -1);
  EXPECT_EQ(stream.DataString(), "content");
  EXPECT_THAT(settingsDuringConnect, ElementsAre("7000/4096/nogui", "7000/4096/nogui"));

  // Active mode would need the server to connect back, which the tunnel does not offer. The
  // command list below shows that the refusal came before a PORT or another command went out.
  Ftp.SetPassiveMode(false);
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.RetrieveFile("file.bin", stream, 0, -1); }), ftePassiveModeRequired);
  EXPECT_EQ(LastMessage, "The passive FTP mode is required");

  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {"PASV", "LIST", "PASV", "RETR file.bin"})));
  const std::string data = "127.0.0.1:" + std::to_string(port);
  // Both data tunnels lead to the control host, whatever address the PASV reply named.
  EXPECT_THAT(RequestLines(), ElementsAre("CONNECT 127.0.0.1:" + std::to_string(Server.Port()) + " HTTP/1.0",
                                          "CONNECT " + data + " HTTP/1.0", "CONNECT " + data + " HTTP/1.0"));
}

TEST_F(TFtpThroughHttpProxyTest, DataConnectionsTakeTheControlConnectionsWayAndLeaveTheSocksFirewallOut)
{
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Opening")
    .AcceptData()
    .SendData("content")
    .CloseData()
    .Reply("226 Done");
  Server.Start();
  // Nothing listens there: a connection that went to the firewall would fail.
  TvoFirewallSettings firewall;
  // Both a firewall and an HTTP proxy are configured now, and the tunnel has to win for the
  // control and the data connection alike. The two CONNECT lines at the end prove that each went
  // through the proxy.
  firewall.SetFirewallType(TvoFirewallType::ftSocks5);
  firewall.SetServer("127.0.0.1");
  firewall.SetPort(1);
  Ftp.SetFirewallSettings(firewall);
  Ftp.Open();
  TMemoryStream stream;
  Ftp.RetrieveFile("file.bin", stream, 0, -1);
  EXPECT_EQ(stream.DataString(), "content");
  EXPECT_THAT(CommandsAfterLogin(), ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR file.bin"})));
  EXPECT_THAT(RequestLines(), ElementsAre("CONNECT 127.0.0.1:" + std::to_string(Server.Port()) + " HTTP/1.0",
                                          "CONNECT 127.0.0.1:" + std::to_string(Server.PassivePort()) + " HTTP/1.0"));
}

} // namespace
} // namespace vo
