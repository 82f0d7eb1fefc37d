/*
 * Checks a message loop through the TMessageLoop interface alone: how Wait, timers, posted calls
 * and handles act together. Each test gets a fresh loop and runs Wait with its last argument true,
 * where timers and posted calls end the wait with wrMessage, or false, where they stay queued
 * until messages are processed. Wait only reports that there is work; the tests then call
 * ProcessMessages or DispatchOne to run it. Upper time bounds are loose so that a busy machine
 * does not fail a test, while lower bounds are exact.
 */
#pragma once

// What every message loop promises the connection layer, as a typed test suite: each
// program instantiates it for its loops with
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, MessageLoopContract, testing::Types<TLoop>);
// (once per program: the suite is defined here).

#include "platform/voEvent.h"
#include "platform/voMessageLoop.h"
#include "platform/voTickCount.h"
#include "platform/voTypes.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vo::test {

// TLoop must be default-constructible and convert to TMessageLoop&, since the tests use nothing
// else of it.
template <typename TLoop>
class MessageLoopContract : public testing::Test {
protected:
  TLoop Loop;
};

TYPED_TEST_SUITE_P(MessageLoopContract);

// The event is never set, so only the timer can end the wait.
TYPED_TEST_P(MessageLoopContract, TimerFiresDuringAWaitThatDispatches)
{
  TMessageLoop& loop = this->Loop;
  int ticks = 0;
  const auto timer = loop.StartTimer(20, [&] { ++ticks; });
  TEvent never;
  const TWaitHandle handle = never.WaitHandle();
  const uint32_t start = GetTickCount();
  // A wrMessage result need not mean the tick has run, hence the loop; the 2000 ms limit stops it
  // if the timer never fires.
  while (ticks == 0 && TicksSince(start) < 2000) {
    ASSERT_EQ(loop.Wait(&handle, 1, 1000, true).Result, TWaitResult::wrMessage);
    loop.ProcessMessages();
  }
  loop.StopTimer(timer);
  // Exactly one tick: a 20 ms timer must not run its callback several times in the pass that ends
  // the loop.
  EXPECT_EQ(ticks, 1);
  EXPECT_LT(TicksSince(start), 1000u);
}

// A wait that ignores messages is used where callbacks must not re-enter the caller, so a due
// timer may neither run nor shorten it.
TYPED_TEST_P(MessageLoopContract, TimerDoesNotFireDuringAWaitThatIgnoresMessages)
{
  TMessageLoop& loop = this->Loop;
  int ticks = 0;
  const auto timer = loop.StartTimer(10, [&] { ++ticks; });
  TEvent never;
  const TWaitHandle handle = never.WaitHandle();
  const uint32_t start = GetTickCount();
  EXPECT_EQ(loop.Wait(&handle, 1, 100, false).Result, TWaitResult::wrTimeOut);
  EXPECT_GE(TicksSince(start), 100u);
  EXPECT_EQ(ticks, 0);
  // The overdue tick runs as soon as messages are processed again.
  loop.ProcessMessages();
  // About ten periods of 10 ms passed during the 100 ms wait, yet one tick is expected: missed
  // periods merge instead of piling up.
  EXPECT_EQ(ticks, 1);
  loop.StopTimer(timer);
}

TYPED_TEST_P(MessageLoopContract, StoppedTimerNeverFires)
{
  TMessageLoop& loop = this->Loop;
  int ticks = 0;
  // Stopped before any wait, the timer must neither run its callback nor wake the loop: the 50 ms
  // wait, ten times its period, has to time out.
  loop.StopTimer(loop.StartTimer(5, [&] { ++ticks; }));
  EXPECT_EQ(loop.Wait(nullptr, 0, 50, true).Result, TWaitResult::wrTimeOut);
  loop.ProcessMessages();
  EXPECT_EQ(ticks, 0);
}

TYPED_TEST_P(MessageLoopContract, PostedCallFromAnotherThreadWakesAWaitThatDispatches)
{
  TMessageLoop& loop = this->Loop;
  // A plain bool is enough, because the posted call runs in ProcessMessages on the test's own
  // thread and not on the poster's.
  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    loop.Post([&] { ran = true; });
  });
  const uint32_t start = GetTickCount();
  const TWaitOutcome outcome = loop.Wait(nullptr, 0, 5000, true);
  poster.join();
  EXPECT_EQ(outcome.Result, TWaitResult::wrMessage);
  // Well under the 5000 ms time-out, so it was the post that ended the wait and not the clock.
  EXPECT_LT(TicksSince(start), 4000u);
  loop.ProcessMessages();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(loop.HasPendingMessages());
}

TYPED_TEST_P(MessageLoopContract, PostedCallIsPendingUntilDispatchedAndDoesNotEndAWaitThatIgnoresMessages)
{
  TMessageLoop& loop = this->Loop;
  int runs = 0;
  loop.Post([&] { ++runs; });
  EXPECT_TRUE(loop.HasPendingMessages());
  EXPECT_EQ(loop.Wait(nullptr, 0, 30, false).Result, TWaitResult::wrTimeOut);
  EXPECT_EQ(runs, 0);
  // DispatchOne returns true when it ran a call and false on an empty queue, so the second one
  // below also proves the call ran just once.
  EXPECT_TRUE(loop.DispatchOne());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(loop.DispatchOne());
}

