// Stopping the queue from outside: the window's Abort in the middle of it, and closing
// while one of its connections still waits for a server's greeting.
#include "app/voAppSettings.h"
#include "app/voLocalPane.h"
#include "app/voQueueView.h"
#include "app/voTransferQueue.h"
#include "ftp/voFtp.h"
#include "voMainFormTestUtils.h"
#include "voPyFtpdVariant.h"
#include "voSilentServer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Slow enough that a file of a few MB lasts many seconds on loopback.
constexpr int32_t kLimit = 256 * 1024;
constexpr qint64 kBoundMs = 30000;
// Far above what the tests below allow: a wait that ends before it was ended on purpose.
constexpr int kLoginTimeOut = 40000;
constexpr qint64 kPromptly = 8000;

// The sockets this process holds open.
int OpenSockets()
{
  int count = 0;
  for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
    count += entry.symLinkTarget().contains(QStringLiteral("socket:")) ? 1 : 0;
  return count;
}

void Pump(qint64 AMs)
{
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < AMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Whether ACondition comes to hold within kBoundMs and still holds once the events queued
// meanwhile have run (a queue between two steps may look idle for a moment).
bool WaitFor(const std::function<bool()>& ACondition)
{
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < kBoundMs) {
    if (ACondition()) {
      QCoreApplication::processEvents();
      if (ACondition())
        return true;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return false;
}

// How many parts of paused downloads AFolder holds.
int PartsIn(const std::string& AFolder)
{
  int parts = 0;
  for (const auto& entry : fs::directory_iterator(AFolder))
    parts += entry.path().filename().string().ends_with(".part") ? 1 : 0;
  return parts;
}

// The window logged in to a slow server that serves the folder "tree", with its queue on.
class QueueControl : public testing::Test {
protected:
  void SetUp() override
  {
    auto server = std::make_unique<TPyFtpdVariantServer>();
    server->SetDownloadLimit(kLimit);
    std::string error;
    ASSERT_TRUE(S.StartWith(std::move(server), TFtpServerTls::stNone, error)) << error;
    fs::create_directory(S.RemotePath("tree"));
    S.Form->SetQueueConnections(TvoTransferQueue::kDefaultConnections);
    S.Form->voFTP().SetTimeOut(kLoginTimeOut);
    S.FillLogin(false);
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(S.LocalPath(""))));
  }

  TvoTransferQueue& Queue() const { return S.Form->TransferQueue(); }

  void DownloadTree()
  {
    S.Form->RefreshList();
    ASSERT_TRUE(S.Select(QStringLiteral("/tree")));
    S.Form->btnDownload->click();
  }

  QStringList States() const
  {
    S.Form->QueueView->Refresh();
    QStringList texts;
    const QTreeWidget& list = *S.Form->QueueView->List;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      texts << list.topLevelItem(i)->text(TvoQueueView::qcState);
    return texts;
  }

  // The line of the file whose remote path ends in AName.
  QTreeWidgetItem* Line(const QString& AName) const
  {
    S.Form->QueueView->Refresh();
    const QTreeWidget& list = *S.Form->QueueView->List;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      if (list.topLevelItem(i)->text(TvoQueueView::qcRemote).endsWith(QLatin1Char('/') + AName))
        return list.topLevelItem(i);
    return nullptr;
  }
  QString StateOf(const QString& AName) const
  {
    const QTreeWidgetItem* line = Line(AName);
    return line ? line->text(TvoQueueView::qcState) : QString();
  }

  TMainFormSession S;
};

TEST_F(QueueControl, AbortInTheMiddleCancelsEveryFileDropsTheFoldersWaitingAndClosesTheConnections)
{
  WriteWholeFile(S.RemotePath("tree/a.bin"), RandomBytes(4000000, 41));
  WriteWholeFile(S.RemotePath("tree/b.bin"), RandomBytes(4000000, 42));
  WriteWholeFile(S.RemotePath("tree/c.bin"), RandomBytes(4000000, 43));
  const int before = OpenSockets();
  DownloadTree();
  // A second folder waits behind the first.
  fs::create_directory(S.LocalPath("other"));
  ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(S.LocalPath("other"))));
  S.Form->btnDownload->click();
  ASSERT_TRUE(WaitFor([this] { return States().count(QStringLiteral("Running")) == 2; }));

  QElapsedTimer clock;
  clock.start();
  S.Form->btnAbort->click();
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_LT(clock.elapsed(), kPromptly) << "the files would have lasted far longer";
  EXPECT_EQ(States(), QStringList(3, QStringLiteral("Cancelled")));
  EXPECT_FALSE(fs::exists(S.LocalPath("tree/a.bin"))) << "no part of a cancelled file is left";
  EXPECT_FALSE(fs::exists(S.LocalPath("other/tree"))) << "the folder waiting never started";
  EXPECT_TRUE(WaitFor([&] { return OpenSockets() <= before; })) << "the queue's connections are closed";
  EXPECT_TRUE(S.Form->voFTP().Active()) << "the window's own session goes on";
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();

  // The queue takes new work afterwards.
  ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(S.LocalPath(""))));
  WriteWholeFile(S.RemotePath("small.txt"), "small\n");
  S.Form->RefreshList();
  emit S.Form->LocalPane->DownloadRequested({QStringLiteral("small.txt")});
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(ReadWholeFile(S.LocalPath("small.txt")), "small\n");
}

