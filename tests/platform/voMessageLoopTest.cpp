/*
 * Runs the shared message loop contract against TPollMessageLoop, then checks that Wait leaves
 * queued work to its caller and that the current loop is kept per thread.
 */
#include "platform/voMessageLoop.h"

#include "platform/voEvent.h"
#include "platform/voTickCount.h"
#include "support/voMessageLoopContract.h"

#include <gtest/gtest.h>

#include <thread>

namespace vo::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Poll, MessageLoopContract, testing::Types<TPollMessageLoop>);
} // namespace vo::test

namespace vo {
namespace {

TEST(PollMessageLoop, WaitThatDispatchesLeavesTheRunningToTheCaller)
{
  TPollMessageLoop loop;
  bool ran = false;
  loop.Post([&] { ran = true; });
  // The posted callback ends the wait but stays queued until DispatchOne runs it.
  EXPECT_EQ(loop.Wait(nullptr, 0, 1000, true).Result, TWaitResult::wrMessage);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(loop.DispatchOne());
  EXPECT_TRUE(ran);
}

TEST(CurrentMessageLoop, InstalledLoopReplacesTheDefaultForTheThread)
{
  TMessageLoop& original = CurrentMessageLoop();
  TPollMessageLoop mine;
  SetCurrentMessageLoop(&mine);
  EXPECT_EQ(&CurrentMessageLoop(), &mine);
  TMessageLoop* other = nullptr;
  // Joining first guarantees that other is written before it is compared.
  std::thread([&] { other = &CurrentMessageLoop(); }).join();
  EXPECT_NE(other, &mine);
  SetCurrentMessageLoop(nullptr);
  EXPECT_EQ(&CurrentMessageLoop(), &original);
}

} // namespace
} // namespace vo
