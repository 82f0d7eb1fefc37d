/*
 * Runs the transfer queue against a real FTP server with limited download speed, first by itself
 * and then through the main window. The TransferQueue fixture gives a queue the server's login and
 * counts from its Changed signal how many files run at once; a hook called from the same signal
 * lets a test step in while a file is moving. Tests drive the Qt event loop until the queue is
 * idle, then compare files and rows. QueueWindow reuses the server and session but works with the
 * window's own queue, and the last test repeats a download over TLS with a session of its own.
 */
#include "app/voTransferQueue.h"
#include "app/voLocalPane.h"
#include "app/voQueueView.h"
#include "ftp/voFtp.h"
#include "support/voRequireTool.h"
#include "voMainFormTestUtils.h"
#include "voPyFtpdVariant.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Slow enough that a file lasts a second or more on loopback.
constexpr int32_t kLimit = 256 * 1024;
// Bounds the waiting loops, so that a queue that gets stuck fails the test instead of hanging it.
constexpr qint64 kBoundMs = 30000;

class TransferQueue : public testing::Test {
protected:
  void SetUp() override
  {
    // The limit has to be set before StartWith, which takes ownership of the server and starts it.
    auto server = std::make_unique<TPyFtpdVariantServer>();
    server->SetDownloadLimit(kLimit);
    std::string error;
    ASSERT_TRUE(S.StartWith(std::move(server), TFtpServerTls::stNone, error)) << error;
    // Serve writes into this folder and does not create it.
    fs::create_directory(S.RemotePath("tree"));
    TvoQueueLogin login;
    login.Server = S.FServer->Host();
    login.Port = S.FServer->Port();
    login.User = S.User;
    login.Password = S.Password;
    Queue.SetLogin(login);
    // Counts the running rows afresh on each signal and keeps the highest count, so a short
    // overlap is not missed by a test that looks only at the end. MostRunning is updated before
    // OnChange is called, which lets a hook rely on it.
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

  // Puts a file of ASize bytes into the served folder. Files with different seeds have different
  // content, so mixed-up transfers would show when they are compared.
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
    // The queue reports through the event loop of this thread, so waiting without processing
    // events would never see it finish.
    while (Queue.Busy() && clock.elapsed() < kBoundMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The last events were posted before the queue went idle.
    QCoreApplication::processEvents();
    return !Queue.Busy();
  }

  // Finds the first row with this path relative to its queued folder, such as "a.bin"; when the
  // same folder is queued twice, later rows are not reached. Tests look a row up again after each
  // step and keep no pointer, because the rows change while the queue runs.
  const TvoQueueRow* Row(const std::string& ARelative) const
  {
    for (const TvoQueueRow& row : Queue.Rows())
      if (row.Item.Relative == ARelative)
        return &row;
    return nullptr;
  }

  // Declared before Queue and so destroyed after it: the queue ends while the server and the test
  // folders still exist.
  TMainFormSession S;
  TvoTransferQueue Queue;
  // Called on each Changed signal, from inside the emit. It can therefore run many times in one
  // test, also as a result of what it does itself, and must cope with that.
  std::function<void()> OnChange;
  int MostRunning = 0;
  QStringList Problems;
};

TEST_F(TransferQueue, TwoConnectionsMoveTwoFilesAtOnceAndEachArrivesWhole)
{
  // Each file is about 3.8 times kLimit, which leaves ample time for the two transfers to overlap.
  Serve("a.bin", 1000000, 1);
  Serve("b.bin", 1000000, 2);
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", Target());
  ASSERT_TRUE(WaitUntilIdle());
  // Checks both bounds: fewer would mean one after the other, more would exceed the queue's
  // default number of connections.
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
  // Kept before the hook deletes the file, so that the same bytes can be put back for the retry.
  const std::string content = ReadWholeFile(S.RemotePath("tree/b.bin"));
  // Deletes b.bin once a.bin is seen running. By then the folder has been listed and b.bin has its
  // row, so the loss hits the transfer and not the listing. The exists() check makes repeated
  // signals harmless.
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
  // A failed download must not leave an empty or partial local file behind.
  EXPECT_FALSE(fs::exists(Target() + "/b.bin"));
  // Retry needs both numbers. They are copied out because the rows change in the steps that
  // follow.
  const uint64_t job = Row("b.bin")->Job;
  const uint64_t id = Row("b.bin")->Item.Id;

  // Removing the finished rows keeps the failed one.
  Queue.RemoveFinished();
  EXPECT_EQ(Row("a.bin"), nullptr);
  ASSERT_NE(Row("b.bin"), nullptr);

  WriteWholeFile(S.RemotePath("tree/b.bin"), content);
  // An id that belongs to no row of the job is refused and queues nothing.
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
  // Waits for Done to pass 0, so that part of the file has arrived and the cancel really has
  // something to clean up. Later signals may cancel again until the row stops running.
  OnChange = [&] {
    const TvoQueueRow* big = Row("big.bin");
    if (big && big->Item.State == TvoSyncItemState::isRunning && big->Item.Done > 0)
      Queue.Cancel(big->Job, big->Item.Id);
  };
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", Target());
  ASSERT_TRUE(WaitUntilIdle());
  OnChange = nullptr;
  ASSERT_NE(Row("big.bin"), nullptr);
  // A cancelled file counts as skipped with its own reason, not as failed.
  EXPECT_EQ(Row("big.bin")->Item.State, TvoSyncItemState::isSkipped);
  EXPECT_EQ(Row("big.bin")->Item.SkipReason, TvoSyncSkipReason::srCancelled);
  EXPECT_FALSE(fs::exists(Target() + "/big.bin"));
  // The other file still goes.
  EXPECT_EQ(Row("small.bin")->Item.State, TvoSyncItemState::isDone);
  EXPECT_EQ(ReadWholeFile(Target() + "/small.bin"), ReadWholeFile(S.RemotePath("tree/small.bin")));
}

TEST_F(TransferQueue, CancelAllEndsTheRunningFolderAndDropsTheOnesWaiting)
{
  Serve("a.bin", 2000000, 9);
  Serve("b.bin", 2000000, 10);
  // CancelAll can itself cause Changed and so re-enter the hook. The flag is set before the call,
  // which keeps it to a single one.
  bool cancelled = false;
  OnChange = [&] {
    if (!cancelled && MostRunning > 0) {
      cancelled = true;
      Queue.CancelAll();
    }
  };
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", Target());
  // The same remote folder with another local target, so its effect can be told apart from that of
  // the first.
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", S.LocalPath("again"));
  ASSERT_TRUE(WaitUntilIdle());
  ASSERT_TRUE(cancelled);
  // Only the two files of the first folder have rows. The second folder was dropped before it was
  // listed, so it has no rows to mark as cancelled.
  ASSERT_EQ(Queue.Rows().size(), 2u);
  for (const TvoQueueRow& row : Queue.Rows()) {
    EXPECT_EQ(row.Item.State, TvoSyncItemState::isSkipped) << row.Item.Relative;
    EXPECT_EQ(row.Item.SkipReason, TvoSyncSkipReason::srCancelled) << row.Item.Relative;
    EXPECT_FALSE(fs::exists(row.Item.LocalPath)) << row.Item.LocalPath;
  }
  // The second folder never started.
  EXPECT_FALSE(fs::exists(S.LocalPath("again")));
}

TEST_F(TransferQueue, StopInTheMiddleEndsEveryConnectionAndThreadAtOnce)
{
  Serve("a.bin", 4000000, 7);
  Serve("b.bin", 4000000, 8);
  // The first folder is running and the second still waiting when Stop comes, so both cases are
  // covered by one call.
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", Target());
  Queue.AddFolder(TvoSyncDirection::sdDownload, "/tree", S.LocalPath("again"));
  QElapsedTimer clock;
  clock.start();
  // Stops pumping as soon as one file runs, so the queue is in mid-transfer for the next step.
  while (MostRunning < 1 && clock.elapsed() < kBoundMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_GE(MostRunning, 1);
  // Starts the clock again so that only Stop is measured, not the wait for the first transfer.
  clock.restart();
  Queue.Stop();
  // A file of 4 MB at this speed would last many seconds more.
  EXPECT_LT(clock.elapsed(), 10000);
  // No events are processed between Stop and this check: Stop itself must wait until everything
  // has ended.
  EXPECT_FALSE(Queue.Busy());
  EXPECT_FALSE(fs::exists(Target() + "/a.bin"));
  EXPECT_FALSE(fs::exists(S.LocalPath("again")));
}

// The window with a slow server: folders go into the queue from the panes.
class QueueWindow : public TransferQueue {
protected:
  // Starts the server as the base fixture does, then logs the window in. The base fixture's own
  // queue exists here too but gets no work.
  void SetUp() override
  {
    TransferQueue::SetUp();
    // Fixes the number of connections that the test with two files at once relies on.
    S.Form->SetQueueConnections(TvoTransferQueue::kDefaultConnections);
    S.FillLogin(false);
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // Folders go into the folder shown in the local pane, so with the local root shown the remote
    // tree arrives at Target().
    ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(S.LocalPath(""))));
  }

