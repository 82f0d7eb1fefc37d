#include "ftp/voFtp.h"

#include "ftp/voFtpScriptedFixture.h"
#include "platform/voStream.h"
#include "support/voFakeFtpServer.h"
#include "support/voLoopbackPeer.h"
#include "support/voReportedReplyCase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace vo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test::TFakeFtpServer;
using test::TReportedReplyCase;

using test::Join;
using test::kTransferSettings;
constexpr int kWaitMs = test::kScriptedWaitMs;

using TFtpRepliesTest = test::TScriptedFtpTest;

// What a server answers after the ABOR of a cut-short download: the replies that follow
// the ABOR at once, and those that come only once the client has sent its next command
// (still in front of that command's own reply).
struct TAbortRepliesCase {
  const char* Name;
  // Sent after the server has read the ABOR and closed its data connection, without waiting for
  // another command.
  std::vector<std::string> Replies;
  // Held back until the next command has been read, so they arrive where that command's reply is
  // expected.
  std::vector<std::string> LateReplies;
};

// GoogleTest finds this overload by its name and prints the case's name in messages instead of the
// bytes of the struct.
void PrintTo(const TAbortRepliesCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

const TAbortRepliesCase kAbortRepliesCases[] = {
  {"TransferAbortedThenAborOk", {"426 Transfer aborted", "226 Abort successful"}, {}},
  {"CompleteThenAborOk", {"226 Transfer complete", "226 Abort successful"}, {}},
  {"CompleteThenAbortedAsProFtpdOverTls",
   {"226 Transfer complete", "426 Transfer aborted. Data connection closed"},
   {}},
  {"CompleteThenNoTransferToAbort", {"226 Transfer complete", "225 No transfer to ABOR"}, {}},
  {"LocalErrorThenAborOk", {"451 Local error", "226 Abort successful"}, {}},
  {"PreliminaryLineAfterBothAsPureFtpd",
   {"226-File successfully transferred\r\n226 0.001 seconds", "226 Since you see this ABOR must've succeeded",
    "150 0.001 seconds (measured here), 12.34 Mbytes per second"},
   {}},
  {"BothInOneRead", {"426 Transfer aborted\r\n226 Abort successful"}, {}},
  {"OnlyOne226", {"226 Abort successful"}, {}},
  {"OnlyOne426", {"426 Transfer aborted"}, {}},
  {"OnlyOne225", {"225 ABOR successful"}, {}},
  {"Late226", {"226 Transfer complete"}, {"226 Abort successful"}},
  {"Late426", {"226 Transfer complete"}, {"426 Transfer aborted. Data connection closed"}},
  {"Late225", {"426 Transfer aborted"}, {"225 ABOR successful"}},
  {"Late451", {"226 Transfer complete"}, {"451 Aborted"}},
};

// The bool tells how the download is cut short: true for AbortTransfer called from the progress
// handler, false for a byte count that RetrieveFile reaches.
class TFtpAbortRepliesTest : public TFtpRepliesTest,
                             public ::testing::WithParamInterface<std::tuple<TAbortRepliesCase, bool>> {};

TEST_P(TFtpAbortRepliesTest, TheTransferReturnsAndTheNextCommandsGetTheirOwnReplies)
{
  const auto& [replies, userAbort] = GetParam();
  // Far more than the 100 bytes asked for, so the count limit falls inside the transfer and an
  // ABOR has to be sent.
  DownloadCutByAborScript(200000);
  for (const std::string& reply : replies.Replies)
    Server.Reply(reply);
  // Takes the NOOP, the first command after the transfer. The late replies then go out before its
  // 200, which is why that one is queued with Reply and not with Answer.
  Server.Receive();
  for (const std::string& reply : replies.LateReplies)
    Server.Reply(reply);
  Server.Reply("200 NOOP ok").Answer("257 \"/pub\" is the current directory").Answer("250 CWD ok");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  // A server that sends only one reply would leave a wait for a second to time out.
  if (userAbort) {
    // Progress of the data connection only: with OnProgress set, RetrieveFile would ask SIZE.
    Ftp.OnProgress = [&](TObject*, int64_t ABytes, int64_t) {
      // Waiting for the first bytes makes sure that the stream is not empty when the transfer has
      // been aborted.
      if (ABytes > 0)
        Ftp.AbortTransfer();
    };
    EXPECT_NO_THROW(Ftp.ReceiveOverDataChannel("RETR big", stream, -1, 0));
    Ftp.OnProgress = nullptr;
  } else {
    EXPECT_NO_THROW(Ftp.RetrieveFile("big", stream, 0, 100));
  }
  if (!userAbort) {
    // Only the count limit gives an exact size. After a user's abort it depends on how much had
    // arrived by then.
    EXPECT_EQ(stream.Size(), 100);
  }
  EXPECT_GT(stream.Size(), 0);
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  EXPECT_FALSE(Ftp.Busy());
  // Three commands in a row show a reply left over from the abort: in the Late226 case, a NOOP
  // that took the 226 for its own would leave its 200 to the PWD.
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
  EXPECT_EQ(Ftp.CurrentDirectory(), "/pub");
  Ftp.ChangeDirectory("/pub");
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR big", "ABOR", "NOOP", "PWD", "CWD /pub"})));
}

INSTANTIATE_TEST_SUITE_P(Servers, TFtpAbortRepliesTest,
                         ::testing::Combine(::testing::ValuesIn(kAbortRepliesCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TAbortRepliesCase, bool>>& AInfo) {
                           // Gives names such as Late226UserAbort. The case names must stay
                           // distinct and free of spaces and punctuation, which GoogleTest does
                           // not accept.
                           return std::string(std::get<0>(AInfo.param).Name) +
                                  (std::get<1>(AInfo.param) ? "UserAbort" : "CountLimit");
                         });

// A server may answer the close of the data connection of a transfer it refused with a
// late 226 of its own (pyftpdlib over TLS): it is passed over in front of the next reply,
// once; where it never comes, a later genuine 226 is still taken.
struct TRefusalVerdictCase {
  const char* Name;
  std::vector<std::string> LateReplies; // in front of the next command's reply
};

void PrintTo(const TRefusalVerdictCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TFtpRefusalVerdictTest : public TFtpRepliesTest, public ::testing::WithParamInterface<TRefusalVerdictCase> {};

TEST_P(TFtpRefusalVerdictTest, TheNextCommandsGetTheirOwnReplies)
{
  TransferSettingsScript(LoginScript()).Answer(Server.PassiveReply()).Answer("550 No such file").AcceptData();
  Server.Receive();
  // Read on its own, before the reply that follows it.
  for (const std::string& reply : GetParam().LateReplies)
    Server.Reply(reply).Pause(200);
  Server.Reply("257 \"/pub\" is the current directory")
    .Answer(Server.PassiveReply())
    .Answer("150 Opening")
    .AcceptData()
    .SendData("data")
    .CloseData()
    .Reply("226 Transfer complete");
  Server.Start();
  Ftp.Open();
  TMemoryStream refused;
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.RetrieveFile("missing", refused, 0, -1); }), 550) << LastMessage;
  EXPECT_EQ(Ftp.CurrentDirectory(), "/pub");
  TMemoryStream stream;
  EXPECT_NO_THROW(Ftp.RetrieveFile("there", stream, 0, -1));
  EXPECT_EQ(stream.DataString(), "data");
  EXPECT_EQ(Ftp.LastResponseCode(), 226);
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR missing", "PWD", "PASV", "RETR there"})));
}

