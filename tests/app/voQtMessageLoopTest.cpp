#include "app/voQtMessageLoop.h"

#include "platform/voEvent.h"
#include "platform/voTickCount.h"
#include "platform/voTypes.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vo {
namespace {

TEST(QtMessageLoop, TimerFiresDuringAWaitThatDispatches)
{
  TQtMessageLoop loop;
  int ticks = 0;
  const auto timer = loop.StartTimer(20, [&] { ++ticks; });
  TEvent never;
  const TWaitHandle handle = never.WaitHandle();
  const TWaitOutcome outcome = loop.Wait(&handle, 1, 5000, true);
  loop.StopTimer(timer);
  EXPECT_EQ(outcome.Result, TWaitResult::wrMessage);
  EXPECT_EQ(ticks, 1);
}

TEST(QtMessageLoop, TimerDoesNotFireDuringAWaitThatIgnoresMessages)
{
  TQtMessageLoop loop;
  int ticks = 0;
  const auto timer = loop.StartTimer(10, [&] { ++ticks; });
  TEvent never;
  const TWaitHandle handle = never.WaitHandle();
  const uint32_t start = GetTickCount();
  EXPECT_EQ(loop.Wait(&handle, 1, 100, false).Result, TWaitResult::wrTimeOut);
  EXPECT_GE(TicksSince(start), 100u);
  EXPECT_EQ(ticks, 0);
  // The overdue tick runs as soon as the events are processed again.
  loop.ProcessMessages();
  EXPECT_EQ(ticks, 1);
  loop.StopTimer(timer);
}

TEST(QtMessageLoop, TimerStoppedInsideItsOwnCallbackNeverFiresAgain)
{
  TQtMessageLoop loop;
  int ticks = 0;
  TMessageLoop::TTimerId timer = 0;
  timer = loop.StartTimer(5, [&] {
    ++ticks;
    loop.StopTimer(timer);
  });
  EXPECT_EQ(loop.Wait(nullptr, 0, 2000, true).Result, TWaitResult::wrMessage);
  EXPECT_EQ(loop.Wait(nullptr, 0, 60, true).Result, TWaitResult::wrTimeOut);
  EXPECT_EQ(ticks, 1);
}

TEST(QtMessageLoop, PostedCallFromAnotherThreadWakesAWaitThatDispatches)
{
  TQtMessageLoop loop;
  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    loop.Post([&] { ran = true; });
  });
  const uint32_t start = GetTickCount();
  const TWaitOutcome outcome = loop.Wait(nullptr, 0, 5000, true);
  poster.join();
  EXPECT_EQ(outcome.Result, TWaitResult::wrMessage);
  EXPECT_LT(TicksSince(start), 4000u);
  loop.ProcessMessages();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(loop.HasPendingMessages());
}

TEST(QtMessageLoop, PostedCallIsPendingUntilDispatchedAndDoesNotEndAWaitThatIgnoresMessages)
{
  TQtMessageLoop loop;
  int runs = 0;
  loop.Post([&] { ++runs; });
  EXPECT_TRUE(loop.HasPendingMessages());
  EXPECT_EQ(loop.Wait(nullptr, 0, 30, false).Result, TWaitResult::wrTimeOut);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(loop.DispatchOne());
  EXPECT_EQ(runs, 1);
  // The queued Qt call that came with the post finds nothing left to run.
  QCoreApplication::processEvents();
  EXPECT_FALSE(loop.DispatchOne());
  EXPECT_EQ(runs, 1);
}

TEST(QtMessageLoop, ReportsTheFirstReadyHandleAndConsumesAutoResetEvents)
{
  TQtMessageLoop loop;
  for (const bool dispatching : {false, true}) {
    TEvent first;
    TEvent second;
    second.Set();
    const TWaitHandle handles[] = {first.WaitHandle(), second.WaitHandle()};
    TWaitOutcome outcome = loop.Wait(handles, 2, 1000, dispatching);
    ASSERT_EQ(outcome.Result, TWaitResult::wrHandle) << dispatching;
    EXPECT_EQ(outcome.Index, 1);
    EXPECT_EQ(loop.Wait(handles, 2, 20, dispatching).Result, TWaitResult::wrTimeOut) << dispatching;
  }
}

TEST(QtMessageLoop, SocketThatBecomesReadableDuringTheWaitIsReportedWithItsEvents)
{
  TQtMessageLoop loop;
  for (const bool dispatching : {false, true}) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ASSERT_EQ(::write(pair[1], "x", 1), 1);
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

TEST(QtMessageLoop, WritableSocketIsReported)
{
  TQtMessageLoop loop;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const TWaitHandle handle{pair[0], kPollOut, false};
  const TWaitOutcome outcome = loop.Wait(&handle, 1, 1000, true);
  EXPECT_EQ(outcome.Result, TWaitResult::wrHandle);
  EXPECT_TRUE(outcome.ReadyEvents & kPollOut);
  ::close(pair[0]);
  ::close(pair[1]);
}

// The window stays alive during a network wait: Qt's own events (here a Qt timer) run,
// and the wait goes on until its handle is ready.
TEST(QtMessageLoop, WaitThatDispatchesRunsTheApplicationsEventsAndGoesOn)
{
  TQtMessageLoop loop;
  TEvent ready;
  bool qtTimerRan = false;
  QTimer::singleShot(20, [&] {
    qtTimerRan = true;
    ready.Set();
  });
  const TWaitHandle handle = ready.WaitHandle();
  const TWaitOutcome outcome = loop.Wait(&handle, 1, 5000, true);
  EXPECT_TRUE(qtTimerRan);
  EXPECT_EQ(outcome.Result, TWaitResult::wrHandle);
}

// A fast transfer finds its socket ready at every wait; clicks and repaints must still
// get through (the Abort button depends on it).
TEST(QtMessageLoop, HandleThatIsAlwaysReadyDoesNotStarveTheApplicationsEvents)
{
  TQtMessageLoop loop;
  TEvent alwaysReady(false, true);
  const TWaitHandle handle = alwaysReady.WaitHandle();
  bool qtEventRan = false;
  QMetaObject::invokeMethod(qApp, [&] { qtEventRan = true; }, Qt::QueuedConnection);
  const uint32_t start = GetTickCount();
  while (!qtEventRan && TicksSince(start) < 3000)
    ASSERT_EQ(loop.Wait(&handle, 1, 1000, true).Result, TWaitResult::wrHandle);
  EXPECT_TRUE(qtEventRan);
}

TEST(QtMessageLoop, HonoursTheTimeOut)
{
  TQtMessageLoop loop;
  TEvent never;
  const TWaitHandle handle = never.WaitHandle();
  for (const bool dispatching : {false, true})
    for (const uint32_t timeOut : {0u, 1u, 60u}) {
      const uint32_t start = GetTickCount();
      EXPECT_EQ(loop.Wait(&handle, 1, timeOut, dispatching).Result, TWaitResult::wrTimeOut)
        << timeOut << " " << dispatching;
      EXPECT_GE(TicksSince(start), timeOut);
      EXPECT_LT(TicksSince(start), timeOut + 2000);
    }
}

} // namespace
} // namespace vo