TEST_F(QueueControl, PauseAllHoldsEveryFileAndFolderUntilResumeAllAndTheFilesThenArriveWhole)
{
  Queue().SetConnections(1);
  WriteWholeFile(S.RemotePath("tree/a.bin"), RandomBytes(1000000, 44));
  WriteWholeFile(S.RemotePath("tree/b.bin"), RandomBytes(1000000, 45));
  DownloadTree();
  ASSERT_TRUE(WaitFor([this] { return States().contains(QStringLiteral("Running")); }));
  QPushButton& all = *S.Form->QueueView->btnPauseAll;
  all.click();
  EXPECT_EQ(all.text(), QStringLiteral("Resume all"));
  ASSERT_TRUE(WaitFor([this] { return States() == QStringList(2, QStringLiteral("Paused")); }))
    << States().join(QLatin1Char(',')).toStdString();
  // A folder queued meanwhile waits too, and nothing starts while the queue is held.
  fs::create_directory(S.LocalPath("other"));
  ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(S.LocalPath("other"))));
  DownloadTree();
  Pump(1000);
  EXPECT_EQ(States(), QStringList(2, QStringLiteral("Paused")));
  EXPECT_TRUE(Queue().Busy()) << "closing would still ask";
  EXPECT_FALSE(fs::exists(S.LocalPath("tree/a.bin"))) << "the part of a stopped file is not kept";

  all.click();
  EXPECT_EQ(all.text(), QStringLiteral("Pause all"));
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(States(), QStringList(4, QStringLiteral("Done")));

  // Abort while the queue is held ends the hold with everything else.
  all.click();
  fs::create_directory(S.LocalPath("third"));
  ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(S.LocalPath("third"))));
  DownloadTree();
  ASSERT_TRUE(Queue().Busy());
  S.Form->btnAbort->click();
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_FALSE(Queue().Held());
  EXPECT_FALSE(fs::exists(S.LocalPath("third/tree")));
  for (const char* folder : {"tree", "other/tree"})
    for (const char* name : {"a.bin", "b.bin"})
      EXPECT_TRUE(ReadWholeFile(S.LocalPath(std::string(folder) + "/" + name)) ==
                  ReadWholeFile(S.RemotePath(std::string("tree/") + name)))
        << folder << "/" << name;
}

TEST_F(QueueControl, ARunningFilePausedStopsLetsTheNextOneGoAndGoesOnWhenResumed)
{
  Queue().SetConnections(1);
  WriteWholeFile(S.RemotePath("tree/a.bin"), RandomBytes(1000000, 46));
  WriteWholeFile(S.RemotePath("tree/b.bin"), RandomBytes(1000000, 47));
  DownloadTree();
  ASSERT_TRUE(WaitFor([this] { return States().contains(QStringLiteral("Running")); }));
  const QString running =
    StateOf(QStringLiteral("a.bin")) == QStringLiteral("Running") ? QStringLiteral("a.bin") : QStringLiteral("b.bin");
  const QString other = running == QStringLiteral("a.bin") ? QStringLiteral("b.bin") : QStringLiteral("a.bin");
  // Some bytes have arrived: they are what the resume goes on from.
  ASSERT_TRUE(WaitFor([&] {
    for (const TvoQueueRow& row : Queue().Rows())
      if (QString::fromStdString(row.Item.Relative).endsWith(running) && row.Item.Done > 0)
        return true;
    return false;
  }));
  QPushButton& pause = *S.Form->QueueView->btnPause;
  Line(running)->setSelected(true);
  EXPECT_EQ(pause.text(), QStringLiteral("Pause"));
  pause.click();
  ASSERT_TRUE(WaitFor([&] { return StateOf(running) == QStringLiteral("Paused"); })) << StateOf(running).toStdString();
  EXPECT_EQ(pause.text(), QStringLiteral("Resume"));
  ASSERT_TRUE(WaitFor([&] { return StateOf(other) == QStringLiteral("Running"); })) << StateOf(other).toStdString();
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(StateOf(other), QStringLiteral("Done"));
  EXPECT_EQ(StateOf(running), QStringLiteral("Paused")) << "a paused file does not start on its own";
  EXPECT_FALSE(fs::exists(S.LocalPath("tree/" + running.toStdString())));
  // What had arrived is kept beside it, for the resume to go on from.
  EXPECT_EQ(PartsIn(S.LocalPath("tree")), 1);
  // Finished lines go; the paused one stays.
  S.Form->QueueView->btnRemoveFinished->click();
  EXPECT_EQ(States(), QStringList({QStringLiteral("Paused")}));

  Line(running)->setSelected(true);
  pause.click();
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(StateOf(running), QStringLiteral("Done"));
  EXPECT_TRUE(ReadWholeFile(S.LocalPath("tree/" + running.toStdString())) ==
              ReadWholeFile(S.RemotePath("tree/" + running.toStdString())));
  EXPECT_EQ(PartsIn(S.LocalPath("tree")), 0);
}

