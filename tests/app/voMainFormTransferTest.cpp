// The window's downloads and uploads, and what happens while one runs.
#include "voMainFormPlain.h"
#include "voMainFormTestUtils.h"

#include "app/voAppSettings.h"
#include "app/voLaunchOptions.h"
#include "app/voSiteHistory.h"
#include "ftp/voFtp.h"
#include "ftp/voFtpFileInfo.h"
#include "platform/voMessageLoop.h"
#include "support/voRequireTool.h"
#include "voFakePasswordStore.h"
#include "voPyFtpdVariant.h"
#include "voSilentServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Each case prepares the local file, downloads big.bin and compares the result with Big. The third
// argument of Download answers the question about an existing file: mrYes replaces it, mrNo
// resumes it, mrCancel gives up.
TEST_F(MainFormPlain, DownloadsNewReplacedAndResumedFiles)
{
  Login();
  // The filler letters make a wrong resume visible: had the 'y' or 'z' file been taken as already
  // complete, its content would differ from Big. With nothing left to resume, the whole file is
  // expected again, without REST.
  const struct {
    const char* Name;
    std::optional<std::string> LocalBefore;
    std::optional<TvoModalResult> Action;
    const char* Restart; // the REST line expected, or nullptr
  } cases[] = {
    {"new file", std::nullopt, std::nullopt, nullptr},
    {"replaced file", std::string(400000, 'x'), TvoModalResult::mrYes, nullptr},
    {"resumed file", Big.substr(0, 100000), TvoModalResult::mrNo, "REST 100000"},
    {"resume of a file as large as the remote one", std::string(kBigSize, 'y'), TvoModalResult::mrNo, nullptr},
    {"resume of a larger file", std::string(kBigSize + 5, 'z'), TvoModalResult::mrNo, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string local = S.LocalPath("big.bin");
    // Removes the result of the case before; fs::remove just returns false when there is no such
    // file.
    fs::remove(local);
    if (c.LocalBefore)
      WriteWholeFile(local, *c.LocalBefore);
    S.Dialogs.Messages.clear();
    Download(QStringLiteral("big.bin"), local, c.Action);
    // Only the file name is compared, because the proposed folder changes once a first download
    // has chosen one.
    EXPECT_EQ(QFileInfo(S.Dialogs.ProposedNames.last()).fileName(), QStringLiteral("big.bin"));
    EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents in full.
    EXPECT_TRUE(ReadWholeFile(local) == Big);
    EXPECT_TRUE(S.Logged(QStringLiteral("RETR big.bin")));
    if (c.Restart) {
      // The offset is the size of the local part: 100000 bytes are there, so the server is asked
      // to go on at 100000.
      EXPECT_TRUE(S.Logged(QLatin1String(c.Restart)));
    } else {
      // Needs a log that holds this download alone, since the resumed case has logged its REST
      // line before the last two cases run.
      EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QStringLiteral("REST ")));
    }
    // The bar counts the whole file even when resumed: its maximum is kBigSize, not kBigSize less
    // the 100000 bytes already there.
    EXPECT_EQ(S.Form->ProgressBar->maximum(), static_cast<int>(kBigSize));
    EXPECT_EQ(S.Form->ProgressBar->value(), static_cast<int>(kBigSize));
  }
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();

  // Cancel leaves the local file alone and transfers nothing.
  const std::string kept = S.LocalPath("kept.txt");
  WriteWholeFile(kept, "keep");
  Download(QStringLiteral("readme.txt"), kept, TvoModalResult::mrCancel);
  EXPECT_EQ(S.Dialogs.FileExistsNames.last(), QString::fromStdString(kept));
  EXPECT_EQ(ReadWholeFile(kept), "keep");
  EXPECT_FALSE(S.Logged(QStringLiteral("RETR readme.txt")));
}