INSTANTIATE_TEST_SUITE_P(Servers, TFtpRefusalVerdictTest,
                         ::testing::Values(TRefusalVerdictCase{"Late226", {"226 Transfer complete."}},
                                           TRefusalVerdictCase{"NoLateReply", {}}),
                         [](const ::testing::TestParamInfo<TRefusalVerdictCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// A 226 that follows a refused command without a data connection answers that command's
// successor: nothing is passed over.
TEST_F(TFtpRepliesTest, A226AfterARefusalWithoutDataConnectionIsTheNextCommandsReply)
{
  LoginScript().Answer("550 No such directory").Answer("226 Odd but genuine");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.ChangeDirectory("missing"); }), 550);
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.CurrentDirectory(); }), 226) << LastMessage;
}

// After an ABOR that got a single reply, a late second one may still come in front of
// the next reply; once a command has been refused, none can, and a later command's 451
// is its own failure.
TEST_F(TFtpRepliesTest, AfterARefusedCommandNoReplyIsTakenForALateAnswerToAbor)
{
  DownloadCutByAborScript(200000)
    .Reply("226 Transfer complete")
    .Answer("550 No such directory")
    .Answer("451 Local error in processing")
    .Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  Ftp.RetrieveFile("big", stream, 0, 100);
  EXPECT_EQ(ErrorCodeOf([this] { Ftp.ChangeDirectory("/missing"); }), 550);
  // The same code in front of the NOOP's reply is skipped in the Late451 case. Here the 550 has
  // already shown that no second answer to the ABOR is on its way, so the 451 must be raised.
  EXPECT_EQ(ErrorCodeOf([this] { Ftp.DeleteFile("f"); }), 451) << LastMessage;
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
  EXPECT_THAT(CommandsAfterLogin(), ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR big", "ABOR",
                                                                              "CWD /missing", "DELE f", "NOOP"})));
}