TEST_F(QueueControl, TheNumberOfConnectionsIsChosenBelowTheQueueAndKeptForTheNextStart)
{
  QSpinBox& connections = *S.Form->QueueView->spnConnections;
  EXPECT_EQ(connections.value(), TvoTransferQueue::kDefaultConnections);
  connections.setValue(3);
  EXPECT_EQ(Queue().Connections(), 3);
  EXPECT_EQ(QueueConnections(), 3);
  // Off: a file goes on the window's own connection, through its questions.
  connections.setValue(0);
  EXPECT_EQ(connections.text(), QStringLiteral("off"));
  WriteWholeFile(S.RemotePath("small.txt"), "small\n");
  S.Form->RefreshList();
  emit S.Form->LocalPane->DownloadRequested({QStringLiteral("small.txt")});
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_EQ(ReadWholeFile(S.LocalPath("small.txt")), "small\n");
  EXPECT_TRUE(States().isEmpty());
  const TMainForm next;
  EXPECT_EQ(next.QueueView->spnConnections->value(), 0);
}

// Files whose targets exist, in a folder that also brings a new file: the user is asked
// (or the setting answers) once a file, and the new one never waits for the answers.
TEST_F(QueueControl, TheOverwriteQuestionIsAskedPerFileOrAnsweredByTheSetting)
{
  using TFiles = std::map<std::string, std::string>;
  const struct {
    const char* Name;
    std::optional<TvoOverwriteAction> Setting;
    std::vector<TvoOverwriteAnswer> Answers;
    int Asked;
    /// The target folder afterwards; "first"/"second" stand for the file asked about first
    /// and second.
    TFiles Expected;
  } cases[] = {
    {"asked: overwrite, for the rest",
     std::nullopt,
     {{TvoOverwriteAction::oaOverwrite, true}},
     1,
     {{"a.txt", "new a"}, {"b.txt", "new b"}, {"a (2).txt", "taken"}, {"c.txt", "new c"}}},
    {"asked: skip, then rename",
     std::nullopt,
     {{TvoOverwriteAction::oaSkip, false}, {TvoOverwriteAction::oaRename, false}},
     2,
     {{"first", "old"}, {"second", "old"}, {"second renamed", "new"}, {"a (2).txt", "taken"}, {"c.txt", "new c"}}},
    {"setting: skip",
     TvoOverwriteAction::oaSkip,
     {},
     0,
     {{"a.txt", "old"}, {"b.txt", "old"}, {"a (2).txt", "taken"}, {"c.txt", "new c"}}},
    {"setting: rename",
     TvoOverwriteAction::oaRename,
     {},
     0,
     {{"a.txt", "old"},
      {"b.txt", "old"},
      {"a (2).txt", "taken"},
      {"a (3).txt", "new a"},
      {"b (2).txt", "new b"},
      {"c.txt", "new c"}}},
    // The target's "old" is kept as the start of the file: " a" of "new a" follows it.
    {"asked: resume, for the rest",
     std::nullopt,
     {{TvoOverwriteAction::oaResume, true}},
     1,
     {{"a.txt", "old a"}, {"b.txt", "old b"}, {"a (2).txt", "taken"}, {"c.txt", "new c"}}},
    {"setting: resume",
     TvoOverwriteAction::oaResume,
     {},
     0,
     {{"a.txt", "old a"}, {"b.txt", "old b"}, {"a (2).txt", "taken"}, {"c.txt", "new c"}}},
    {"setting: overwrite",
     TvoOverwriteAction::oaOverwrite,
     {},
     0,
     {{"a.txt", "new a"}, {"b.txt", "new b"}, {"a (2).txt", "taken"}, {"c.txt", "new c"}}},
  };
  for (const char* name : {"a", "b", "c"})
    WriteWholeFile(S.RemotePath(std::string("tree/") + name + ".txt"), std::string("new ") + name);
  QComboBox& existing = *S.Form->QueueView->cmbExisting;
  EXPECT_EQ(existing.currentText(), QStringLiteral("Ask"));
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = S.LocalPath("case" + std::to_string(++run));
    fs::create_directories(folder + "/tree");
    for (const char* name : {"a.txt", "b.txt"})
      WriteWholeFile(folder + "/tree/" + name, "old");
    WriteWholeFile(folder + "/tree/a (2).txt", "taken");
    const int index = existing.findText(c.Setting ? QString() : QStringLiteral("Ask"));
    S.Form->QueueView->ShowExistingAction(c.Setting);
    emit existing.activated(index);
    EXPECT_EQ(ExistingFilesAction(), c.Setting) << "the choice is kept for the next start";
    S.Dialogs.OverwriteNames.clear();
    S.Dialogs.OverwriteAnswers.assign(c.Answers.begin(), c.Answers.end());
    ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(folder)));
    DownloadTree();
    ASSERT_TRUE(WaitFor([&] { return !Queue().Busy() && States().filter(QStringLiteral("Exists")).isEmpty(); }));
    ASSERT_TRUE(S.WaitForQueue());
    EXPECT_EQ(S.Dialogs.OverwriteNames.size(), c.Asked) << States().join(QLatin1Char(',')).toStdString();
    TFiles expected;
    for (const auto& [name, content] : c.Expected) {
      std::string file = name;
      if (name == "first" || name == "second") {
        ASSERT_EQ(S.Dialogs.OverwriteNames.size(), 2);
        file = QFileInfo(S.Dialogs.OverwriteNames[name == "first" ? 0 : 1]).fileName().toStdString();
        EXPECT_EQ(S.Dialogs.OverwriteNames[name == "first" ? 0 : 1].toStdString(), folder + "/tree/" + file);
      } else if (name == "second renamed") {
        file = QFileInfo(S.Dialogs.OverwriteNames[1]).completeBaseName().toStdString() + " (2).txt";
        if (file == "a (2).txt")
          file = "a (3).txt";
      }
      expected[file] = content == "new" ? "new " + file.substr(0, 1) : content;
    }
    TFiles arrived;
    for (const auto& entry : fs::directory_iterator(folder + "/tree"))
      arrived[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    EXPECT_EQ(arrived, expected);
    S.Form->QueueView->btnRemoveFinished->click();
  }
}