// The counterpart for uploads, where the existing file is on the server and the answer decides the
// command: a new or replaced file goes with STOR, a resumed one with APPE, which adds only the
// missing rest. With 50000 of 200000 bytes there, 150000 are left to send; a remote file of equal
// size is sent whole again.
TEST_F(MainFormPlain, UploadsNewReplacedAndResumedFiles)
{
  Login();
  const std::string content = RandomBytes(200000, 11);
  const std::string local = S.LocalPath("up.bin");
  WriteWholeFile(local, content);
  const struct {
    const char* Name;
    std::optional<std::string> RemoteBefore;
    std::optional<TvoModalResult> Action;
    const char* Command;
  } cases[] = {
    {"new file", std::nullopt, std::nullopt, "STOR up.bin"},
    {"replaced file", std::string(250000, 'x'), TvoModalResult::mrYes, "STOR up.bin"},
    {"resumed file", content.substr(0, 50000), TvoModalResult::mrNo, "APPE up.bin"},
    {"resume of a remote file as large as the local one", std::string(200000, 'y'), TvoModalResult::mrNo,
     "STOR up.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The test reaches the server's folder through the file system, so it can set up and check
    // remote files without using the connection under test.
    fs::remove(S.RemotePath("up.bin"));
    if (c.RemoteBefore)
      WriteWholeFile(S.RemotePath("up.bin"), *c.RemoteBefore);
    // Three of the four cases expect the same STOR line, so without clearing, an earlier upload
    // could satisfy a later check.
    S.Form->memLog->clear();
    S.Dialogs.Messages.clear();
    S.Dialogs.OpenNames = {QString::fromStdString(local)};
    // An answer is queued only where a remote file exists beforehand, which is when the question
    // is expected.
    if (c.Action)
      S.Dialogs.FileActions.push_back(*c.Action);
    S.Form->btnUpload->click();
    EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
    EXPECT_TRUE(S.Logged(QLatin1String(c.Command)));
    EXPECT_TRUE(ReadWholeFile(S.RemotePath("up.bin")) == content);
    // The test never asks for a new listing, so the entry shows that the window refreshes the list
    // after an upload.
    EXPECT_TRUE(S.Entries().contains(QStringLiteral("up.bin")));
    if (c.Action) {
      EXPECT_EQ(S.Dialogs.FileExistsNames.last(), QStringLiteral("up.bin"));
    }
  }
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();

  // Cancel sends nothing and keeps the remote file.
  WriteWholeFile(S.RemotePath("up.bin"), "keep");
  S.Form->memLog->clear();
  S.Dialogs.OpenNames = {QString::fromStdString(local)};
  S.Dialogs.FileActions = {TvoModalResult::mrCancel};
  S.Form->btnUpload->click();
  EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QStringLiteral("STOR")));
  // A cancelled upload must not refresh the listing either, as nothing on the server has changed.
  EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QStringLiteral("LIST")));
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up.bin")), "keep");
}

// A large file, and a hook that runs AAction as a message of the window's loop once the
// download has started: it then runs inside one of the transfer's waits, as a click would.
class MainFormDuringDownload : public MainFormPlain {
protected:
  // 16 * 1048576 = 16777216 bytes, the "16.0 MiB" that the abort message is expected to name. The
  // hook also recognises the transfer by this total.
  static constexpr size_t kLargeSize = 16u << 20;

  void SetUp() override
  {
    MainFormPlain::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it has to be
    // asked for here before the session is used.
    if (IsSkipped() || HasFatalFailure())
      return;
    Large = RandomBytes(kLargeSize, 3);
    WriteWholeFile(S.RemotePath("large.bin"), Large);
  }

  // Wraps the window's progress handler, so it must be called before the transfer starts. AAction
  // is posted once per call of this method, at the first progress of a transfer of kLargeSize
  // bytes, whether download or upload.
  void DuringTransfer(std::function<void()> AAction)
  {
    auto windowHandler = S.Form->voFTP().OnProgress;
    // The component calls a copy of the handler, so the flag lives outside it.
    auto posted = std::make_shared<bool>(false);
    S.Form->voFTP().OnProgress = [windowHandler, AAction, posted](TObject* Sender, int64_t ABytesProceed,
                                                                  int64_t ATotalBytes) {
      // The window's own handler still runs first, so progress bar and status line behave as they
      // do without the hook.
      windowHandler(Sender, ABytesProceed, ATotalBytes);
      // A slow disk: the transfer lasts long enough for the action to come while it runs.
      if (ATotalBytes == static_cast<int64_t>(kLargeSize))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Replies on the control connection report progress too, without a total.
      if (!*posted && ABytesProceed > 0 && ATotalBytes == static_cast<int64_t>(kLargeSize)) {
        *posted = true;
        // Posting lets the handler return before the action runs. The flag is already set by then,
        // so later progress reports cannot post the action a second time.
        CurrentMessageLoop().Post(AAction);
      }
    };
  }

