// When the further sessions of a pool start: at once, or only once there is work for more
// than one, where a login costs more than the round trips it would save.

#include "sync/voSyncWorkers.h"
#include "ftp/voFtp.h"
#include "sync/voSyncSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace vo::test {
namespace {

class TIdleSession : public TvoSyncSession {
public:
  TvoFtp& Ftp() override { return FFtp; }
  void Open() override {}

private:
  TvoFtp FFtp;
};

struct TStartCase {
  const char* Name;
  bool StartNow;
  /// Tasks queued with AStartsFurther false, then with true.
  int LightTasks;
  int HeavyTasks;
  /// How many of the three further sessions were made.
  int Made;
};

void PrintTo(const TStartCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class SyncWorkersStartTest : public testing::TestWithParam<TStartCase> {};

TEST_P(SyncWorkersStartTest, FurtherSessionsStartWhenThereIsWorkForThem)
{
  const TStartCase& c = GetParam();
  TIdleSession first;
  std::atomic<int> made{0};
  std::atomic<int> ran{0};
  {
    TvoSyncWorkers workers(
      first,
      [&made] {
        ++made;
        return std::make_unique<TIdleSession>();
      },
      3, nullptr, c.StartNow);
    const auto task = [&ran](TvoSyncSession*) {
      ++ran;
      return true;
    };
    for (int i = 0; i < c.LightTasks; ++i)
      workers.Add(task, false);
    for (int i = 0; i < c.HeavyTasks; ++i)
      workers.Add(task);
    workers.Drain();
  }
  EXPECT_EQ(ran, c.LightTasks + c.HeavyTasks);
  EXPECT_EQ(made, c.Made);
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncWorkersStartTest,
                         testing::Values(TStartCase{"AtOnce", true, 0, 0, 3},
                                         TStartCase{"LightTasksAloneStartNone", false, 5, 0, 0},
                                         TStartCase{"OneHeavyTaskStartsNone", false, 0, 1, 0},
                                         TStartCase{"TwoHeavyTasksStartThem", false, 0, 2, 3},
                                         TStartCase{"AHeavyTaskBesideLightOnesStartsThem", false, 3, 1, 3}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The caller's session gives up with work left: the further sessions start and take it,
// whatever kind it is, instead of leaving the pool waiting for sessions that never come.
TEST(SyncWorkers, TheRestRunsOnFurtherSessionsWhenTheCallersGivesUp)
{
  TIdleSession first;
  std::mutex lock;
  std::set<TvoSyncSession*> sessions;
  int ran = 0;
  {
    TvoSyncWorkers workers(
      first, [] { return std::make_unique<TIdleSession>(); }, 1, nullptr, false);
    workers.Add([](TvoSyncSession*) { return false; }, false);
    for (int i = 0; i < 3; ++i)
      workers.Add(
        [&](TvoSyncSession* ASession) {
          const std::lock_guard guard(lock);
          sessions.insert(ASession);
          ++ran;
          return true;
        },
        false);
    workers.Drain();
  }
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(sessions.count(&first), 0U);
}

} // namespace
} // namespace vo::test
