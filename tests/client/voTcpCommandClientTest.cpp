/*
 * Plays scripted server replies to a command client and checks how it joins lines into replies,
 * compares their code with the accepted ones and reports them. TLineClient supplies a small
 * protocol: its handler gives each line a code, OpenSession waits for the greeting during Open,
 * and CloseSession says goodbye during Close. A test with a server writes the script, starts the
 * server and then opens the client on its port. Sent and Received collect what the events report,
 * starting with the greeting, so tests clear Received when only later replies matter.
 */
#include "client/voTcpCommandClient.h"

#include "support/voFakeFtpServer.h"
#include "support/voReportedReplyCase.h"
#include "text/voTranslator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vo {
namespace {

using ::testing::ElementsAre;
using test::TFakeFtpServer;
using test::TReportedReplyCase;

// Bounds the client's own waits as well as the wait for the end of the script, so that a hang
// turns into a failure.
constexpr int kWaitMs = 5000;

// A line protocol with three-digit codes (a hyphen after them marks a continuation line)
// and a goodbye that tells the test whether it ran.
class TLineClient : public TvoTcpCommandClient {
public:
  explicit TLineClient(uint16_t APort)
  {
    SetServer("127.0.0.1");
    SetPort(APort);
    SetTimeOut(kWaitMs);
    // Sets a code only for a line that ends a reply. "220 Ready" and a bare "220" give 220, while
    // "220-Welcome" and text without three leading digits leave ACode untouched. For a line of
    // digits only, find_first_not_of returns npos, which also passes the test for at least 3. A
    // lone dot gets code 1, which ends a text block.
    OnGetResponseCode = [](TObject*, const std::string& ALine, int32_t& ACode) {
      if (ALine.size() >= 3 && ALine.find_first_not_of("0123456789") >= 3 && (ALine.size() == 3 || ALine[3] != '-'))
        ACode = std::stoi(ALine.substr(0, 3));
      else if (ALine == ".")
        ACode = 1;
    };
  }
  // The fake server leaves a goodbye unanswered once its script has ended.
  ~TLineClient() override
  {
    // Closing has to happen in this destructor: once it has finished, a virtual call no longer
    // reaches CloseSession of this class. The short limit keeps an unanswered QUIT from costing
    // the full five seconds.
    SetTimeOut(200);
    CloseQuietly();
  }

  void OpenSession() override { WaitResponse({220}); }
  void CloseSession() override
  {
    // Counted before the command goes out, so that the goodbye counts even if sending it fails.
    ++GoodbyeCount;
    SendSilentCommand("QUIT", {221});
  }

  int GoodbyeCount = 0;
};

struct TCommandClientTest : ::testing::Test {
  void Open(TLineClient& AClient)
  {
    // Both handlers are set before Open, so the greeting is collected too. They capture the
    // fixture, which outlives the clients because those are locals of the test bodies.
    AClient.OnSendCommand = [this](TObject*, const std::string& AText) { Sent.push_back(AText); };
    AClient.OnReceiveResponse = [this](TObject*, TStringList& AList) { Received.push_back(AList.Text()); };
    AClient.Open();
  }