  // The content of large.bin, kept so that a partial file can be compared with its beginning.
  std::string Large;
};

// An abort has to leave three things in order: the partial file, the words to the user, and the
// connection, which a second download then tries out.
TEST_F(MainFormDuringDownload, AbortKeepsWhatArrivedAndTheWindowGoesOn)
{
  Login();
  DuringTransfer([this] { S.Form->btnAbort->click(); });
  const std::string local = S.LocalPath("large.bin");
  Download(QStringLiteral("large.bin"), local);
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(S.Logged(QStringLiteral("ABOR")));
  const std::string arrived = ReadWholeFile(local);
  EXPECT_GT(arrived.size(), 0u);
  // A complete file would mean that the abort came too late to show anything, so the test stops
  // here.
  ASSERT_LT(arrived.size(), kLargeSize);
  // What arrived must be an unbroken beginning of the file, or a later resume at its size would
  // produce a damaged one.
  EXPECT_TRUE(arrived == Large.substr(0, arrived.size()));
  // Never a word of success: the user learns what arrived, where it is and how to go on.
  ASSERT_EQ(S.Dialogs.Messages.size(), 1);
  const QString told = S.Dialogs.Messages[0];
  EXPECT_TRUE(told.startsWith(QStringLiteral("The download of large.bin was aborted: "))) << told.toStdString();
  EXPECT_TRUE(
    told.contains(QStringLiteral(" of 16.0 MiB arrived and are kept in %1.").arg(QString::fromStdString(local))))
    << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("Resume"))) << told.toStdString();
  EXPECT_EQ(S.Form->lblStatus->text(), told);
  EXPECT_FALSE(S.LogLines().contains(QStringLiteral("Downloaded large.bin.")));
  // Leaves only the second download's message for the last check.
  S.Dialogs.Messages.clear();

  // The control connection is still in step: the next download is whole.
  Download(QStringLiteral("big.bin"), S.LocalPath("big.bin"));
  // The hook is still installed but does nothing now, as its flag was set during the first
  // download.
  EXPECT_TRUE(ReadWholeFile(S.LocalPath("big.bin")) == Big);
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"})) << "an abort counts for its own transfer only";
}

// The hook serves uploads too, because it looks only at the total. One abort has to end the whole
// batch: a single message about the first file, and no trace of the second on the server.
TEST_F(MainFormDuringDownload, AbortDuringAnUploadSaysSoAndEndsTheFilesThatWereToFollow)
{
  Login();
  DuringTransfer([this] { S.Form->btnAbort->click(); });
  WriteWholeFile(S.LocalPath("up-large.bin"), Large);
  WriteWholeFile(S.LocalPath("up-after.bin"), "after\n");
  S.Form->UploadFiles(
    {QString::fromStdString(S.LocalPath("up-large.bin")), QString::fromStdString(S.LocalPath("up-after.bin"))});
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  ASSERT_EQ(S.Dialogs.Messages.size(), 1);
  EXPECT_TRUE(S.Dialogs.Messages[0].startsWith(QStringLiteral("The upload of up-large.bin was aborted: ")))
    << S.Dialogs.Messages[0].toStdString();
  // fs::file_size throws when the file is missing, so this also requires the server to have kept
  // the part that arrived.
  EXPECT_LT(fs::file_size(S.RemotePath("up-large.bin")), kLargeSize);
  EXPECT_FALSE(fs::exists(S.RemotePath("up-after.bin")));
  EXPECT_FALSE(S.Logged(QStringLiteral("Uploaded up-large.bin.")));
}

