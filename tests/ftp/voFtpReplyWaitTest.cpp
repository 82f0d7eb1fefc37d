// The waits for a reply on the control connection: each ends at the connection's abort,
// whichever reply it waits for, the greeting among them.
#include "ftp/voFtp.h"

#include "ftp/voFtpScriptedFixture.h"
#include "net/voSocketUtils.h"
#include "platform/voMessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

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

} // namespace
} // namespace vo
