#include "app/voTransferQueue.h"
#include "voMainFormTestUtils.h"
#include "voPyFtpdVariant.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Slow enough that a file lasts a second or more on loopback.
constexpr int32_t kLimit = 256 * 1024;
constexpr qint64 kBoundMs = 30000;

class TransferQueue : public testing::Test {
protected:
  void SetUp() override
  {
    auto server = std::make_unique<TPyFtpdVariantServer>();
    server->SetDownloadLimit(kLimit);
    std::string error;
    ASSERT_TRUE(S.StartWith(std::move(server), TFtpServerTls::stNone, error)) << error;
    fs::create_directory(S.RemotePath("tree"));
    TvoQueueLogin login;
    login.Server = S.FServer->Host();
    login.Port = S.FServer->Port();
    login.User = S.User;
    login.Password = S.Password;
    Queue.SetLogin(login);
    QObject::connect(&Queue, &TvoTransferQueue::Changed, [this] {
      int running = 0;
      for (const TvoQueueRow& row : Queue.Rows())
        running += row.Item.State == TvoSyncItemState::isRunning ? 1 : 0;
      MostRunning = std::max(MostRunning, running);
      if (OnChange)
        OnChange();
    });
    QObject::connect(&Queue, &TvoTransferQueue::Problem, [this](const QString& AText) { Problems << AText; });
  }

  void Serve(const std::string& AName, size_t ASize, unsigned ASeed)
  {
    WriteWholeFile(S.RemotePath("tree/" + AName), RandomBytes(ASize, ASeed));
  }
  std::string Target() const { return S.LocalPath("tree"); }

  // Lets the queue's events arrive until it is idle; false when that takes too long.
  bool WaitUntilIdle()
  {
    QElapsedTimer clock;
    clock.start();
    while (Queue.Busy() && clock.elapsed() < kBoundMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The last events were posted before the queue went idle.
    QCoreApplication::processEvents();
    return !Queue.Busy();
  }

  const TvoQueueRow* Row(const std::string& ARelative) const
  {
    for (const TvoQueueRow& row : Queue.Rows())
      if (row.Item.Relative == ARelative)
        return &row;
    return nullptr;
  }

  TMainFormSession S;
  TvoTransferQueue Queue;
  std::function<void()> OnChange;
  int MostRunning = 0;
  QStringList Problems;
};

TEST_F(TransferQueue, TwoConnectionsMoveTwoFilesAtOnceAndEachArrivesWhole)
{
  Serve("a.bin", 1000000, 1);
  Serve("b.bin", 1000000, 2);
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", Target());
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(MostRunning, 2);
  for (const char* name : {"a.bin", "b.bin"}) {
    const TvoQueueRow* row = Row(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->Item.State, TvoSyncItemState::isDone) << name << ": " << row->Item.ErrorText;
    EXPECT_EQ(ReadWholeFile(Target() + "/" + name), ReadWholeFile(S.RemotePath(std::string("tree/") + name)));
  }
  EXPECT_TRUE(Problems.isEmpty()) << Problems.join(QLatin1Char('\n')).toStdString();
}

TEST_F(TransferQueue, AFailedFileKeepsItsErrorAndARetryBringsIt)
{
  // One connection: b waits behind the slow a, and goes from the server meanwhile.
  Queue.SetConnections(1);
  Serve("a.bin", 1000000, 3);
  Serve("b.bin", 1000, 4);
  const std::string content = ReadWholeFile(S.RemotePath("tree/b.bin"));
  OnChange = [&] {
    const TvoQueueRow* a = Row("a.bin");
    if (a && a->Item.State == TvoSyncItemState::isRunning && fs::exists(S.RemotePath("tree/b.bin")))
      fs::remove(S.RemotePath("tree/b.bin"));
  };
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", Target());
  ASSERT_TRUE(WaitUntilIdle());
  OnChange = nullptr;
  ASSERT_NE(Row("b.bin"), nullptr);
  EXPECT_EQ(Row("a.bin")->Item.State, TvoSyncItemState::isDone);
  EXPECT_EQ(Row("b.bin")->Item.State, TvoSyncItemState::isFailed);
  EXPECT_FALSE(Row("b.bin")->Item.ErrorText.empty());
  EXPECT_FALSE(fs::exists(Target() + "/b.bin"));
  const uint64_t job = Row("b.bin")->Job;
  const uint64_t id = Row("b.bin")->Item.Id;

  // Removing the finished rows keeps the failed one.
  Queue.RemoveFinished();
  EXPECT_EQ(Row("a.bin"), nullptr);
  ASSERT_NE(Row("b.bin"), nullptr);

  WriteWholeFile(S.RemotePath("tree/b.bin"), content);
  EXPECT_FALSE(Queue.Retry(job, id + 1000));
  ASSERT_TRUE(Queue.Retry(job, id));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Row("b.bin")->Item.State, TvoSyncItemState::isDone) << Row("b.bin")->Item.ErrorText;
  EXPECT_EQ(ReadWholeFile(Target() + "/b.bin"), content);
  // Nothing failed is left: a second retry has nothing to queue.
  EXPECT_FALSE(Queue.Retry(job, id));
}

TEST_F(TransferQueue, CancelEndsARunningFileAndLeavesNoPartOfIt)
{
  Queue.SetConnections(1);
  Serve("big.bin", 2000000, 5);
  Serve("small.bin", 1000, 6);
  OnChange = [&] {
    const TvoQueueRow* big = Row("big.bin");
    if (big && big->Item.State == TvoSyncItemState::isRunning && big->Item.Done > 0)
      Queue.Cancel(big->Job, big->Item.Id);
  };
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", Target());
  ASSERT_TRUE(WaitUntilIdle());
  OnChange = nullptr;
  ASSERT_NE(Row("big.bin"), nullptr);
  EXPECT_EQ(Row("big.bin")->Item.State, TvoSyncItemState::isSkipped);
  EXPECT_EQ(Row("big.bin")->Item.SkipReason, TvoSyncSkipReason::srCancelled);
  EXPECT_FALSE(fs::exists(Target() + "/big.bin"));
  // The other file still goes.
  EXPECT_EQ(Row("small.bin")->Item.State, TvoSyncItemState::isDone);
  EXPECT_EQ(ReadWholeFile(Target() + "/small.bin"), ReadWholeFile(S.RemotePath("tree/small.bin")));
}

TEST_F(TransferQueue, StopInTheMiddleEndsEveryConnectionAndThreadAtOnce)
{
  Serve("a.bin", 4000000, 7);
  Serve("b.bin", 4000000, 8);
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", Target());
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", S.LocalPath("again"));
  QElapsedTimer clock;
  clock.start();
  while (MostRunning < 1 && clock.elapsed() < kBoundMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_GE(MostRunning, 1);
  clock.restart();
  Queue.Stop();
  // A file of 4 MB at this speed would last many seconds more.
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_FALSE(Queue.Busy());
  EXPECT_FALSE(fs::exists(Target() + "/a.bin"));
  EXPECT_FALSE(fs::exists(S.LocalPath("again")));
}

} // namespace
} // namespace vo::test