// The button's state is sampled by messages that run inside the login's and the transfer's waits.
// The optional tells "never ran" from "ran and found it disabled", and the shared pointer keeps
// the result alive for as long as the message exists.
TEST_F(MainFormDuringDownload, RecentSitesCannotBeChosenWhileALoginOrATransferRuns)
{
  // The login remembers the site: the menu has an entry from then on.
  auto duringLogin = std::make_shared<std::optional<bool>>();
  // Posted before Login, so it runs when the login first lets the message loop work.
  CurrentMessageLoop().Post([this, duringLogin] { *duringLogin = S.Form->btnRecentSites->isEnabled(); });
  Login();
  // Without this check a message that never ran would leave an empty optional to be dereferenced
  // on the next line.
  ASSERT_TRUE(duringLogin->has_value());
  EXPECT_FALSE(**duringLogin);
  EXPECT_TRUE(S.Form->btnRecentSites->isEnabled());
  auto duringTransfer = std::make_shared<std::optional<bool>>();
  DuringTransfer([this, duringTransfer] { *duringTransfer = S.Form->btnRecentSites->isEnabled(); });
  Download(QStringLiteral("large.bin"), S.LocalPath("large.bin"));
  ASSERT_TRUE(duringTransfer->has_value());
  EXPECT_FALSE(**duringTransfer);
  EXPECT_TRUE(S.Form->btnRecentSites->isEnabled()) << "the menu is back once the transfer is over";
  EXPECT_TRUE(ReadWholeFile(S.LocalPath("large.bin")) == Large);
}

// Two clicks that would need the busy connection are made during one download. Both must be turned
// down before a command reaches the server, and the download must end whole.
TEST_F(MainFormDuringDownload, SecondActionDuringTheTransferFailsAndLeavesItAlone)
{
  Login();
  DuringTransfer([this] {
    // Inside the lambda a failed ASSERT leaves only the lambda; the download goes on and the test
    // is still marked as failed.
    ASSERT_TRUE(S.Select(QStringLiteral("/docs")));
    S.Form->btnOpenDir->click();
    S.Form->btnGoUp->click();
  });
  const std::string local = S.LocalPath("large.bin");
  Download(QStringLiteral("large.bin"), local);
  // No box opens above the running transfer: the answer goes to the log and status line.
  const QString busy = QStringLiteral("Another operation is in progress on this connection");
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  // Counts whole lines equal to the text: one for the folder button and one for the up button.
  EXPECT_EQ(S.LogLines().count(busy), 2);
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_FALSE(S.Logged(QStringLiteral("CDUP")));
  EXPECT_FALSE(S.Logged(QStringLiteral("CWD /docs")));
  EXPECT_TRUE(ReadWholeFile(local) == Large);
}