  // The queue to use in these tests. MostRunning, Problems and OnChange follow the fixture's Queue
  // and not this one, so a test that needs them connects to Changed itself.
  TvoTransferQueue& WindowQueue() const { return S.Form->TransferQueue(); }

  // Starts the download of the remote folder "tree" from the server list.
  void DownloadTree()
  {
    // Reads the list again, so that folders created on the server after the login, such as /other,
    // can be selected later.
    S.Form->RefreshList();
    ASSERT_TRUE(S.Select(QStringLiteral("/tree")));
    S.Form->btnDownload->click();
    EXPECT_EQ(S.Form->lblStatus->text(), QStringLiteral("Queued the download of the folder tree."));
  }

  QStringList Column(int AColumn) const
  {
    // Brings the view up to date first, so the texts do not depend on when it last refreshed
    // itself.
    S.Form->QueueView->Refresh();
    QStringList texts;
    const QTreeWidget& list = *S.Form->QueueView->List;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      texts << list.topLevelItem(i)->text(AColumn);
    return texts;
  }
};

TEST_F(QueueWindow, AQueuedFolderArrivesWhileTheUserBrowsesOnTheMainConnection)
{
  Serve("a.bin", 600000, 11);
  Serve("b.bin", 600000, 12);
  fs::create_directory(S.RemotePath("other"));
  WriteWholeFile(S.RemotePath("other/note.txt"), "note\n");
  DownloadTree();
  // Busy is checked before and after the browsing. Together the two checks show that the folder
  // was opened during the transfer and not after it. At 600000 bytes each file is about 2.3 times
  // kLimit, which leaves time for that.
  ASSERT_TRUE(WindowQueue().Busy());
  // The window's own session is free meanwhile.
  ASSERT_TRUE(S.Select(QStringLiteral("/other")));
  S.Form->btnOpenDir->click();
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("note.txt"))) << S.Entries().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(WindowQueue().Busy()) << "the queue ended before the browsing";

  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Column(TvoQueueView::qcState), QStringList({QStringLiteral("Done"), QStringLiteral("Done")}));
  EXPECT_EQ(Column(TvoQueueView::qcDirection), QStringList({QStringLiteral("Download"), QStringLiteral("Download")}));
  EXPECT_EQ(Column(TvoQueueView::qcRemote),
            QStringList({QStringLiteral("/tree/a.bin"), QStringLiteral("/tree/b.bin")}));
  EXPECT_EQ(Column(TvoQueueView::qcLocal).value(1), QString::fromStdString(Target() + "/b.bin"));
  EXPECT_EQ(Column(TvoQueueView::qcProgress), QStringList({QStringLiteral("100%"), QStringLiteral("100%")}));
  for (const char* name : {"a.bin", "b.bin"})
    EXPECT_EQ(ReadWholeFile(Target() + "/" + name), ReadWholeFile(S.RemotePath(std::string("tree/") + name)));

  // Finished lines go on request.
  S.Form->QueueView->btnRemoveFinished->click();
  // Reads the column again, as the click must have emptied the queue's rows and with them the
  // view.
  EXPECT_TRUE(Column(TvoQueueView::qcState).isEmpty());
}

