// Whole folders between the panes, with names a server or a local folder may hold.
#include "app/voLocalPane.h"
#include "ftp/voFtp.h"
#include "ftp/voFtpFileInfo.h"
#include "platform/voMessageLoop.h"
#include "voMainFormTestUtils.h"

#include "support/voRequireTool.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

using TTree = std::map<std::string, std::string>;

// Every file below AFolder by its relative path, with its content; links as "-> target".
TTree ReadTree(const fs::path& AFolder)
{
  TTree tree;
  // The walk does not go into linked folders, so such a link is one entry. Folders get no entry of
  // their own, so two trees that differ only in an empty folder compare as equal.
  for (const auto& entry : fs::recursive_directory_iterator(AFolder)) {
    const std::string relative = fs::relative(entry.path(), AFolder).string();
    // Asked first, because is_regular_file looks through a link and would take a link to a file
    // for the file itself.
    if (entry.is_symlink())
      tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      tree[relative] = ReadWholeFile(entry.path().string());
  }
  return tree;
}

void WriteTree(const fs::path& AFolder, const TTree& ATree)
{
  for (const auto& [name, content] : ATree) {
    // Makes "sub/deeper" for "sub/deeper/x.txt"; for a name without a folder the parent is AFolder
    // itself, so that need not exist beforehand either.
    fs::create_directories((AFolder / name).parent_path());
    WriteWholeFile((AFolder / name).string(), content);
  }
}

// Used both to write a tree and as the result expected on the other side, so a name or byte
// changed on the way shows up. The tests also take the number of files from its size.
const TTree kOddNames = {
  {"with space.txt", "space\n"},
  {"-starts with a dash", "dash\n"},
  {"\xC3\xBCml\xC3\xA4ut \xE2\x82\xAC.txt", "utf-8\n"},
  {"sub/inner.bin", std::string(70000, '\x01')},
  {"sub/deeper/x.txt", "deep\n"},
};

// Names a server may send that must never become a local path.
const char* const kHostileNames[] = {"../escaped.txt", "/tmp/absolute.txt", "..",
                                     "a/b.txt",        "back\\slash",       "line\nbreak"};

// Each test has its own server, window and folders. Outside lies apart from the session's folders:
// it is where a followed link would write to or read from.
class FolderTransfer : public testing::Test {
protected:
  void SetUp() override
  {
    bool missing = false;
    std::string error;
    if (!S.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, missing, error)) {
      VO_REQUIRE_PEER(!missing, error);
      FAIL() << error;
    }
    ASSERT_TRUE(Outside.isValid());
    // These folders go on the window's own connection, file by file through its questions.
    S.Form->SetQueueConnections(0);
    S.FillLogin(false);
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString() << "\n" << S.FServer->Log();
    // The pane shows a subfolder, so that a file written one level up still lands where a test can
    // find it.
    fs::create_directory(S.LocalPath("here"));
    ASSERT_TRUE(S.Form->LocalPane->SetFolder(QString::fromStdString(S.LocalPath("here"))));
  }

  // The listing of the folder that holds AMarker also names the hostile entries.
  void InjectHostileNamesBeside(const std::string& AMarker)
  {
    TvoFtp& ftp = S.Form->voFTP();
    // The window's own handler is kept and gets the invented entries too, so they take the same
    // path as real ones. The new handler holds copies, as it runs after this method has returned.
    auto window = ftp.OnDirectoryListing;
    ftp.OnDirectoryListing = [window, AMarker](TObject* Sender, const TvoFtpFileInfo& AEntry,
                                               const std::string& ALine) {
      window(Sender, AEntry, ALine);
      if (AEntry.Name != AMarker)
        return;
      for (const char* name : kHostileNames) {
        TvoFtpFileInfo hostile;
        hostile.Name = name;
        hostile.ByteCount = 5;
        window(Sender, hostile, name);
      }
    };
  }

  QStringList Skipped() const { return S.LogLines().filter(QStringLiteral("Skipped an entry")); }

  TMainFormSession S;
  QTemporaryDir Outside;
};

TEST_F(FolderTransfer, ADownloadedFolderArrivesWholeAndNoServerNameWritesOutsideIt)
{
  WriteTree(S.RemotePath("tree"), kOddNames);
  S.Form->RefreshList();
  InjectHostileNamesBeside("with space.txt");
  ASSERT_TRUE(S.Select(QStringLiteral("/tree")));
  S.Form->btnDownload->click();
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_EQ(ReadTree(S.LocalPath("here/tree")), kOddNames);
  // The count covers the whole local root: a file made by "../escaped.txt" would be a sixth beside
  // the five of the tree.
  EXPECT_EQ(ReadTree(S.LocalPath("")).size(), kOddNames.size()) << "nothing landed beside the folder";
  EXPECT_FALSE(fs::exists("/tmp/absolute.txt"));
  // Six names are sent in and five are logged as skipped, since ".." is passed over without a line
  // in the log.
  EXPECT_EQ(Skipped().size(), static_cast<qsizetype>(std::size(kHostileNames)) - 1) << "\"..\" is no entry at all";
  EXPECT_TRUE(S.Form->LocalPane->Select(QStringLiteral("tree"))) << "the local pane shows it";
}