// Closing the window during a transfer has to unwind from the inside out: the transfer is aborted,
// the session closed, and the program's event loop left with code 0.
TEST_F(MainFormDuringDownload, ClosingTheWindowEndsTheTransferTheSessionAndTheProgram)
{
  Login();
  DuringTransfer([this] { S.Form->close(); });
  const std::string local = S.LocalPath("large.bin");
  // The program's own event loop runs the download, as a click would; closing the window
  // must end that loop, with no box left behind.
  QTimer neverEnds;
  // A guard against hanging: if the loop still runs after 60 s, it ends with code 1, which the
  // check on exec() reports.
  neverEnds.setSingleShot(true);
  QObject::connect(&neverEnds, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  neverEnds.start(60000);
  // Queued now and run once exec() has started, so the download is nested in the program's loop.
  // exec() cannot return before this call does, so local outlives its use by reference and the
  // file is final when it is checked.
  QTimer::singleShot(0, S.Form.get(), [this, &local] { Download(QStringLiteral("large.bin"), local); });
  EXPECT_EQ(QApplication::exec(), 0) << "the program went on after its window closed";
  EXPECT_FALSE(S.Form->isVisible());
  // Unlike the Abort button, closing the window gives no message about what arrived.
  EXPECT_TRUE(S.Dialogs.Messages.isEmpty()) << S.Dialogs.Messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(S.Form->voFTP().Active()) << "the session is closed";
  EXPECT_TRUE(S.Logged(QStringLiteral("ABOR")));
  const std::string arrived = ReadWholeFile(local);
  ASSERT_LT(arrived.size(), kLargeSize);
  EXPECT_TRUE(arrived == Large.substr(0, arrived.size()));
}

// The proposed path must stay in the start folder whatever the server calls the file:
// "../../.bashrc" becomes ".bashrc" in the home folder, not a path two levels above it.
TEST_F(MainFormPlain, DownloadProposesOnlyTheLastPartOfTheServersName)
{
  const struct {
    const char* Remote;
    const char* Proposed;
  } cases[] = {{"sub/../../x", "x"}, {"../../.bashrc", ".bashrc"}, {"plain.txt", "plain.txt"}};
  TvoFtp& ftp = S.Form->voFTP();
  for (const auto& c : cases) {
    S.Form->lbList->clear();
    TvoFtpFileInfo entry;
    entry.Name = c.Remote;
    // Calls the window's listing handler directly, as if a server had sent this entry, so names no
    // real server would list can be tried.
    ftp.OnDirectoryListing(&ftp, entry, c.Remote);
    ASSERT_TRUE(S.Select(QLatin1String(c.Remote)));
    // The empty name is the answer of a dialog left without a choice, so the test ends at the
    // proposal and fetches nothing.
    S.Dialogs.SaveNames = {QString()};
    // The handler is called directly because click() does nothing on a disabled button, and this
    // test has not logged in.
    S.Form->btnDownloadClick();
    EXPECT_EQ(S.Dialogs.ProposedNames.last(), QDir::home().filePath(QLatin1String(c.Proposed))) << c.Remote;
  }
}

// The order of the steps matters, because each file chosen moves the remembered folder: first
// none, then the session's local folder, then one that is deleted.
TEST_F(MainFormPlain, SaveAndOpenDialogsStartInTheHomeFolderThenInTheLastFolderChosen)
{
  Login();
  const QString home = QDir::homePath();
  const QString chosen = S.FLocal.path();
  // A fresh start knows no folder: the home folder, never the folder the program runs in.
  S.Dialogs.OpenNames = {QString()};
  S.Form->btnUpload->click();
  EXPECT_EQ(S.Dialogs.OpenFolders, QStringList({home}));
  Download(QStringLiteral("readme.txt"), S.LocalPath("readme.txt"));
  // Still the home folder, since the upload dialog before it was left without a choice. The file
  // saved here is what sets the folder for the next dialog.
  EXPECT_EQ(S.Dialogs.ProposedNames.last(), QDir(home).filePath(QStringLiteral("readme.txt")));

  // The folder of the file chosen is where both dialogs start next, in this window and
  // in the next one.
  Download(QStringLiteral("big.bin"), S.LocalPath("big.bin"));
  EXPECT_EQ(S.Dialogs.ProposedNames.last(), QDir(chosen).filePath(QStringLiteral("big.bin")));
  // A second window shares no members with the first, so it can know the folder only from what was
  // stored outside the window.
  TMainForm next;
  S.Dialogs.OpenNames = {QString()};
  next.btnUploadClick();
  EXPECT_EQ(S.Dialogs.OpenFolders.last(), chosen);

  // A remembered folder that has gone gives the home folder again.
  auto gone = std::make_unique<QTemporaryDir>();
  // A real upload from a folder of its own makes that folder the remembered one.
  WriteWholeFile(gone->filePath(QStringLiteral("up.txt")).toStdString(), "up\n");
  S.Dialogs.OpenNames = {gone->filePath(QStringLiteral("up.txt"))};
  S.Form->btnUpload->click();
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up.txt")), "up\n");
  // Destroying the QTemporaryDir deletes the folder from disk while the window still remembers it.
  gone.reset();
  S.Dialogs.OpenNames = {QString()};
  S.Form->btnUpload->click();
  EXPECT_EQ(S.Dialogs.OpenFolders.last(), home);
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
}

// One drop carries a file new to the server and one that is partly there. Only the second may
// raise the question, and mrNo resumes it: 30000 of 90000 bytes are there, so APPE has 60000 left
// to send.
TEST_F(MainFormPlain, FilesDroppedOnTheListAreUploadedEachThroughTheQuestion)
{
  Login();
  const std::string fresh = RandomBytes(70000, 21);
  const std::string partial = RandomBytes(90000, 22);
  WriteWholeFile(S.LocalPath("fresh.bin"), fresh);
  WriteWholeFile(S.LocalPath("partial.bin"), partial);
  WriteWholeFile(S.RemotePath("partial.bin"), partial.substr(0, 30000));
  // The drag events keep only a pointer to this object, so it has to outlive both of them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(S.LocalPath("fresh.bin"))),
                QUrl::fromLocalFile(QString::fromStdString(S.LocalPath("partial.bin")))});
  // In an item view the viewport receives the drag and drop events, not the view itself.
  QWidget* target = S.Form->lbList->viewport();
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // sendEvent would deliver the drop even after a refused enter, whereas a real drag would not, so
  // acceptance is checked separately.
  EXPECT_TRUE(enter.isAccepted());
  S.Dialogs.FileActions = {TvoModalResult::mrNo};
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(S.Dialogs.FileExistsNames, QStringList({"partial.bin"}));
  EXPECT_TRUE(ReadWholeFile(S.RemotePath("fresh.bin")) == fresh);
  EXPECT_TRUE(ReadWholeFile(S.RemotePath("partial.bin")) == partial);
  EXPECT_TRUE(S.Logged(QStringLiteral("APPE partial.bin")));
  // One "Done" for the whole drop, not one for each file.
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("fresh.bin")));
}