  TFakeFtpServer Server;
  std::vector<std::string> Sent;
  std::vector<std::string> Received;
};

TEST_F(TCommandClientTest, SendsTheLineWithCrLfAndReportsItAsSent)
{
  Server.Reply("220 Ready").Receive();
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  client.SendCommand("NOOP");
  ASSERT_TRUE(Server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(Server.Commands(), ElementsAre("NOOP"));
  // The event sees the line with its CR LF, while the server's list holds it without. QUIT is
  // missing because the client is still open here.
  EXPECT_THAT(Sent, ElementsAre("NOOP\r\n"));
}

TEST_F(TCommandClientTest, JoinsAReplySplitInsideItsFirstLine)
{
  // The pauses make the pieces arrive apart. "220-Wel" has no line end and must be kept until
  // "come" completes it; the hyphen then keeps the reply open until "220 Ready".
  Server.Send("220-Wel").Pause(150).Send("come\r\n").Pause(150).Reply("220 Ready");
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  EXPECT_THAT(client.ResponseLines().Text(), "220-Welcome\r\n220 Ready\r\n");
  EXPECT_EQ(client.LastResponseCode(), 220);
  EXPECT_THAT(Received, ElementsAre("220-Welcome\r\n220 Ready\r\n"));
}

TEST_F(TCommandClientTest, ARefusedReplyRaisesItsCodeAndTrimmedTextAndKeepsTheConnection)
{
  Server.Reply("220 Ready").Answer("530-Not\r\n530 logged in  ").Answer("200 Fine");
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  try {
    client.SendCommandCheck("USER bob", {230});
    FAIL() << "no error";
  } catch (const EvoTcpClientError& e) {
    EXPECT_EQ(e.ErrorCode(), 530);
    // Only the end of the text is trimmed: the two spaces and the final line break go, the break
    // between the lines stays.
    EXPECT_STREQ(e.what(), "530-Not\r\n530 logged in");
  }
  EXPECT_TRUE(client.Active());
  // A second exchange shows that nothing of the refused reply is left over to be taken for the
  // answer to this command.
  client.SendCommandCheck("NOOP", {200});
  EXPECT_EQ(client.LastResponseCode(), 200);
}

// What the handler of OnReceiveResponse sees for the reply to one command.
class TReportedReplyTest : public TCommandClientTest, public ::testing::WithParamInterface<TReportedReplyCase> {};

TEST_P(TReportedReplyTest, EveryReplyReachesTheHandlerOnceAcceptedOrRefused)
{
  Server.Reply("220 Ready").Answer(GetParam().Reply).Answer("200 Fine");
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  Received.clear();
  // Stays 0 when nothing is thrown, which is the ErrorCode of the accepted cases.
  int32_t code = 0;
  try {
    client.SendCommandCheck("USER bob", {230});
  } catch (const EvoTcpClientError& e) {
    code = e.ErrorCode();
  }
  EXPECT_EQ(code, GetParam().ErrorCode);
  EXPECT_EQ(Received, GetParam().Reported);
  // The next reply is reported on its own.
  Received.clear();
  client.SendCommandCheck("NOOP", {200});
  EXPECT_THAT(Received, ElementsAre("200 Fine\r\n"));
}

// The last argument builds the test names, which GoogleTest requires to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
  Replies, TReportedReplyTest,
  ::testing::Values(
    TReportedReplyCase{"Accepted", "230 Logged in", 0, {"230 Logged in\r\n"}},
    TReportedReplyCase{"MultiLineAccepted", "230-Welcome\r\n230 Logged in", 0, {"230-Welcome\r\n230 Logged in\r\n"}},
    TReportedReplyCase{"Refused", "530 Not logged in", 530, {"530 Not logged in\r\n"}},
    TReportedReplyCase{"MultiLineRefused", "530-Not\r\n530 logged in", 530, {"530-Not\r\n530 logged in\r\n"}}),
  [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TCommandClientTest, TheLinesOfAServerThatHungUpAreReportedBeforeTheError)
{
  // The hyphen leaves the reply unfinished, so the client is still waiting for its last line when
  // the connection ends.
  Server.Reply("220 Ready").Receive().Send("421-Shutting down\r\n").CloseControl();
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  Received.clear();
  EXPECT_THROW(client.SendCommandCheck("NOOP", {200}), EvoSocketError);
  EXPECT_THAT(Received, ElementsAre("421-Shutting down\r\n"));
}

TEST_F(TCommandClientTest, SilentCommandsSwallowReplyErrorsButNotTheClosedConnection)
{
  Server.Reply("220 Ready").Answer("500 Unknown");
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  EXPECT_NO_THROW(client.SendSilentCommand("FEAT", {211}));
  // The swallowed 500 can still be read here, so a caller of a silent command can find out how it
  // went.
  EXPECT_EQ(client.LastResponseCode(), 500);
  client.Close();
  try {
    client.SendSilentCommand("FEAT", {211});
    FAIL() << "no error";
  } catch (const EvoSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), -6);
  }
}

TEST_F(TCommandClientTest, ConvertsCommandsToTheCharSet)
{
  // The code page is static and shared with the other tests of the process, so the old value is
  // kept and put back once the server is done.
  const std::string savedCodePage = TvoTranslator::LocalCodePage();
  TvoTranslator::SetLocalCodePage("CP1252");
  Server.Reply("220 Ready").Receive().Receive();
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  client.SendCommand("CWD caf\xE9");
  client.SetCharSet("utf-8");
  client.SendCommand("CWD caf\xE9");
  ASSERT_TRUE(Server.WaitUntilDone(kWaitMs));
  TvoTranslator::SetLocalCodePage(savedCodePage);
  // E9 is the CP1252 byte for an accented e. Without a char set it goes out unchanged; with utf-8
  // the same command carries C3 A9.
  EXPECT_THAT(Server.Commands(), ElementsAre("CWD caf\xE9", "CWD caf\xC3\xA9"));
}

