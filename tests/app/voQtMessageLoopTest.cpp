#include "app/voQtMessageLoop.h"

#include "platform/voEvent.h"
#include "platform/voTickCount.h"
#include "platform/voTypes.h"
#include "support/voMessageLoopContract.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vo::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, MessageLoopContract, testing::Types<TQtMessageLoop>);
} // namespace vo::test

namespace vo {
namespace {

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

// A post also queues a Qt call; once the post was dispatched, that call finds nothing.
TEST(QtMessageLoop, QueuedQtCallOfADispatchedPostRunsNothingTwice)
{
  TQtMessageLoop loop;
  int runs = 0;
  loop.Post([&] { ++runs; });
  EXPECT_TRUE(loop.DispatchOne());
  QCoreApplication::processEvents();
  EXPECT_FALSE(loop.DispatchOne());
  EXPECT_EQ(runs, 1);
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
  QMetaObject::invokeMethod(
    qApp, [&] { qtEventRan = true; }, Qt::QueuedConnection);
  const uint32_t start = GetTickCount();
  while (!qtEventRan && TicksSince(start) < 3000)
    ASSERT_EQ(loop.Wait(&handle, 1, 1000, true).Result, TWaitResult::wrHandle);
  EXPECT_TRUE(qtEventRan);
}

} // namespace
} // namespace vo