// A download from a server that sends slowly, and a click that fails while it runs.
TEST(MainFormThrottled, AMessageDuringATransferDoesNotHoldIt)
{
  if (!TPyFtpdServer::Available())
    GTEST_SKIP() << "python3-pyftpdlib or python3-openssl is not installed";
  constexpr int32_t kLimit = 256 * 1024;
  // 2.5 times the limit, so that the transfer is still running when the click arrives. It is also
  // the "640.0 KiB" in the status text checked at the end.
  constexpr size_t kSize = 640 * 1024;
  auto server = std::make_unique<TPyFtpdVariantServer>();
  // The limit is set before StartWith, which expects a server that is configured but not yet
  // started.
  server->SetDownloadLimit(kLimit);
  TMainFormSession S;
  std::string error;
  ASSERT_TRUE(S.StartWith(std::move(server), TFtpServerTls::stNone, error)) << error;
  const std::string content = RandomBytes(kSize, 9);
  WriteWholeFile(S.RemotePath("slow.bin"), content);
  S.FillLogin(false);
  ASSERT_TRUE(S.ClickLogin().isEmpty()) << S.FServer->Log();

  // The click comes after the first bytes; the bytes that arrive after it show whether
  // the transfer went on while the message was out.
  auto windowHandler = S.Form->voFTP().OnProgress;
  // -1 means that no click is posted yet, 0 that it is posted but has not run, and a positive
  // value is the number of bytes there when it ran.
  auto atMessage = std::make_shared<int64_t>(-1);
  auto last = std::make_shared<int64_t>(0);
  auto words = std::make_shared<QString>();
  S.Form->voFTP().OnProgress = [&S, windowHandler, atMessage, last, words](TObject* Sender, int64_t ADone,
                                                                           int64_t ATotal) {
    // Runs before the status line is read below, so words holds the text for this very report.
    windowHandler(Sender, ADone, ATotal);
    // Reports without this file's total, such as those for replies on the control connection,
    // would spoil the byte counts.
    if (ATotal != static_cast<int64_t>(kSize))
      return;
    *last = ADone;
    // By the end the status line says how fast it goes and how long it takes yet.
    *words = S.Form->lblStatus->text();
    if (*atMessage < 0 && ADone > 0) {
      *atMessage = 0;
      // last is read when the message runs, not when it is posted, so atMessage tells how far the
      // transfer was at the click.
      CurrentMessageLoop().Post([&S, atMessage, last] {
        *atMessage = *last;
        S.Form->btnGoUp->click();
      });
    }
  };
  S.Dialogs.SaveNames = {QString::fromStdString(S.LocalPath("slow.bin"))};
  ASSERT_TRUE(S.Select(QStringLiteral("slow.bin")));
  S.Form->btnDownload->click();
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty())
    << "a box during the transfer: " << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  // Greater than 0 proves that the click ran at all; the next check proves that bytes were still
  // to come after it.
  ASSERT_GT(*atMessage, 0);
  EXPECT_LT(*atMessage, static_cast<int64_t>(kSize)) << "the message came while the transfer ran";
  EXPECT_TRUE(S.Logged(QStringLiteral("Another operation is in progress on this connection")));
  EXPECT_TRUE(ReadWholeFile(S.LocalPath("slow.bin")) == content);
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_FALSE(S.Logged(QStringLiteral("CDUP")));
  // words comes from the last progress report, so a match also shows that the download's text is
  // in the status line after the refused click. "Downloading slow.bin... 512.0 KiB of 640.0 KiB,
  // 250.0 KiB/s, 1 s left" would match; the seconds left may have one digit only.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Downloading slow\\.bin\\.\\.\\. [0-9.]+ KiB of 640\\.0 KiB, "
                                                "[0-9.]+ KiB/s, [0-9] s left$"))
                .match(*words)
                .hasMatch())
    << words->toStdString();
}

} // namespace
} // namespace vo::test
