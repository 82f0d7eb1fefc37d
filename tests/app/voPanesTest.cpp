// The two panes: the local file system beside the server's side.
#include "app/voFileRow.h"
#include "app/voFileTree.h"
#include "app/voLocalPane.h"
#include "app/voTransferQueue.h"
#include "voMainFormTestUtils.h"

#include "support/voRequireTool.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Gives the top-level rows in the order shown, so it also tells how the list is sorted at the
// moment.
QStringList Names(const QTreeWidget* ATree)
{
  QStringList names;
  for (int i = 0; i < ATree->topLevelItemCount(); ++i)
    names << ATree->topLevelItem(i)->text(fcName);
  return names;
}

// Sends the key straight to the widget and returns once it is handled, so results can be checked
// on the next line. Neither focus nor a visible window is needed; no release follows.
void Press(QWidget* AWidget, int AKey)
{
  QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &press);
}

// A local folder with a folder, two files, a link to the folder and a link to a file
// outside it.
class LocalPane : public testing::Test {
protected:
  // The entries are made before SetFolder, which reads the folder; what is added later shows only
  // after the pane reads it again. The sizes differ widely, 3000 bytes against 2, to give the sort
  // something to order.
  void SetUp() override
  {
    ASSERT_TRUE(Folder.isValid() && Outside.isValid());
    fs::create_directory(Path("sub"));
    WriteWholeFile(Path("sub/inside.txt"), "inside\n");
    WriteWholeFile(Path("A.txt"), std::string(3000, 'a'));
    WriteWholeFile(Path("b.txt"), "b\n");
    Target = Outside.filePath(QStringLiteral("target.txt")).toStdString();
    WriteWholeFile(Target, "keep me\n");
    // The relative target "sub" is resolved from the folder holding the link, while the link to
    // the file carries a full path because its target lies in another folder.
    fs::create_directory_symlink("sub", Path("to-sub"));
    fs::create_symlink(Target, Path("to-outside"));
    ASSERT_TRUE(Pane.SetFolder(Folder.path()));
  }

  std::string Path(const char* AName) const { return Folder.filePath(QLatin1String(AName)).toStdString(); }

  // Members are destroyed in reverse order, so the pane goes first, while the dialogs and both
  // temporary folders still exist.
  TScriptedDialogs Dialogs;
  QTemporaryDir Folder;
  QTemporaryDir Outside;
  std::string Target;
  TvoLocalPane Pane;
};

TEST_F(LocalPane, ListsFoldersFirstAndSortsSizesByTheirBytes)
{
  // A link is placed by what it points to: "to-sub" stands among the folders, "to-outside" among
  // the files. ".." comes before both groups.
  EXPECT_EQ(Names(Pane.lvLocal), QStringList({"..", "sub", "to-sub", "A.txt", "b.txt", "to-outside"}));
  EXPECT_EQ(Pane.edtLocalPath->text(), QDir::toNativeSeparators(Folder.path()));
  const QTreeWidgetItem* big = Pane.lvLocal->findItems(QStringLiteral("A.txt"), Qt::MatchExactly, fcName).value(0);
  ASSERT_TRUE(big);
  // 3000 / 1024 is 2.93, shown with one decimal.
  EXPECT_EQ(big->text(fcSize), QStringLiteral("2.9 KiB"));
  // Nine characters hold three groups such as rwxr-xr-x, without a leading letter for the file
  // type.
  EXPECT_EQ(big->text(fcPermissions).size(), 9);
  // Descending by size: the folders stay on top, the largest file comes first.
  Pane.lvLocal->sortByColumn(fcSize, Qt::DescendingOrder);
  const QStringList bySize = Names(Pane.lvLocal);
  ASSERT_EQ(bySize.size(), 6);
  // Rows 0 to 2 are ".." and the two folders, so index 3 is the first file. The order among the
  // folders is left open.
  EXPECT_EQ(bySize.mid(3, 1), QStringList({"A.txt"})) << bySize.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(QStringList(bySize.mid(0, 3)).contains(QStringLiteral("sub")));
}