TYPED_TEST_P(MessageLoopContract, ReportsTheFirstReadyHandleAndConsumesAutoResetEvents)
{
  TMessageLoop& loop = this->Loop;
  // Both wait modes must treat handles alike, so the same steps run with dispatching off and on.
  for (const bool dispatching : {false, true}) {
    TEvent first;
    TEvent second;
    // Only the second event is set, so the reported index must be 1; index 0 would mean the loop
    // reported a handle that was not ready.
    second.Set();
    const TWaitHandle handles[] = {first.WaitHandle(), second.WaitHandle()};
    const TWaitOutcome outcome = loop.Wait(handles, 2, 1000, dispatching);
    ASSERT_EQ(outcome.Result, TWaitResult::wrHandle) << dispatching;
    EXPECT_EQ(outcome.Index, 1);
    // The signal was consumed: the next wait times out.
    EXPECT_EQ(loop.Wait(handles, 2, 20, dispatching).Result, TWaitResult::wrTimeOut) << dispatching;
  }
}

TYPED_TEST_P(MessageLoopContract, ManualResetEventStaysSignalled)
{
  TMessageLoop& loop = this->Loop;
  // Built already signalled and manual-reset: two waits in a row succeed without a Set, and only
  // Reset ends that. A time-out of 0 just looks at the state.
  TEvent event(false, true);
  const TWaitHandle handle = event.WaitHandle();
  EXPECT_EQ(loop.Wait(&handle, 1, 0, false).Result, TWaitResult::wrHandle);
  EXPECT_EQ(loop.Wait(&handle, 1, 0, true).Result, TWaitResult::wrHandle);
  event.Reset();
  EXPECT_EQ(loop.Wait(&handle, 1, 0, false).Result, TWaitResult::wrTimeOut);
}

TYPED_TEST_P(MessageLoopContract, SocketThatBecomesReadableDuringTheWaitIsReportedWithItsEvents)
{
  TMessageLoop& loop = this->Loop;
  for (const bool dispatching : {false, true}) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The delay lets the wait begin before the byte arrives, so this covers waking up and not just
    // finding data already there.
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(::write(pair[1], "x", 1), 1);
    });
    const TWaitHandle handle{pair[0], kPollIn, false};
    const TWaitOutcome outcome = loop.Wait(&handle, 1, 5000, dispatching);
    writer.join();
    EXPECT_EQ(outcome.Result, TWaitResult::wrHandle) << dispatching;
    EXPECT_EQ(outcome.Index, 0);
    EXPECT_TRUE(outcome.ReadyEvents & kPollIn);
    ::close(pair[0]);
    ::close(pair[1]);
  }
}

TYPED_TEST_P(MessageLoopContract, WritableSocketIsReported)
{
  TMessageLoop& loop = this->Loop;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A new socket pair has an empty send buffer, so it is writable from the start and the wait
  // should return at once.
  const TWaitHandle handle{pair[0], kPollOut, false};
  const TWaitOutcome outcome = loop.Wait(&handle, 1, 1000, true);
  EXPECT_EQ(outcome.Result, TWaitResult::wrHandle);
  EXPECT_TRUE(outcome.ReadyEvents & kPollOut);
  ::close(pair[0]);
  ::close(pair[1]);
}

TYPED_TEST_P(MessageLoopContract, HonoursTheTimeOut)
{
  TMessageLoop& loop = this->Loop;
  TEvent never;
  const TWaitHandle handle = never.WaitHandle();
  // 0 must return without blocking and 1 must not be rounded down to nothing; 60 is a plain wait.
  for (const bool dispatching : {false, true})
    for (const uint32_t timeOut : {0u, 1u, 60u}) {
      const uint32_t start = GetTickCount();
      EXPECT_EQ(loop.Wait(&handle, 1, timeOut, dispatching).Result, TWaitResult::wrTimeOut)
        << timeOut << " " << dispatching;
      EXPECT_GE(TicksSince(start), timeOut);
      EXPECT_LT(TicksSince(start), timeOut + 2000);
    }
}

// Every TYPED_TEST_P above has to be named here; GoogleTest checks the list against the tests
// defined and complains about one left out.
REGISTER_TYPED_TEST_SUITE_P(MessageLoopContract, TimerFiresDuringAWaitThatDispatches,
                            TimerDoesNotFireDuringAWaitThatIgnoresMessages, StoppedTimerNeverFires,
                            PostedCallFromAnotherThreadWakesAWaitThatDispatches,
                            PostedCallIsPendingUntilDispatchedAndDoesNotEndAWaitThatIgnoresMessages,
                            ReportsTheFirstReadyHandleAndConsumesAutoResetEvents, ManualResetEventStaysSignalled,
                            SocketThatBecomesReadableDuringTheWaitIsReportedWithItsEvents, WritableSocketIsReported,
                            HonoursTheTimeOut);

} // namespace vo::test