TEST_F(TFtpRepliesTest, AnAbortWhileIdleSendsNothing)
{
  LoginScript().Answer("200 NOOP ok");
  Server.Start();
  Ftp.Open();
  // With no transfer running, an ABOR would use up the script's one remaining answer and show in
  // the list of commands.
  Ftp.AbortTransfer();
  Ftp.SendNoop();
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("NOOP"));
}

TEST_F(TFtpRepliesTest, APreliminaryLineNeverEndsAWaitForAFinalReply)
{
  // The 150 after the data connection has closed must not end the wait for the 226, nor the 120
  // the wait for the CWD's 250. The pause sends the 120 ahead on its own, so that it is not simply
  // read together with the final line.
  TransferSettingsScript(LoginScript())
    .Answer(Server.PassiveReply())
    .Answer("150 Opening")
    .AcceptData()
    .SendData("content")
    .CloseData()
    .Reply("150 Still busy")
    .Reply("226 Done")
    .Receive()
    .Reply("120 Wait a moment")
    .Pause(50)
    .Reply("250 CWD ok");
  Server.Start();
  Ftp.Open();
  TMemoryStream stream;
  Ftp.RetrieveFile("f", stream, 0, -1);
  EXPECT_EQ(stream.DataString(), "content");
  Ftp.ChangeDirectory("/pub");
  EXPECT_EQ(Ftp.LastResponseCode(), 250);
  EXPECT_THAT(CommandsAfterLogin(), ElementsAreArray(Join(kTransferSettings, {"PASV", "RETR f", "CWD /pub"})));
}

