// The waits for a reply on the control connection: each ends at the connection's abort,
// whichever reply it waits for, the greeting among them; the greeting may be announced
// by a 120 first, and the farewell of a server that hung up is the next operation's error.
#include "ftp/voFtp.h"

#include "ftp/voFtpScriptedFixture.h"
#include "net/voSocketUtils.h"
#include "platform/voMessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::TFakeFtpServer;

// The server stays silent far longer than any bound below, and the inactivity time-out
// is longer still: only the abort can end the wait in time.
constexpr int kSilenceMs = 20000;
constexpr int32_t kInactivityTimeOut = 30000;
constexpr uint32_t kAbortAfterMs = 300;
constexpr int64_t kBoundMs = 5000;

// Which reply never comes.
enum class TSilentAt { saGreeting, saUserReply, saCommandReply };

struct TAbortedWaitCase {
  const char* Name;
  TSilentAt Silent;
};

void PrintTo(const TAbortedWaitCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class FtpAbortedReplyWait : public test::TScriptedFtpTest, public testing::WithParamInterface<TAbortedWaitCase> {};

TEST_P(FtpAbortedReplyWait, EndsAtTheAbortWithItsOwnErrorAndClosesTheSession)
{
  const TAbortedWaitCase& c = GetParam();
  switch (c.Silent) {
  case TSilentAt::saGreeting:
    break;
  case TSilentAt::saUserReply:
    Server.Reply("220 Ready").Receive();
    break;
  case TSilentAt::saCommandReply:
    LoginScript().Receive();
    break;
  }
  Server.Pause(kSilenceMs).CloseControl();
  Server.Start();
  Ftp.SetTimeOut(kInactivityTimeOut);
  // A wait after the login: the session is open before the abort is due.
  if (c.Silent == TSilentAt::saCommandReply)
    Ftp.Open();
  TMessageLoop& loop = CurrentMessageLoop();
  const TMessageLoop::TTimerId timer = loop.StartTimer(kAbortAfterMs, [this] { Ftp.GetConnection().Abort(); });
  const auto start = std::chrono::steady_clock::now();
  const int32_t code = ErrorCodeOf([this, &c] {
    if (c.Silent == TSilentAt::saCommandReply)
      Ftp.ChangeDirectory("/somewhere");
    else
      Ftp.Open();
  });
  const auto took =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  loop.StopTimer(timer);
  EXPECT_EQ(code, seAborted) << LastMessage;
  EXPECT_EQ(LastMessage, "The operation was aborted");
  EXPECT_LT(took, kBoundMs) << "the wait went on after the abort";
  EXPECT_FALSE(Ftp.Active());
}

INSTANTIATE_TEST_SUITE_P(Waits, FtpAbortedReplyWait,
                         testing::Values(TAbortedWaitCase{"Greeting", TSilentAt::saGreeting},
                                         TAbortedWaitCase{"ReplyToUser", TSilentAt::saUserReply},
                                         TAbortedWaitCase{"ReplyToACommand", TSilentAt::saCommandReply}),
                         [](const testing::TestParamInfo<TAbortedWaitCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// A server that is not ready yet says so with 120 before its 220 (or instead of it):
// the login waits for the 220 within the time-out, and a refusal after the 120 is the
// reply error.
struct TGreetingCase {
  const char* Name;
  std::vector<std::string> Lines; // sent one after another, 300 ms apart
  int32_t ExpectedCode;           // 0: the login goes on
};

void PrintTo(const TGreetingCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class FtpGreeting : public test::TScriptedFtpTest, public testing::WithParamInterface<TGreetingCase> {};

TEST_P(FtpGreeting, A120IsFollowedByTheWaitForThe220)
{
  const TGreetingCase& c = GetParam();
  for (const std::string& line : c.Lines)
    Server.Reply(line).Pause(300);
  if (c.ExpectedCode == 0)
    Server.Answer("331 Password required").Answer("230 Logged in").Answer("500 No FEAT");
  Server.Start();
  Ftp.SetTimeOut(c.ExpectedCode == seTimeout ? 1000 : test::kScriptedWaitMs);
  std::vector<std::string> reported;
  Ftp.OnReceiveResponse = [&reported](TObject*, TStringList& AList) {
    for (int32_t i = 0; i < AList.Count(); ++i)
      reported.push_back(AList[i]);
  };
  EXPECT_EQ(ErrorCodeOf([this] { Ftp.Open(); }), c.ExpectedCode) << LastMessage;
  EXPECT_EQ(Ftp.Active(), c.ExpectedCode == 0);
  if (c.ExpectedCode == 0) {
    EXPECT_EQ(Server.Commands(), (std::vector<std::string>{"USER bob", "PASS secret", "FEAT"}));
    ASSERT_GE(reported.size(), 2U);
    EXPECT_EQ(std::vector<std::string>(reported.begin(), reported.begin() + 2),
              (std::vector<std::string>{"120 Service ready in 1 minutes.", "220 Ready"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
  Greetings, FtpGreeting,
  testing::Values(TGreetingCase{"ReadyLater", {"120 Service ready in 1 minutes.", "220 Ready"}, 0},
                  TGreetingCase{"ReadyInTheSameRead", {"120 Service ready in 1 minutes.\r\n220 Ready"}, 0},
                  TGreetingCase{"RefusedAfterAll", {"120 Service ready in 1 minutes.", "421 Not today"}, 421},
                  TGreetingCase{"NeverReady", {"120 Service ready in 1 minutes."}, seTimeout}),
  [](const testing::TestParamInfo<TGreetingCase>& AInfo) { return std::string(AInfo.param.Name); });

// A server that ends an idle session says why and hangs up: the next operation fails
// with that reply before it sends anything, however it would have begun (its silent
// steps included), and one that hangs up without a word is a closed connection.
struct THungUpCase {
  const char* Name;
  const char* Farewell; // nullptr: none
  bool Download;
  int32_t ExpectedCode;
  const char* ExpectedMessage;
};

void PrintTo(const THungUpCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class FtpServerHungUp : public test::TScriptedFtpTest, public testing::WithParamInterface<THungUpCase> {};

TEST_P(FtpServerHungUp, TheNextOperationFailsWithTheServersLastWords)
{
  const THungUpCase& c = GetParam();
  // Later, not in the same read as the last reply of the login.
  LoginScript().Pause(300);
  if (c.Farewell)
    Server.Reply(c.Farewell);
  Server.CloseControl();
  Server.Start();
  Ftp.Open();
  ASSERT_TRUE(Server.WaitUntilDone(test::kScriptedWaitMs));
  const int32_t code = ErrorCodeOf([this, &c] {
    if (c.Download) {
      TMemoryStream stream;
      Ftp.RetrieveFile("file.txt", stream, 0, -1);
    } else {
      Ftp.ChangeDirectory("/");
    }
  });
  EXPECT_EQ(code, c.ExpectedCode) << LastMessage;
  EXPECT_EQ(LastMessage, c.ExpectedMessage);
  EXPECT_FALSE(Ftp.Active());
  EXPECT_EQ(Server.Commands().size(), 3U) << "nothing is sent after the login";
}

INSTANTIATE_TEST_SUITE_P(
  Farewells, FtpServerHungUp,
  testing::Values(THungUpCase{"TimeOutBeforeACommand", "421 Timeout.", false, 421, "421 Timeout."},
                  THungUpCase{"TimeOutBeforeADownload", "421 Timeout.", true, 421, "421 Timeout."},
                  THungUpCase{"MultiLineFarewell", "421-Idle too long.\r\n421 Goodbye.", false, 421,
                              "421-Idle too long.\r\n421 Goodbye."},
                  THungUpCase{"NoWord", nullptr, false, seClosedByServer, "The server closed the connection"}),
  [](const testing::TestParamInfo<THungUpCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