TEST_F(QueueWindow, AFailedFileShowsItsErrorAndRetryFromTheViewBringsIt)
{
  // With one connection b.bin has to wait for a.bin, which gives the hook below time to delete it.
  WindowQueue().SetConnections(1);
  Serve("a.bin", 1000000, 13);
  Serve("b.bin", 1000, 14);
  const std::string content = ReadWholeFile(S.RemotePath("tree/b.bin"));
  QObject::connect(&WindowQueue(), &TvoTransferQueue::Changed, [&] {
    for (const TvoQueueRow& row : WindowQueue().Rows())
      if (row.Item.Relative == "a.bin" && row.Item.State == TvoSyncItemState::isRunning &&
          fs::exists(S.RemotePath("tree/b.bin")))
        fs::remove(S.RemotePath("tree/b.bin"));
  });
  DownloadTree();
  ASSERT_TRUE(S.WaitForQueue());
  const QStringList states = Column(TvoQueueView::qcState);
  ASSERT_EQ(states.size(), 2);
  EXPECT_EQ(states[0], QStringLiteral("Done"));
  EXPECT_TRUE(states[1].startsWith(QStringLiteral("Failed: "))) << states[1].toStdString();
  // Something must follow the prefix, so the line shows the reason and not just the failure.
  EXPECT_GT(states[1].size(), QStringLiteral("Failed: ").size());

  WriteWholeFile(S.RemotePath("tree/b.bin"), content);
  // Retry works on the selected lines; the second one is b.bin, as the states above show.
  S.Form->QueueView->List->topLevelItem(1)->setSelected(true);
  S.Form->QueueView->btnRetry->click();
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(Column(TvoQueueView::qcState).value(1), QStringLiteral("Done"));
  EXPECT_EQ(ReadWholeFile(Target() + "/b.bin"), content);
}