TEST_F(TFtpRepliesTest, TransferSettingsGoOnlyWhenTheyChangeAndAgainAfterAReconnect)
{
  // Adds one passive download to a script, without answers to setting commands; a setting sent
  // unexpectedly would take the reply meant for PASV and upset the order.
  auto download = [&](TFakeFtpServer& AScript) -> TFakeFtpServer& {
    return AScript.Answer(Server.PassiveReply())
      .Answer("150 Opening")
      .AcceptData()
      .SendData("abc")
      .CloseData()
      .Reply("226 Done");
  };
  // A setting the server does not know is not asked again either.
  LoginScript().Answer("200 Mode S").Answer("502 STRU not implemented").Answer("200 Type I");
  download(Server);
  download(Server);
  // The change to ASCII costs one TYPE command; MODE and STRU are not repeated.
  download(Server.Answer("200 Type A"));
  download(Server.Answer("200 Type I").Answer("213 unknown"));
  // After the goodbye the server takes a second control connection. What was sent in the first
  // session no longer counts, so the three settings are answered again, including the STRU refused
  // before.
  Server.Answer("221 Bye").AcceptControl();
  download(TransferSettingsScript(LoginScript()));
  Server.Start();
  Ftp.Open();
  std::vector<std::string> downloads;
  auto retrieve = [&] {
    TMemoryStream stream;
    Ftp.RetrieveFile("f", stream, 0, -1);
    downloads.push_back(stream.DataString());
  };
  retrieve();
  retrieve();
  Ftp.SetTransferType(TvoFtpTransferType::ttAscii);
  retrieve();
  Ftp.SetTransferType(TvoFtpTransferType::ttBinary);
  // The size query tells the server the type too.
  EXPECT_EQ(Ftp.RemoteFileSize("f"), -1);
  retrieve();
  Ftp.Close();
  Ftp.Open();
  retrieve();
  EXPECT_THAT(downloads, ElementsAre("abc", "abc", "abc", "abc", "abc"));
  // Only the first login's three commands are cut off the list, so the second login appears in it
  // after QUIT.
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAreArray(std::vector<std::string>{
                "MODE S",      "STRU F", "TYPE I", "PASV",   "RETR f", "PASV",   "RETR f", "TYPE A",
                "PASV",        "RETR f", "TYPE I", "SIZE f", "PASV",   "RETR f", "QUIT",   "USER bob",
                "PASS secret", "FEAT",   "MODE S", "STRU F", "TYPE I", "PASV",   "RETR f"}));
}

// StartTls without the handshake: the session goes on in the clear, but the component
// believes itself protected, as far as the transfer settings are concerned.
class TUnprotectedTlsFtp : public TvoFtp {
public:
  // Only a 234 is accepted. As the socket stays plain, the scripted server can read the PBSZ and
  // PROT that follow.
  void StartTls() override { SendCommandCheck("AUTH TLS", {234}); }
};

// Code repeats the number at the start of Reply; the test expects the one as the error's code and
// the other as its whole text.
struct TRefusalCase {
  const char* Reply;
  int32_t Code;
};

class TFtpRefusedProtectionTest : public TFtpRepliesTest,
                                  public ::testing::WithParamInterface<std::tuple<TRefusalCase, bool>> {};

TEST_P(TFtpRefusedProtectionTest, FailsTheTransferAtOnceWithThatReply)
{
  const auto& [refusal, upload] = GetParam();
  const std::string reply = refusal.Reply;
  const int32_t code = refusal.Code;
  // The fixture's own component is a plain TvoFtp, so this test sets up one with the replaced
  // StartTls.
  TUnprotectedTlsFtp ftp;
  ftp.SetServer("127.0.0.1");
  ftp.SetPort(Server.Port());
  ftp.SetUserName("bob");
  ftp.SetPassword("secret");
  ftp.SetTimeOut(kWaitMs);
  ftp.SetUseTLS(ctExplicit);
  Server.Reply("220 Ready").Answer("234 Go ahead").Answer("331 Password required").Answer("230 Logged in");
  // PBSZ is accepted and PROT gets the refusal. The next answer belongs to the NOOP, so a PASV
  // sent in spite of the refusal would take it.
  TransferSettingsScript(Server.Answer("500 No FEAT")).Answer("200 PBSZ=0").Answer(reply).Answer("200 NOOP ok");
  Server.Start();
  ftp.Open();
  TMemoryStream stream;
  // Gives the stream a content that a refused download must not replace and a refused upload must
  // not change.
  stream.WriteBuffer("local", 5);
  EXPECT_EQ(ErrorCodeOf([&] {
              if (upload)
                ftp.StoreFile(stream, "f", 0, -1);
              else
                ftp.RetrieveFile("f", stream, 0, -1);
            }),
            code);
  EXPECT_EQ(LastMessage, reply);
  EXPECT_EQ(stream.DataString(), "local");
  EXPECT_EQ(ftp.DataConnection(), nullptr);
  ftp.SendNoop();
  // The whole list is compared here. CommandsAfterLogin would drop its first three commands, which
  // include AUTH TLS.
  ASSERT_TRUE(Server.WaitUntilDone(kWaitMs));
  // Neither a data connection nor a transfer command: nothing can go in the clear.
  EXPECT_THAT(Server.Commands(), ElementsAre("AUTH TLS", "USER bob", "PASS secret", "FEAT", "MODE S", "STRU F",
                                             "TYPE I", "PBSZ 0", "PROT P", "NOOP"));
  // The fixture's destructor shortens the wait of its own component only, so this one needs it set
  // here for its unanswered goodbye.
  ftp.SetTimeOut(200);
}