// A connection of the queue aimed at a server that accepts it and never greets: stopping
// a queue, or closing the window, ends its login at once, not when it times out.
TEST_F(QueueControl, ClosingWhileAQueueConnectionWaitsForTheGreetingEndsItAtOnce)
{
  TvoTransferQueue alone;
  const struct {
    const char* Name;
    TvoTransferQueue* Queue;
  } cases[] = {{"Stop", &alone}, {"closing the window", &Queue()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    TvoQueueLogin login;
    login.Server = "127.0.0.1";
    login.Port = silent.Port();
    login.TimeOut = kLoginTimeOut;
    c.Queue->SetLogin(login);
    c.Queue->AddFolder(TvoSyncDirection::sdDownload, "/tree", S.LocalPath("tree"));
    ASSERT_TRUE(c.Queue->Busy());
    // Long enough for the connection to be made and its wait for the greeting to begin.
    Pump(500);
    QElapsedTimer clock;
    clock.start();
    if (c.Queue == &alone) {
      alone.Stop();
    } else {
      S.Dialogs.ConfirmAnswers.push_back(true);
      S.Form->close();
      EXPECT_FALSE(S.Form->isVisible());
      EXPECT_EQ(S.Dialogs.Questions.size(), 1) << "closing asked first";
    }
    EXPECT_LT(clock.elapsed(), kPromptly) << "the login went on until its time-out";
    EXPECT_FALSE(c.Queue->Busy());
    EXPECT_TRUE(silent.ClientClosed(1000)) << "the connection is closed";
  }
}

} // namespace
} // namespace vo::test
