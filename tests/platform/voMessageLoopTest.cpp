#include "platform/voMessageLoop.h"

#include "platform/voEvent.h"
#include "platform/voTickCount.h"
#include "platform/voTypes.h"

#include <gtest/gtest.h>

#include <thread>

namespace vo {
namespace {

TEST(PollMessageLoop, TimerFiresDuringAWaitThatDispatches)
{
  TPollMessageLoop loop;
  int ticks = 0;
  const auto timer = loop.StartTimer(20, [&] { ++ticks; });
  TEvent never;
  const TWaitHandle handle = never.WaitHandle();
  const uint32_t start = GetTickCount();
  while (ticks == 0 && TicksSince(start) < 2000) {
    const TWaitOutcome outcome = loop.Wait(&handle, 1, 1000, true);
    ASSERT_EQ(outcome.Result, TWaitResult::wrMessage);
    loop.ProcessMessages();
  }
  EXPECT_EQ(ticks, 1);
  EXPECT_LT(TicksSince(start), 500u);
  loop.StopTimer(timer);
}

TEST(PollMessageLoop, TimerDoesNotFireDuringAWaitThatIgnoresMessages)
{
  TPollMessageLoop loop;
  int ticks = 0;
  loop.StartTimer(10, [&] { ++ticks; });
  TEvent never;
  const TWaitHandle handle = never.WaitHandle();
  const uint32_t start = GetTickCount();
  const TWaitOutcome outcome = loop.Wait(&handle, 1, 100, false);
  EXPECT_EQ(outcome.Result, TWaitResult::wrTimeOut);
  EXPECT_GE(TicksSince(start), 100u);
  EXPECT_EQ(ticks, 0);
  // The tick is still pending and runs at the next dispatch.
  EXPECT_TRUE(loop.HasPendingMessages());
  loop.ProcessMessages();
  EXPECT_EQ(ticks, 1);
}

TEST(PollMessageLoop, StoppedTimerNeverFires)
{
  TPollMessageLoop loop;
  int ticks = 0;
  const auto timer = loop.StartTimer(5, [&] { ++ticks; });
  loop.StopTimer(timer);
  const TWaitOutcome outcome = loop.Wait(nullptr, 0, 50, true);
  EXPECT_EQ(outcome.Result, TWaitResult::wrTimeOut);
  loop.ProcessMessages();
  EXPECT_EQ(ticks, 0);
}

TEST(PollMessageLoop, PostedCallFromAnotherThreadWakesTheWait)
{
  TPollMessageLoop loop;
  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    loop.Post([&] { ran = true; });
  });
  const uint32_t start = GetTickCount();
  const TWaitOutcome outcome = loop.Wait(nullptr, 0, 5000, true);
  poster.join();
  EXPECT_EQ(outcome.Result, TWaitResult::wrMessage);
  EXPECT_LT(TicksSince(start), 2000u);
  EXPECT_FALSE(ran); // waiting does not dispatch
  EXPECT_TRUE(loop.DispatchOne());
  EXPECT_TRUE(ran);
  EXPECT_FALSE(loop.DispatchOne());
}

TEST(PollMessageLoop, PostedCallDoesNotEndAWaitThatIgnoresMessages)
{
  TPollMessageLoop loop;
  loop.Post([] {});
  const TWaitOutcome outcome = loop.Wait(nullptr, 0, 30, false);
  EXPECT_EQ(outcome.Result, TWaitResult::wrTimeOut);
}

TEST(PollMessageLoop, ReportsTheFirstReadyHandleAndConsumesAutoResetEvents)
{
  TPollMessageLoop loop;
  TEvent first;
  TEvent second;
  second.Set();
  const TWaitHandle handles[] = {first.WaitHandle(), second.WaitHandle()};
  TWaitOutcome outcome = loop.Wait(handles, 2, 1000, true);
  ASSERT_EQ(outcome.Result, TWaitResult::wrHandle);
  EXPECT_EQ(outcome.Index, 1);
  // The signal was consumed: the next wait times out.
  outcome = loop.Wait(handles, 2, 20, true);
  EXPECT_EQ(outcome.Result, TWaitResult::wrTimeOut);
}

TEST(PollMessageLoop, ManualResetEventStaysSignalled)
{
  TPollMessageLoop loop;
  TEvent event(false, true);
  const TWaitHandle handle = event.WaitHandle();
  EXPECT_EQ(loop.Wait(&handle, 1, 0, false).Result, TWaitResult::wrHandle);
  EXPECT_EQ(loop.Wait(&handle, 1, 0, false).Result, TWaitResult::wrHandle);
  event.Reset();
  EXPECT_EQ(loop.Wait(&handle, 1, 0, false).Result, TWaitResult::wrTimeOut);
}

TEST(PollMessageLoop, HonoursTheTimeOut)
{
  TPollMessageLoop loop;
  for (uint32_t timeOut : {0u, 1u, 60u}) {
    const uint32_t start = GetTickCount();
    EXPECT_EQ(loop.Wait(nullptr, 0, timeOut, true).Result, TWaitResult::wrTimeOut);
    const uint32_t elapsed = TicksSince(start);
    EXPECT_GE(elapsed, timeOut);
    EXPECT_LT(elapsed, timeOut + 1000);
  }
}

TEST(CurrentMessageLoop, InstalledLoopReplacesTheDefaultForTheThread)
{
  TMessageLoop& original = CurrentMessageLoop();
  TPollMessageLoop mine;
  SetCurrentMessageLoop(&mine);
  EXPECT_EQ(&CurrentMessageLoop(), &mine);
  TMessageLoop* other = nullptr;
  std::thread([&] { other = &CurrentMessageLoop(); }).join();
  EXPECT_NE(other, &mine);
  SetCurrentMessageLoop(nullptr);
  EXPECT_EQ(&CurrentMessageLoop(), &original);
}

} // namespace
} // namespace vo