INSTANTIATE_TEST_SUITE_P(
  Replies, TFtpRefusedProtectionTest,
  ::testing::Combine(::testing::Values(TRefusalCase{"534 Request denied for policy reasons", 534},
                                       TRefusalCase{"536 Protection level not supported", 536},
                                       TRefusalCase{"431 Unable to accept security mechanism", 431},
                                       TRefusalCase{"500 PROT not understood", 500}),
                     ::testing::Bool()),
  [](const auto& AInfo) {
    return "Code" + std::to_string(std::get<0>(AInfo.param).Code) + (std::get<1>(AInfo.param) ? "Upload" : "Download");
  });

// A server that closes the control connection inside a reply: the error says so,
// wherever the reply was cut.
TEST_F(TFtpRepliesTest, AServerClosingInsideAReplySaysSo)
{
  // The three cuts are a multi-line greeting without its last line, a line broken off after two
  // digits, and a close before a single byte.
  const std::vector<std::pair<const char*, std::string>> cuts = {
    {"InsideTheGreeting", "220-Welcome\r\n"}, {"InsideALine", "22"}, {"BeforeAnything", ""}};
  for (const auto& [name, bytes] : cuts) {
    TFakeFtpServer server;
    server.Send(bytes).Pause(50).CloseControl();
    server.Start();
    TvoFtp ftp;
    ftp.SetServer("127.0.0.1");
    ftp.SetPort(server.Port());
    ftp.SetTimeOut(kWaitMs);
    EXPECT_EQ(ErrorCodeOf([&] { ftp.Open(); }), seClosedByServer) << name;
    EXPECT_EQ(LastMessage, "The server closed the connection") << name;
    EXPECT_FALSE(ftp.Active()) << name;
  }
  // Inside the reply to a later command.
  LoginScript().Receive().Send("250-Changing\r\n250-still").Pause(50).CloseControl();
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.ChangeDirectory("/pub"); }), seClosedByServer);
  EXPECT_EQ(LastMessage, "The server closed the connection");
  // Closing must work although the server has already gone and cannot answer a goodbye.
  EXPECT_NO_THROW(Ftp.Close());
}

TEST_F(TFtpRepliesTest, AnImplicitTlsServerClosingInTheHandshakeSaysSo)
{
  // Reads the client's first record whole, so that its close is an orderly one.
  test::TLoopbackPeer peer([](test::TPeerSocket& ASocket) {
    // A TLS record begins with five bytes, the last two being the length of the rest, high byte
    // first: 2 and 5 mean 2 * 256 + 5 = 517 bytes. Data left unread could turn the close into a
    // connection reset, which is a different error.
    const std::string header = ASocket.ReceiveExactly(5);
    if (header.size() == 5)
      ASocket.ReceiveExactly(static_cast<size_t>(static_cast<uint8_t>(header[3])) * 256 +
                             static_cast<uint8_t>(header[4]));
    ASocket.Close();
  });
  // Points the component at the peer instead of the fixture's scripted server, which is never
  // started in this test.
  Ftp.SetPort(peer.Port());
  Ftp.SetUseTLS(ctImplicit);
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.Open(); }), seClosedByServer);
  EXPECT_EQ(LastMessage, "The server closed the connection");
  EXPECT_FALSE(Ftp.Active());
}

// A hostile server's endless reply ends at the limit with an error that names it, and
// the component can still be closed.
TEST_F(TFtpRepliesTest, AReplyBeyondTheLimitsFailsAndTheComponentCloses)
{
  // The four characters in front of the filler put the line over the limit, and it has no line
  // end, so the client must give up by length and not wait for the rest.
  LoginScript().Receive().Send("250 " + std::string(kMaxReplyLineLength, 'x'));
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.ChangeDirectory("/pub"); }), tceReplyLineTooLong);
  EXPECT_THAT(LastMessage, HasSubstr(std::to_string(kMaxReplyLineLength)));
  EXPECT_NO_THROW(Ftp.Close());
  EXPECT_FALSE(Ftp.Active());
}