TEST_F(TCommandClientTest, TurnsNulBytesIntoSpaces)
{
  // The explicit length of 11 counts the NUL and the line end; without it the string would stop
  // after "220 Re".
  Server.Send(std::string("220 Re\0dy\r\n", 11));
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  EXPECT_EQ(client.ResponseLines()[0], "220 Re dy");
}

TEST_F(TCommandClientTest, TheCollectAllListRaisesNothingAndReceiveTextBlockUnstuffsDots)
{
  // The block starts after the 150 reply. Its "500" line is data and must not raise an error,
  // "..dotted" loses one dot, and the lone dot ends the block without being stored.
  Server.Reply("220 Ready")
    .Receive()
    .Reply("150 Here it comes")
    .Pause(100)
    .Reply("500 a line with a code")
    .Reply("..dotted")
    .Pause(100)
    .Reply(".");
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  client.SendCommand("LIST");
  client.WaitResponse({150});
  client.ReceiveTextBlock(0);
  EXPECT_EQ(client.ResponseLines().Text(), "500 a line with a code\r\n.dotted\r\n");
}

TEST_F(TCommandClientTest, NoReplyIsATimeOutAndTheConnectionStaysOpen)
{
  Server.Reply("220 Ready").Receive().Pause(1500).Reply("200 Late");
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  // Lowered only after Open, so the greeting keeps the long limit. 300 ms runs out well before the
  // reply that follows the pause of 1500 ms.
  client.SetTimeOut(300);
  try {
    client.SendCommandCheck("NOOP", {200});
    FAIL() << "no error";
  } catch (const EvoSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), -1);
    EXPECT_STREQ(e.what(), "Timeout error occured");
  }
  EXPECT_TRUE(client.Active());
}

TEST_F(TCommandClientTest, AReplyBeforeThePeerClosesIsStillJudgedThenCommandsFailNotActive)
{
  Server.Reply("220 Ready").Answer("221 Bye").CloseControl();
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  client.SendCommandCheck("QUIT", {221});
  EXPECT_EQ(client.LastResponseCode(), 221);
  ASSERT_TRUE(Server.WaitUntilDone(kWaitMs));
  // The close is noticed by the next read at the latest.
  try {
    client.SendCommandCheck("NOOP", {200});
    FAIL() << "no error";
  } catch (const EvoSocketError& e) {
    // Which error comes up depends on where the close is noticed, so several codes are accepted;
    // the client must be inactive in each case.
    EXPECT_TRUE(e.ErrorCode() == -6 || e.ErrorCode() == seClosedByServer || e.ErrorCode() == 10053 ||
                e.ErrorCode() == 10054)
      << e.ErrorCode() << " " << e.what();
  }
  EXPECT_FALSE(client.Active());
}

TEST_F(TCommandClientTest, CloseRunsTheGoodbyeExceptFromInsideAnExchange)
{
  Server.Reply("220 Ready").Answer("200 Fine");
  Server.Start();
  TLineClient client(Server.Port());
  Open(client);
  // Set after Open, or the greeting would already close the client. Here Close runs while
  // SendCommandCheck is still handling its reply, and a QUIT would start a second exchange inside
  // the first, so the goodbye is skipped.
  client.OnReceiveResponse = [&client](TObject*, TStringList&) { client.Close(); };
  client.SendCommandCheck("NOOP", {200});
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(client.GoodbyeCount, 0);

  // The counterpart needs its own server and client, as the first pair is used up. Closed outside
  // an exchange, this client does send QUIT.
  TFakeFtpServer second;
  second.Reply("220 Ready").Answer("221 Bye");
  second.Start();
  TLineClient other(second.Port());
  Open(other);
  other.Close();
  EXPECT_EQ(other.GoodbyeCount, 1);
  ASSERT_TRUE(second.WaitUntilDone(kWaitMs));
  EXPECT_THAT(second.Commands(), ElementsAre("QUIT"));
}

// Builds continuation lines only, so the caller has to append a final line if the reply is to end.
// A line takes ALength + 6 bytes: four for "220-" and two for the line end.
std::string Lines(int32_t ACount, size_t ALength)
{
  const std::string line = "220-" + std::string(ALength, 'l') + "\r\n";
  std::string text;
  text.reserve(line.size() * static_cast<size_t>(ACount));
  for (int32_t i = 0; i < ACount; ++i)
    text += line;
  return text;
}