TEST_F(QueueWindow, AnUploadedFolderLeavesItsLinksBehindAndTheLogSaysSo)
{
  fs::create_directory(S.LocalPath("up"));
  WriteWholeFile(S.LocalPath("up/kept.txt"), "kept\n");
  // The link points to a file that is uploaded anyway, so leaving it behind has to do with its
  // being a link and not with a missing target.
  fs::create_symlink(S.LocalPath("up/kept.txt"), S.LocalPath("up/link.txt"));
  S.Form->UploadFiles({QString::fromStdString(S.LocalPath("up"))});
  EXPECT_EQ(S.Form->lblStatus->text(), QStringLiteral("Queued the upload of the folder up."));
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up/kept.txt")), "kept\n");
  // symlink_status does not follow links, so even a broken link on the server would count as
  // existing and fail this check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(S.RemotePath("up/link.txt"))));
  EXPECT_FALSE(S.LogLines().filter(QStringLiteral("Skipped the link link.txt")).isEmpty())
    << S.LogLines().join(QLatin1Char('\n')).toStdString();
  // One row only: the skipped link gets a line in the log but none in the queue.
  EXPECT_EQ(Column(TvoQueueView::qcDirection), QStringList({QStringLiteral("Upload")}));
}

TEST_F(QueueWindow, SingleFilesGoThroughTheQueueBothWaysWhileTheUserBrowses)
{
  Serve("a.bin", 600000, 31);
  Serve("b.bin", 600000, 32);
  S.Form->RefreshList();
  ASSERT_TRUE(S.Select(QStringLiteral("/tree")));
  S.Form->btnOpenDir->click();
  ASSERT_TRUE(S.Select(QStringLiteral("a.bin")));
  // The chosen name equals the remote one, which sends the file through the queue. With another
  // name the window transfers it itself, as the next test shows.
  S.Dialogs.SaveNames.push_back(QString::fromStdString(S.LocalPath("a.bin")));
  S.Form->btnDownload->click();
  EXPECT_EQ(S.Form->lblStatus->text(), QStringLiteral("Queued the download of a.bin."));
  ASSERT_TRUE(WindowQueue().Busy());
  // The window's own session is free meanwhile.
  S.Form->btnGoUp->click();
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("/tree"))) << S.Entries().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(WindowQueue().Busy()) << "the queue ended before the browsing";
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(ReadWholeFile(S.LocalPath("a.bin")), ReadWholeFile(S.RemotePath("tree/a.bin")));
  EXPECT_EQ(Column(TvoQueueView::qcRemote), QStringList({QStringLiteral("/tree/a.bin")}));
  EXPECT_EQ(Column(TvoQueueView::qcLocal), QStringList({QString::fromStdString(S.LocalPath("a.bin"))}));

  WriteWholeFile(S.LocalPath("up.txt"), "up\n");
  S.Dialogs.OpenNames.push_back(QString::fromStdString(S.LocalPath("up.txt")));
  // The window went up to the root before, so the file arrives there and not in /tree.
  S.Form->btnUpload->click();
  EXPECT_EQ(S.Form->lblStatus->text(), QStringLiteral("Queued the upload of up.txt."));
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up.txt")), "up\n");
  // Nothing here asks for a new list; the window has read it again by itself.
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("up.txt"))) << "the list is read again once the queue is idle";
  EXPECT_EQ(Column(TvoQueueView::qcDirection).value(1), QStringLiteral("Upload"));

  // Two files chosen at once are two items, each on a connection of its own.
  int mostRunning = 0;
  // The fixture's counter does not follow the window's queue, so the highest number of running
  // files is counted here. Rows finished earlier are still listed but do not count as running.
  QObject::connect(&WindowQueue(), &TvoTransferQueue::Changed, [&] {
    int running = 0;
    for (const TvoQueueRow& row : WindowQueue().Rows())
      running += row.Item.State == TvoSyncItemState::isRunning ? 1 : 0;
    mostRunning = std::max(mostRunning, running);
  });
  fs::create_directory(S.LocalPath("both"));
  // The pane's folder is the target of the download that follows, and a new one keeps it apart
  // from the a.bin already fetched.
  ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(S.LocalPath("both"))));
  ASSERT_TRUE(S.Select(QStringLiteral("/tree")));
  S.Form->btnOpenDir->click();
  // Emits the pane's signal directly in place of a user's gesture. The names are relative to the
  // server folder that is open, here /tree.
  emit S.Form->LocalPane->DownloadRequested({QStringLiteral("a.bin"), QStringLiteral("b.bin")});
  EXPECT_EQ(S.Form->lblStatus->text(), QStringLiteral("Queued the download of 2 files."));
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(mostRunning, 2);
  for (const char* name : {"a.bin", "b.bin"})
    EXPECT_EQ(ReadWholeFile(S.LocalPath(std::string("both/") + name)),
              ReadWholeFile(S.RemotePath(std::string("tree/") + name)));
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(S.Dialogs.Messages.isEmpty()) << "the queue's lines say how each file went";
}