// What the handler of OnReceiveResponse sees for the reply to a CWD.
class TFtpReportedReplyTest : public TFtpRepliesTest, public ::testing::WithParamInterface<TReportedReplyCase> {};

TEST_P(TFtpReportedReplyTest, EveryReplyReachesTheHandlerOnceAcceptedOrRefused)
{
  LoginScript().Answer(GetParam().Reply).Answer("200 NOOP ok");
  Server.Start();
  std::vector<std::string> reported;
  Ftp.OnReceiveResponse = [&reported](TObject*, TStringList& AList) { reported.push_back(AList.Text()); };
  Ftp.Open();
  // Drops the replies to the login, so that what follows belongs to the CWD alone.
  reported.clear();
  EXPECT_EQ(ErrorCodeOf([this] { Ftp.ChangeDirectory("/pub"); }), GetParam().ErrorCode);
  // One string stands for one call of the handler. A multi-line reply arrives as a single string,
  // and so does a stray 225 together with the 550 that follows it.
  EXPECT_EQ(reported, GetParam().Reported);
  reported.clear();
  Ftp.SendNoop();
  EXPECT_THAT(reported, ElementsAre("200 NOOP ok\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
  Replies, TFtpReportedReplyTest,
  ::testing::Values(
    TReportedReplyCase{"Accepted", "250 Changed", 0, {"250 Changed\r\n"}},
    TReportedReplyCase{"Refused", "550 No such directory", 550, {"550 No such directory\r\n"}},
    TReportedReplyCase{"MultiLineRefused", "550-No such\r\n550 directory", 550, {"550-No such\r\n550 directory\r\n"}},
    TReportedReplyCase{"RefusedAfterAStray225", "225 ABOR ok\r\n550 No", 550, {"225 ABOR ok\r\n550 No\r\n"}}),
  [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// How often a line of the given text reached the handler.
int TimesReported(const std::vector<std::string>& AReported, const std::string& ALine)
{
  // Counts within each text as well as across them, so a line repeated inside one call of the
  // handler is noticed too.
  int count = 0;
  for (const std::string& text : AReported)
    for (size_t at = text.find(ALine); at != std::string::npos; at = text.find(ALine, at + 1))
      ++count;
  return count;
}

TEST_F(TFtpRepliesTest, ARefusedLoginAndARefusedTransferVerdictReachTheHandlerOnce)
{
  // The verdict is accepted by the wait and refused only afterwards.
  Server.Reply("220 Ready").Answer("331 Password required").Answer("530 Login incorrect");
  // The first server's script ends with the refused login, so the transfer runs against a server
  // of its own.
  TFakeFtpServer second;
  TransferSettingsScript(
    second.Reply("220 Ready").Answer("331 Password required").Answer("230 Logged in").Answer("500 No FEAT"))
    .Answer(second.PassiveReply())
    .Answer("150 Opening")
    .AcceptData()
    .SendData("partial")
    .CloseData()
    .Reply("426 Connection closed; transfer aborted");
  Server.Start();
  second.Start();
  std::vector<std::string> reported;
  Ftp.OnReceiveResponse = [&reported](TObject*, TStringList& AList) { reported.push_back(AList.Text()); };
  EXPECT_EQ(ErrorCodeOf([this] { Ftp.Open(); }), 530);
  EXPECT_EQ(TimesReported(reported, "530 Login incorrect"), 1);

  // The same component is used again after the failed login, and its handler goes on adding to the
  // same list. Searching for the text of one verdict keeps the earlier entries from mattering.
  Ftp.SetPort(second.Port());
  Ftp.Open();
  TMemoryStream stream;
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.RetrieveFile("f", stream, 0, -1); }), 426);
  EXPECT_EQ(TimesReported(reported, "426 Connection closed"), 1);
}

} // namespace
} // namespace vo