TEST_F(LocalPane, KeysEnterAndLeaveFoldersAndOfferFilesForUpload)
{
  QSignalSpy uploads(&Pane, &TvoLocalPane::UploadRequested);
  ASSERT_TRUE(Pane.Select(QStringLiteral("sub")));
  Press(Pane.lvLocal, Qt::Key_Return);
  EXPECT_EQ(Pane.Folder(), QDir(Folder.path()).filePath(QStringLiteral("sub")));
  EXPECT_EQ(Names(Pane.lvLocal), QStringList({"..", "inside.txt"}));
  Press(Pane.lvLocal, Qt::Key_Backspace);
  EXPECT_EQ(Pane.Folder(), Folder.path());
  ASSERT_TRUE(Pane.lvLocal->currentItem());
  EXPECT_EQ(Pane.lvLocal->currentItem()->text(fcName), QStringLiteral("sub")) << "the folder left is selected";

  // A file goes up only while the window may upload.
  ASSERT_TRUE(Pane.Select(QStringLiteral("b.txt")));
  Press(Pane.lvLocal, Qt::Key_Return);
  // The pane starts with uploads off, so Return on a file emits nothing until
  // SetUploadEnabled(true).
  EXPECT_EQ(uploads.count(), 0);
  Pane.SetUploadEnabled(true);
  Press(Pane.lvLocal, Qt::Key_Return);
  ASSERT_EQ(uploads.count(), 1);
  // The signal carries a list of full paths, not the bare names shown in the rows.
  EXPECT_EQ(uploads[0][0].toStringList(), QStringList({QString::fromStdString(Path("b.txt"))}));

  // A typed path is gone to; one that is no folder leaves the pane where it was.
  Pane.edtLocalPath->setText(Outside.path());
  // Emitting the signal stands for Enter in the field. After a refused path the field goes back to
  // the folder still shown, so text and list agree.
  emit Pane.edtLocalPath->returnPressed();
  EXPECT_EQ(Pane.Folder(), Outside.path());
  Pane.edtLocalPath->setText(QStringLiteral("/no/such/folder"));
  emit Pane.edtLocalPath->returnPressed();
  EXPECT_EQ(Pane.Folder(), Outside.path());
  EXPECT_EQ(Pane.edtLocalPath->text(), QDir::toNativeSeparators(Outside.path()));
}

TEST_F(LocalPane, RenamesDeletesAndMakesFoldersOnlyInsideTheFolderShown)
{
  QSignalSpy status(&Pane, &TvoLocalPane::Status);
  // The name that succeeds must stay last. Until then "A.txt" keeps its name and "C.txt" does not
  // exist; a refused name after it would find "C.txt" there and fail the check that compares its
  // existence with Renamed.
  const struct {
    const char* Typed;
    bool Renamed;
  } names[] = {{"../escaped.txt", false}, {"..", false}, {"sub/into.txt", false}, {"b.txt", false}, {"C.txt", true}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.Typed);
    ASSERT_TRUE(Pane.Select(QStringLiteral("A.txt")) || Pane.Select(QStringLiteral("C.txt")));
    const QString before = Pane.lvLocal->currentItem()->text(fcName);
    Dialogs.Values = {QLatin1String(n.Typed)};
    // Drops the messages of earlier rows, so that an empty spy means this rename was silent. A
    // refusal is reported through Status, a success is not.
    status.clear();
    Press(Pane.lvLocal, Qt::Key_F2);
    EXPECT_EQ(QFile::exists(QDir(Folder.path()).filePath(QStringLiteral("C.txt"))), n.Renamed);
    EXPECT_EQ(status.isEmpty(), n.Renamed);
    EXPECT_FALSE(fs::exists(Folder.path().toStdString() + "/../escaped.txt"));
    EXPECT_FALSE(fs::exists(Path("sub/into.txt")));
    if (!n.Renamed) {
      // After a refusal the old name must still be in the list.
      EXPECT_TRUE(Pane.Select(before));
    }
  }
  EXPECT_EQ(ReadWholeFile(Path("b.txt")), "b\n") << "a rename never replaces a file";

  // Deleting a link removes the link, never what it points to; a folder goes only empty.
  ASSERT_TRUE(Pane.Select(QStringLiteral("to-outside")));
  // Each deletion asks first and uses up one scripted answer, so it is set again before the next
  // Delete.
  Dialogs.ConfirmAnswers = {true};
  Press(Pane.lvLocal, Qt::Key_Delete);
  // is_symlink looks at the link itself; fs::exists would follow it and answer for the target
  // instead.
  EXPECT_FALSE(fs::is_symlink(Path("to-outside")));
  EXPECT_EQ(ReadWholeFile(Target), "keep me\n");
  ASSERT_TRUE(Pane.Select(QStringLiteral("sub")));
  Dialogs.ConfirmAnswers = {true};
  status.clear();
  Press(Pane.lvLocal, Qt::Key_Delete);
  EXPECT_TRUE(fs::exists(Path("sub/inside.txt")));
  ASSERT_EQ(status.count(), 1);
  EXPECT_TRUE(status[0][0].toString().contains(QStringLiteral("not empty")));

  // MakeFolder takes the name from the scripted dialog, and the new folder is listed without a
  // Refresh by the test.
  Dialogs.Values = {QStringLiteral("made")};
  Pane.MakeFolder();
  EXPECT_TRUE(fs::is_directory(Path("made")));
  EXPECT_TRUE(Names(Pane.lvLocal).contains(QStringLiteral("made")));
}