TEST_F(QueueWindow, AFileSavedUnderANameOfTheUsersChoosingIsTheWindowsOwnTransfer)
{
  Serve("a.bin", 50000, 33);
  S.Form->RefreshList();
  ASSERT_TRUE(S.Select(QStringLiteral("/tree")));
  S.Form->btnOpenDir->click();
  ASSERT_TRUE(S.Select(QStringLiteral("a.bin")));
  // The local name differs from the remote one, and that alone keeps this file out of the queue.
  S.Dialogs.SaveNames.push_back(QString::fromStdString(S.LocalPath("renamed.bin")));
  S.Form->btnDownload->click();
  // The message is there as soon as the click returns, with no wait: this transfer is finished
  // within the click.
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_EQ(ReadWholeFile(S.LocalPath("renamed.bin")), ReadWholeFile(S.RemotePath("tree/a.bin")));
  EXPECT_FALSE(WindowQueue().Busy());
  EXPECT_TRUE(Column(TvoQueueView::qcState).isEmpty());
}

TEST_F(QueueWindow, ClosingWithARunningQueueAsksAndThenEndsIt)
{
  Serve("a.bin", 4000000, 15);
  Serve("b.bin", 4000000, 16);
  DownloadTree();
  QElapsedTimer clock;
  clock.start();
  // Waits until the view itself shows a running file, so the close below meets a queue in
  // mid-transfer.
  while (!Column(TvoQueueView::qcState).contains(QStringLiteral("Running")) && clock.elapsed() < kBoundMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(Column(TvoQueueView::qcState).contains(QStringLiteral("Running")));

  // No: the window and its queue go on.
  S.Dialogs.ConfirmAnswers = {false, true};
  S.Form->close();
  EXPECT_TRUE(S.Form->isVisible());
  EXPECT_TRUE(WindowQueue().Busy());
  EXPECT_EQ(S.Dialogs.Questions.size(), 1);
  // Yes: everything ends before the window goes.
  S.Form->close();
  EXPECT_FALSE(S.Form->isVisible());
  // Checked without processing events in between, so close() must have waited for the queue to
  // end.
  EXPECT_FALSE(WindowQueue().Busy());
  EXPECT_EQ(S.Dialogs.Questions.size(), 2);
  EXPECT_FALSE(S.Form->voFTP().Active());
  // Ending the queue this way also removes the partly received files.
  EXPECT_FALSE(fs::exists(Target() + "/a.bin"));
  EXPECT_FALSE(fs::exists(Target() + "/b.bin"));
}

// The queue's own connections trust the certificate the user accepted for the login, once,
// and ask nothing more.
TEST(QueueWindowTls, TheQueueLogsInWithTheCertificateTheUserAcceptedForTheLogin)
{
  // Uses its own session, since the fixture starts its server without TLS.
  TMainFormSession S;
  bool missing = false;
  std::string error;
  if (!S.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stExplicit, missing, error)) {
    VO_REQUIRE_PEER(!missing, error);
    FAIL() << error;
  }
  fs::create_directory(S.RemotePath("tree"));
  WriteWholeFile(S.RemotePath("tree/a.bin"), RandomBytes(50000, 21));
  WriteWholeFile(S.RemotePath("tree/b.bin"), RandomBytes(50000, 22));
  S.FillLogin(true);
  // Only one answer is scripted, for the window's login. It accepts the certificate once, so the
  // queue has to take that decision over from the running login.
  S.Dialogs.CertificateAnswers = {TvoCertificateTrust::ctOnce};
  ASSERT_TRUE(S.ClickLogin().isEmpty());
  ASSERT_EQ(S.Dialogs.CertificateQuestions.size(), 1u);
  ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(S.LocalPath(""))));
  ASSERT_TRUE(S.Select(QStringLiteral("/tree")));
  S.Form->btnDownload->click();
  ASSERT_TRUE(S.WaitForQueue());
  // Still the one question from the login: the queue's connections added none.
  EXPECT_EQ(S.Dialogs.CertificateQuestions.size(), 1u);
  for (const char* name : {"a.bin", "b.bin"})
    EXPECT_EQ(ReadWholeFile(S.LocalPath(std::string("tree/") + name)),
              ReadWholeFile(S.RemotePath(std::string("tree/") + name)))
      << name << "\n"
      << S.LogLines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace vo::test