TEST_F(FolderTransfer, ALocalLinkInTheWayIsNotFollowed)
{
  WriteTree(S.RemotePath("tree"), kOddNames);
  S.Form->RefreshList();
  // Someone put a link where the folder is to go: the files must not land where it points.
  fs::create_directory_symlink(Outside.path().toStdString(), S.LocalPath("here/tree"));
  ASSERT_TRUE(S.Select(QStringLiteral("/tree")));
  S.Form->btnDownload->click();
  ASSERT_EQ(S.Dialogs.Errors.size(), 1);
  EXPECT_TRUE(S.Dialogs.Errors[0].contains(QStringLiteral("a link is not followed")))
    << S.Dialogs.Errors[0].toStdString();
  EXPECT_TRUE(fs::is_empty(Outside.path().toStdString()));
  EXPECT_TRUE(S.Dialogs.Messages.isEmpty());
}

TEST_F(FolderTransfer, AFolderDroppedOnTheServerListIsUploadedWithoutItsLinksAndUnsafeNames)
{
  const fs::path local = S.LocalPath("here/up");
  WriteTree(local, kOddNames);
  WriteWholeFile(Outside.filePath(QStringLiteral("secret.txt")).toStdString(), "secret\n");
  fs::create_symlink(Outside.filePath(QStringLiteral("secret.txt")).toStdString(), local / "link-out");
  fs::create_directory_symlink(Outside.path().toStdString(), local / "sub" / "folder-out");
  // A backslash is an ordinary character in a Linux file name, so the file can exist here, yet the
  // upload leaves it out.
  WriteWholeFile((local / "back\\slash").string(), "unsafe\n");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(local.string()))});
  const auto dropOnTheList = [this, &data] {
    QWidget* target = S.Form->lbList->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
  };
  dropOnTheList();
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"})) << S.Form->memLog->toPlainText().toStdString();
  ASSERT_TRUE(fs::is_directory(S.RemotePath("up")));
  // Equal trees mean that both links and the unsafe name are missing on the server, as each would
  // add an entry.
  EXPECT_EQ(ReadTree(S.RemotePath("up")), kOddNames);
  // One line for three entries left out, two links and one unsafe name.
  EXPECT_EQ(Skipped().size(), 1);
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("/up")));

  // Again: each file that is there already is asked about; Cancel keeps it.
  WriteWholeFile((local / "with space.txt").string(), "changed\n");
  // One answer for each file. Cancel passes over the file asked about and the upload goes on, so
  // five questions are expected; the changed content above would show an overwritten file.
  S.Dialogs.FileActions.assign(kOddNames.size(), TvoModalResult::mrCancel);
  dropOnTheList();
  EXPECT_EQ(S.Dialogs.FileExistsNames.size(), static_cast<qsizetype>(kOddNames.size()));
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up/with space.txt")), "space\n");
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FolderTransfer, AbortInTheMiddleOfAFolderEndsItAndSaysWhatArrived)
{
  // 8 MiB, 8388608 bytes. The handler below also knows the large file by this total, so no other
  // file here may have the same size.
  constexpr size_t kLarge = 8u << 20;
  fs::create_directory(S.RemotePath("big"));
  // The test counts on the files being fetched in the order a, b, c: one done, one under way and
  // one not begun when the abort comes.
  WriteWholeFile(S.RemotePath("big/a-first.bin"), "first\n");
  WriteWholeFile(S.RemotePath("big/b-large.bin"), RandomBytes(kLarge, 5));
  WriteWholeFile(S.RemotePath("big/c-never.bin"), "never\n");
  S.Form->RefreshList();
  // Abort comes as a click while the large file is on its way (a slow disk makes sure).
  TvoFtp& ftp = S.Form->voFTP();
  auto window = ftp.OnProgress;
  // Shared, so that all copies of the handler see one flag and the click is posted once.
  auto clicked = std::make_shared<bool>(false);
  ftp.OnProgress = [this, window, clicked](TObject* Sender, int64_t ADone, int64_t ATotal) {
    window(Sender, ADone, ATotal);
    if (ATotal != static_cast<int64_t>(kLarge))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!*clicked && ADone > 0) {
      *clicked = true;
      // Posted rather than clicked here, so that the abort arrives from the message loop as a
      // user's would, and not from inside the progress handler.
      CurrentMessageLoop().Post([this] { S.Form->btnAbort->click(); });
    }
  };
  ASSERT_TRUE(S.Select(QStringLiteral("/big")));
  S.Form->btnDownload->click();
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  ASSERT_EQ(S.Dialogs.Messages.size(), 1);
  // Only a-first.bin counts as arrived; the part of the large file does not.
  EXPECT_TRUE(
    S.Dialogs.Messages[0].startsWith(QStringLiteral("The download of the folder big was aborted after 1 file;")))
    << S.Dialogs.Messages[0].toStdString();
  EXPECT_EQ(ReadWholeFile(S.LocalPath("here/big/a-first.bin")), "first\n");
  // The part received so far stays on disk; file_size throws if there is no such file.
  EXPECT_LT(fs::file_size(S.LocalPath("here/big/b-large.bin")), kLarge);
  EXPECT_FALSE(fs::exists(S.LocalPath("here/big/c-never.bin")));
}

} // namespace
} // namespace vo::test