// A window logged in to pyftpdlib, its local pane in a folder of the test.
class Panes : public testing::Test {
protected:
  // The server's files are made before the login, because the tests pick them from the list it
  // fills without refreshing first. A missing server program is told apart from one that failed to
  // start: the macro gets the first case, FAIL() the second.
  void SetUp() override
  {
    bool missing = false;
    std::string error;
    if (!S.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, missing, error)) {
      VO_REQUIRE_PEER(!missing, error);
      FAIL() << error;
    }
    fs::create_directory(S.RemotePath("docs"));
    WriteWholeFile(S.RemotePath("small.txt"), "small\n");
    WriteWholeFile(S.RemotePath("large.bin"), RandomBytes(50000, 4));
    S.FillLogin(false);
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString() << "\n" << S.FServer->Log();
    // Puts the pane in the folder that LocalPath() refers to, so files written by a test turn up
    // in it after a refresh.
    ASSERT_TRUE(S.Form->LocalPane->SetFolder(S.FLocal.path()));
  }

  TMainFormSession S;
};

TEST_F(Panes, AFileOpenedInTheLocalPaneIsUploadedAndF5ReadsThePaneWithTheFocus)
{
  WriteWholeFile(S.LocalPath("up.txt"), "up\n");
  TvoLocalPane& local = *S.Form->LocalPane;
  // The file was written after the pane last read its folder, so without this Select would not
  // find it.
  local.Refresh();
  ASSERT_TRUE(local.Select(QStringLiteral("up.txt")));
  local.lvLocal->setFocus();
  Press(local.lvLocal, Qt::Key_Return);
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up.txt")), "up\n");
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("up.txt")));
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));

  // F5 in the local pane reads the local folder, not the server's.
  WriteWholeFile(S.LocalPath("later.txt"), "later\n");
  // The upload before may have logged a listing of its own; clearing leaves only what F5 causes.
  S.Form->memLog->clear();
  // Unlike Press, keyClick also offers the key to shortcuts, which an event sent straight to the
  // widget would bypass.
  QTest::keyClick(local.lvLocal, Qt::Key_F5);
  EXPECT_TRUE(Names(local.lvLocal).contains(QStringLiteral("later.txt")));
  // MLSD and LIST are the FTP commands that list a folder; either one would show that the server
  // was asked.
  EXPECT_FALSE(S.Logged(QStringLiteral("MLSD")) || S.Logged(QStringLiteral("LIST")));
  S.Form->lbList->setFocus();
  QTest::keyClick(S.Form->lbList, Qt::Key_F5);
  EXPECT_TRUE(S.Logged(QStringLiteral("MLSD")) || S.Logged(QStringLiteral("LIST")));
}