struct TReplyLimitCase {
  const char* Name;
  std::string Reply;
  /// 0: the reply passes.
  int32_t Code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. It prints the name in place of the object's raw bytes.
void PrintTo(const TReplyLimitCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TReplyLimitTest : public TCommandClientTest, public ::testing::WithParamInterface<TReplyLimitCase> {};

TEST_P(TReplyLimitTest, ARepliesBeyondTheLimitsFailsNamingTheLimitAndTheClientStillCloses)
{
  const TReplyLimitCase& c = GetParam();
  Server.Send(c.Reply);
  Server.Start();
  TLineClient client(Server.Port());
  // The reply under test is the greeting, so a broken limit makes Open itself throw. Both branches
  // check Code: a reply that wrongly passes fails the comparison with 0, and one that wrongly
  // fails does not match its code.
  try {
    Open(client);
    EXPECT_EQ(c.Code, 0);
    EXPECT_EQ(client.LastResponseCode(), 220);
  } catch (const EvoTcpClientError& e) {
    EXPECT_EQ(e.ErrorCode(), c.Code) << e.what();
    EXPECT_EQ(e.what(), CommandClientCheckMessage(c.Code));
    EXPECT_FALSE(client.Active());
  }
  // Must work both for a client that the error has already closed and for an open one whose QUIT
  // gets no answer.
  EXPECT_NO_THROW(client.Close());
}

// Each failing case breaks one limit only. "220 " plus the limit minus 4 is a line of exactly
// 4194304 bytes, so the line end does not count. The endless line has no line end at all and must
// fail without waiting for one. TooManyLines sends 100001 lines of 7 bytes, far below the size
// limit. TooManyBytes sends lines of 4096 bytes: 67108864 / 4096 + 1 = 16385 lines, which is 4096
// bytes too many but far below the line limit.
INSTANTIATE_TEST_SUITE_P(
  Replies, TReplyLimitTest,
  ::testing::Values(
    TReplyLimitCase{"AMebibyteLine", "220 " + std::string(1024 * 1024, 'm') + "\r\n", 0},
    TReplyLimitCase{"TenThousandLines", Lines(10000, 100) + "220 Ready\r\n", 0},
    TReplyLimitCase{"ALineAtTheLimit", "220 " + std::string(kMaxReplyLineLength - 4, 'm') + "\r\n", 0},
    TReplyLimitCase{"AnEndlessLine", "220 " + std::string(kMaxReplyLineLength, 'e'), tceReplyLineTooLong},
    TReplyLimitCase{"ALongLineWithItsEnd", "220-" + std::string(kMaxReplyLineLength, 'e') + "\r\n220 Ready\r\n",
                    tceReplyLineTooLong},
    TReplyLimitCase{"TooManyLines", Lines(kMaxReplyLines + 1, 1), tceReplyTooLarge},
    TReplyLimitCase{"TooManyBytes", Lines(static_cast<int32_t>(kMaxReplySize / 4096) + 1, 4090), tceReplyTooLarge}),
  [](const ::testing::TestParamInfo<TReplyLimitCase>& AInfo) { return std::string(AInfo.param.Name); });

// The texts spell out the numbers, so changing one of the limits means changing this test too.
TEST(CommandClientCodes, TheLimitErrorsNameTheirLimits)
{
  EXPECT_EQ(CommandClientCheckMessage(tceReplyLineTooLong),
            "The server's reply holds a line longer than 4194304 bytes");
  EXPECT_EQ(CommandClientCheckMessage(tceReplyTooLarge),
            "The server's reply is longer than 100000 lines or 67108864 bytes");
  EXPECT_EQ(CommandClientCheckMessage(tceLineBreakInCommand), "The command contains a line break");
}

TEST(CommandClientCodes, IsCodeInListStopsAtTheFirstZero)
{
  EXPECT_TRUE(TvoTcpCommandClient::IsCodeInList(250, {200, 250}));
  // The zero ends the list, so the 250 behind it is never compared; an empty list matches no code.
  EXPECT_FALSE(TvoTcpCommandClient::IsCodeInList(250, {200, 0, 250}));
  EXPECT_FALSE(TvoTcpCommandClient::IsCodeInList(200, {}));
}

} // namespace
} // namespace vo