TEST_F(Panes, TheServerListSortsBySizeAndItsMenuDownloadsIntoTheLocalPanesFolder)
{
  // The sizes are 50000 and 6 bytes. Descending size and ascending name give the same order here,
  // so only the ascending size shows the files changing places; the folder stays on top in all
  // three.
  S.Form->lbList->sortByColumn(fcSize, Qt::DescendingOrder);
  EXPECT_EQ(S.Entries(), QStringList({"/docs", "large.bin", "small.txt"}));
  S.Form->lbList->sortByColumn(fcName, Qt::AscendingOrder);
  EXPECT_EQ(S.Entries(), QStringList({"/docs", "large.bin", "small.txt"}));
  S.Form->lbList->sortByColumn(fcSize, Qt::AscendingOrder);
  EXPECT_EQ(S.Entries(), QStringList({"/docs", "small.txt", "large.bin"}));

  ASSERT_TRUE(S.Select(QStringLiteral("small.txt")));
  emit S.Form->lbList->customContextMenuRequested(QPoint(5, 5));
  QMenu* menu = S.Form->mnuRemote;
  ASSERT_TRUE(menu->isVisible()) << "the menu pops up and the window goes on";
  QStringList captions;
  QAction* download = nullptr;
  for (QAction* action : menu->actions()) {
    captions << action->text();
    if (action->text() == QStringLiteral("Download..."))
      download = action;
  }
  // A separator has no text, so each "" in the list is one, and the grouping of the menu is
  // checked along with its captions.
  EXPECT_EQ(captions, QStringList({"Open", "Download...", "", "Rename...", "Delete", "New Folder...", "", "Refresh",
                                   "Copy Path"}));
  ASSERT_TRUE(download);
  EXPECT_TRUE(download->isEnabled());
  menu->hide();
  // The dialog proposes the local pane's folder.
  S.Dialogs.SaveNames = {QString::fromStdString(S.LocalPath("small.txt"))};
  // The download is finished when trigger() returns, so the dialog's answer has to be set before
  // it and the file can be read right after.
  download->trigger();
  EXPECT_EQ(S.Dialogs.ProposedNames.last(), QDir(S.FLocal.path()).filePath(QStringLiteral("small.txt")));
  EXPECT_EQ(ReadWholeFile(S.LocalPath("small.txt")), "small\n");
  EXPECT_TRUE(Names(S.Form->LocalPane->lvLocal).contains(QStringLiteral("small.txt"))) << "the pane shows it";
}

// What a drag from one pane carries, dropped on the other, as a drag between them would.
void DropOn(QWidget* ATarget, const QMimeData& AData)
{
  // The events go to the viewport, where item views receive drags, and carry only a pointer to the
  // data, so the caller must keep it alive until DropOn returns.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &AData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ATarget, &enter);
  // A failed ASSERT leaves only this function: no drop is sent and the test is marked as failed,
  // but its caller goes on.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &AData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ATarget, &drop);
}

TEST_F(Panes, EntriesDraggedFromOnePaneToTheOtherAreTransferred)
{
  // Files and folders alike go through the queue, each an item of its own.
  S.Form->SetQueueConnections(TvoTransferQueue::kDefaultConnections);
  fs::create_directory(S.LocalPath("up-folder"));
  WriteWholeFile(S.LocalPath("up-folder/one.txt"), "one\n");
  WriteWholeFile(S.LocalPath("up.txt"), "up\n");
  TvoLocalPane& local = *S.Form->LocalPane;
  local.Refresh();
  for (const char* name : {"up.txt", "up-folder"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(local.Select(QLatin1String(name)));
    // The caller owns the data returned, and the unique_ptr frees it once the drop has been
    // handled.
    const std::unique_ptr<QMimeData> data(local.lvLocal->SelectionDragData());
    ASSERT_TRUE(data);
    DropOn(S.Form->lbList->viewport(), *data);
  }
  // A drop only puts its item in the queue; the files can be compared after both items are
  // through.
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up.txt")), "up\n");
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up-folder/one.txt")), "one\n");

  fs::create_directory(S.LocalPath("down"));
  // An empty folder receives the downloads, so no name is there already. The drop goes to the
  // folder the pane shows, and "/docs" arrives as "down/docs" with its contents.
  ASSERT_TRUE(local.SetFolder(QString::fromStdString(S.LocalPath("down"))));
  WriteWholeFile(S.RemotePath("docs/inside.txt"), "inside\n");
  for (const char* entry : {"small.txt", "/docs"}) {
    SCOPED_TRACE(entry);
    ASSERT_TRUE(S.Select(QLatin1String(entry)));
    const std::unique_ptr<QMimeData> data(S.Form->lbList->SelectionDragData());
    ASSERT_TRUE(data);
    DropOn(local.lvLocal->viewport(), *data);
  }
  ASSERT_TRUE(S.WaitForQueue());
  EXPECT_EQ(ReadWholeFile(S.LocalPath("down/small.txt")), "small\n");
  EXPECT_EQ(ReadWholeFile(S.LocalPath("down/docs/inside.txt")), "inside\n");
  EXPECT_TRUE(local.Select(QStringLiteral("docs")));
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();

  // Logged out, the server's entries are no longer there to drag.
  S.Form->RefreshList();
  // An entry is selected before the logout, so the null afterwards comes from logging out and not
  // from a missing selection.
  ASSERT_TRUE(S.Select(QStringLiteral("small.txt")));
  S.Form->btnLogout->click();
  EXPECT_EQ(S.Form->lbList->SelectionDragData(), nullptr);
}

} // namespace
} // namespace vo::test
