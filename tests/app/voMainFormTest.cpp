/*
 * Drives the FTP client's main window through its buttons, keys, fields and drops while a real
 * server runs beside it. A test queues the answers for the dialogs in S.Dialogs, performs the
 * action, then compares the texts the dialogs recorded, the protocol lines in memLog, the listed
 * entries and the files on both disks. A click on a transfer button returns when the transfer is
 * over, so whatever must happen in between is posted to the message loop beforehand or from the
 * component's progress handler. Queued answers and recorded texts pile up within a test, so their
 * order and the places where they are cleared matter.
 */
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

// The resume cases are measured against this size: a local file of 100000 bytes is shorter, one of
// kBigSize is equal and one of kBigSize + 5 is larger. A change here has to keep 100000 below it
// and 400000, the size of the replaced file, above it.
constexpr size_t kBigSize = 300000;

// A logged-out window beside a plain pyftpdlib server serving readme.txt, big.bin and
// docs/inside.txt.
class MainFormPlain : public testing::Test {
protected:
  // A fatal failure or a skip in here keeps googletest from running the test body, so the tests
  // may rely on a started server, the three remote entries and filled login fields. The window is
  // left logged out: a test that needs a session calls Login itself.
  void SetUp() override
  {
    bool missing = false;
    std::string error;
    if (!S.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, missing, error)) {
      // The absent tool is dealt with before the plain failure, so that a machine without the
      // server program is told apart from a server that would not start.
      VO_REQUIRE_PEER(!missing, error);
      FAIL() << error;
    }
    fs::create_directory(S.RemotePath("docs"));
    WriteWholeFile(S.RemotePath("readme.txt"), "read me\n");
    WriteWholeFile(S.RemotePath("docs/inside.txt"), "inside\n");
    // The content is kept in memory for comparison after a transfer. Varied bytes matter for
    // resuming: a part written at the wrong offset would go unnoticed in a file made of one
    // repeated byte.
    Big = RandomBytes(kBigSize, 7);
    WriteWholeFile(S.RemotePath("big.bin"), Big);
    S.FillLogin(false);
  }

  // The assertions return from this helper, not from the test that called it. After a failed login
  // the test goes on and reports follow-up failures, so the first one is the one to read; it
  // carries the server's own log.
  void Login()
  {
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString() << "\n" << S.FServer->Log();
    ASSERT_TRUE(S.Form->voFTP().Active());
  }

  // Downloads AEntry into ALocal (answering the save dialog and, when asked, AAction).
  void Download(const QString& AEntry, const std::string& ALocal, std::optional<TvoModalResult> AAction = std::nullopt)
  {
    // Emptied first, so that what a test finds in the log after this call belongs to this download
    // and not to the login or an earlier case.
    S.Form->memLog->clear();
    S.Dialogs.SaveNames.push_back(QString::fromStdString(ALocal));
    // An answer is queued only when the question about an existing file is expected. One queued
    // without need would stay in the list and answer a later transfer's question.
    if (AAction)
      S.Dialogs.FileActions.push_back(*AAction);
    ASSERT_TRUE(S.Select(AEntry));
    // The click comes back when the transfer has ended, which is why callers can read the local
    // file straight away. The window's loop still handles messages meanwhile, and the tests with
    // DuringTransfer build on that.
    S.Form->btnDownload->click();
  }

  TMainFormSession S;
  std::string Big;
};

TEST_F(MainFormPlain, LoginListsTheServersDirectoryAndLogoutClearsTheWindow)
{
  EXPECT_EQ(S.Form->windowTitle(), AppTitle());
  EXPECT_FALSE(S.Form->btnDownload->isEnabled());
  Login();
  EXPECT_EQ(S.Form->edtStartDir->text(), QStringLiteral("/"));
  // The comparison covers the order too: the directory comes first and carries a leading slash,
  // which is how the window tells it from a file. Tests select directories by that text, as in
  // "/docs".
  EXPECT_EQ(S.Entries(), QStringList({"/docs", "big.bin", "readme.txt"}));
  EXPECT_EQ(S.Form->windowTitle(), AppTitle() + QStringLiteral(" - Connected"));
  for (QPushButton* button :
       {S.Form->btnOpenDir, S.Form->btnGoUp, S.Form->btnMakeDir, S.Form->btnRemoveDir, S.Form->btnDownload,
        S.Form->btnUpload, S.Form->btnDeleteFile, S.Form->btnRename, S.Form->btnAbort})
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  // The password never reaches the log.
  EXPECT_TRUE(S.Logged(QStringLiteral("PASS ***")));
  EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QString::fromStdString(S.Password)));
  EXPECT_TRUE(S.Logged(QStringLiteral("230 Login successful.")));

  S.Form->btnLogout->click();
  EXPECT_FALSE(S.Form->voFTP().Active());
  EXPECT_TRUE(S.Entries().isEmpty());
  EXPECT_EQ(S.Form->windowTitle(), AppTitle());
  EXPECT_FALSE(S.Form->btnDownload->isEnabled());
  // Logging out gives Login back, and Logout stays enabled without a session as well. A login that
  // is still waiting can be cancelled with that button, before any session exists.
  EXPECT_TRUE(S.Form->btnLogin->isEnabled());
  EXPECT_TRUE(S.Form->btnLogout->isEnabled());
}

TEST_F(MainFormPlain, StartDirectoryIsListedOnlyWhenItIsAnAbsolutePath)
{
  // A relative start directory is no error: the login succeeds, nothing is listed and the field
  // keeps what was typed. So "/docs" shows inside.txt, while "docs" gives an empty list.
  const struct {
    QString StartDir;
    QStringList Entries;
  } cases[] = {
    {QStringLiteral("/docs"), {QStringLiteral("inside.txt")}},
    {QStringLiteral("docs"), {}},
  };
  for (const auto& c : cases) {
    S.Form->edtStartDir->setText(c.StartDir);
    Login();
    EXPECT_EQ(S.Entries(), c.Entries) << c.StartDir.toStdString();
    EXPECT_EQ(S.Form->edtStartDir->text(), c.StartDir);
    // The next round logs in again through the same window, and a login while connected would only
    // bring up a message.
    S.Form->btnLogout->click();
  }
}

TEST_F(MainFormPlain, LoginWhileConnectedOnlyShowsTheMessage)
{
  Login();
  S.Form->memLog->clear();
  S.Form->btnLogin->click();
  // Has to be fatal, because last() on an empty list is not allowed.
  ASSERT_FALSE(S.Dialogs.Messages.isEmpty());
  EXPECT_EQ(S.Dialogs.Messages.last(), QStringLiteral("You are already connected. Please click Logout to disconnect."));
  // An empty log shows that the refused click sent no command. The three entries checked below are
  // docs, big.bin and readme.txt, still there from the first login.
  EXPECT_TRUE(S.Form->memLog->toPlainText().isEmpty());
  EXPECT_TRUE(S.Form->voFTP().Active());
  EXPECT_EQ(S.Entries().size(), 3);
}

TEST_F(MainFormPlain, FailedLoginShowsTheErrorAndLeavesTheWindowAsItWas)
{
  S.Form->edtPassword->setText(QStringLiteral("wrong"));
  const QStringList errors = S.ClickLogin();
  // Fatal, because the lines below read errors[0]. The list holds the errors of this one click:
  // the bad port further down again yields exactly one entry, although this failure came before
  // it.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("Authentication failed"))) << errors[0].toStdString();
  EXPECT_TRUE(
    errors[0].startsWith(QStringLiteral("The server refused the login.\nCheck the user name and the password.")))
    << errors[0].toStdString();
  // The rejected reply is in the log like every other reply.
  EXPECT_EQ(S.LogLines().count(QStringLiteral("530 Authentication failed.")), 1)
    << S.Form->memLog->toPlainText().toStdString();
  EXPECT_FALSE(S.Form->voFTP().Active());
  EXPECT_EQ(S.Form->windowTitle(), AppTitle());
  EXPECT_TRUE(S.Form->edtStartDir->text().isEmpty());

  // The port is free text that is converted at login. "21x" fails that conversion, and the user
  // sees the conversion's message with the offending text in quotes.
  S.Form->edtPort->setText(QStringLiteral("21x"));
  EXPECT_EQ(S.ClickLogin(), QStringList({"'21x' is not a valid integer value"}));

  // The window is still usable.
  S.FillLogin(false);
  Login();
}

TEST_F(MainFormPlain, OpensAndLeavesDirectoriesWithASingleLeadingSlash)
{
  Login();
  S.Form->memLog->clear();
  ASSERT_TRUE(S.Select(QStringLiteral("/docs")));
  S.Form->btnOpenDir->click();
  // Opening goes through the root and then to the full path. The entry's text already starts with
  // a slash, so simply joining the root "/" and "/docs" would give "//docs", which the third check
  // rules out.
  EXPECT_TRUE(S.Logged(QStringLiteral("CWD /")));
  EXPECT_TRUE(S.Logged(QStringLiteral("CWD /docs")));
  EXPECT_FALSE(S.Logged(QStringLiteral("CWD //docs")));
  EXPECT_EQ(S.Entries(), QStringList({"inside.txt"}));
  EXPECT_EQ(S.Form->lblRemotePath->text(), QStringLiteral("/docs"));

  // Opening a file entry does nothing.
  S.Form->memLog->clear();
  // Commands show up in the log, so a log that stays empty proves that nothing was sent for a file
  // entry.
  ASSERT_TRUE(S.Select(QStringLiteral("inside.txt")));
  S.Form->btnOpenDir->click();
  EXPECT_TRUE(S.Form->memLog->toPlainText().isEmpty());

  S.Form->btnGoUp->click();
  EXPECT_TRUE(S.Logged(QStringLiteral("CDUP")));
  EXPECT_EQ(S.Entries().size(), 3);

  // A double click opens a directory as the button does.
  ASSERT_TRUE(S.Select(QStringLiteral("/docs")));
  // The signal is emitted by hand, which tests the window's reaction without depending on where
  // the row is drawn. The current item is the one Select has just chosen.
  emit S.Form->lbList->itemDoubleClicked(S.Form->lbList->currentItem(), 0);
  EXPECT_EQ(S.Entries(), QStringList({"inside.txt"}));
}

TEST_F(MainFormPlain, MakesAndRemovesDirectoriesByTheirFullPath)
{
  Login();
  // Values holds the answers to the prompts for a name, and Asked records each prompt as its
  // caption, a bar and the proposed text, as in "New Dir Name|NewName".
  S.Dialogs.Values = {QStringLiteral("made")};
  S.Form->btnMakeDir->click();
  EXPECT_EQ(S.Dialogs.Asked, QStringList({"New Dir Name|NewName"}));
  EXPECT_TRUE(S.Logged(QStringLiteral("MKD made")));
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("/made")));
  EXPECT_TRUE(fs::is_directory(S.RemotePath("made")));

  // A cancelled name makes nothing.
  S.Form->memLog->clear();
  // A null string is what the dialog gives back on Cancel. The window must then stop before it
  // sends MKD.
  S.Dialogs.Values = {QString()};
  S.Form->btnMakeDir->click();
  EXPECT_TRUE(S.Form->memLog->toPlainText().isEmpty());

  ASSERT_TRUE(S.Select(QStringLiteral("/made")));
  // The refusal comes first and must leave the directory on the server. The entry stays selected
  // after it, so the second click on Remove needs no new Select.
  S.Dialogs.ConfirmAnswers = {false};
  S.Form->btnRemoveDir->click();
  EXPECT_EQ(S.Dialogs.Questions, QStringList({"Do you wish to delete the /made directory ?"}));
  EXPECT_TRUE(fs::is_directory(S.RemotePath("made")));

  // In the root, the current directory and the entry make a doubled slash.
  S.Dialogs.ConfirmAnswers = {true};
  S.Form->btnRemoveDir->click();
  EXPECT_TRUE(S.Logged(QStringLiteral("RMD //made")));
  EXPECT_FALSE(fs::exists(S.RemotePath("made")));
  EXPECT_FALSE(S.Entries().contains(QStringLiteral("/made")));

  // Elsewhere, the entry follows the current directory.
  S.Form->edtStartDir->clear();
  ASSERT_TRUE(S.Select(QStringLiteral("/docs")));
  S.Form->btnOpenDir->click();
  S.Dialogs.Values = {QStringLiteral("inner")};
  S.Form->btnMakeDir->click();
  ASSERT_TRUE(S.Select(QStringLiteral("/inner")));
  S.Dialogs.ConfirmAnswers = {true};
  S.Form->btnRemoveDir->click();
  // The path is the current directory followed by the entry with its slash: "/docs" and "/inner"
  // give "/docs/inner". The same joining in the root gave "//made" above, so a change to how paths
  // are built has to satisfy both checks.
  EXPECT_TRUE(S.Logged(QStringLiteral("RMD /docs/inner")));
  EXPECT_FALSE(fs::exists(S.RemotePath("docs/inner")));
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainFormPlain, RenamesAndDeletesFiles)
{
  Login();
  ASSERT_TRUE(S.Select(QStringLiteral("readme.txt")));
  S.Form->memLog->clear();
  // The answer repeats the current name. The prompt is shown and recorded, but no RNFR may follow.
  S.Dialogs.Values = {QStringLiteral("readme.txt")};
  S.Form->btnRename->click();
  EXPECT_EQ(S.Dialogs.Asked, QStringList({"New File Name|readme.txt"}));
  EXPECT_TRUE(S.Form->memLog->toPlainText().isEmpty()) << "renamed to the same name";

  S.Dialogs.Values = {QStringLiteral("notes.txt")};
  S.Form->btnRename->click();
  EXPECT_TRUE(S.Logged(QStringLiteral("RNFR readme.txt")));
  EXPECT_TRUE(S.Logged(QStringLiteral("RNTO notes.txt")));
  EXPECT_EQ(S.Entries(), QStringList({"/docs", "big.bin", "notes.txt"}));
  EXPECT_EQ(ReadWholeFile(S.RemotePath("notes.txt")), "read me\n");

  // Directories are neither renamed nor deleted as files.
  ASSERT_TRUE(S.Select(QStringLiteral("/docs")));
  S.Form->btnRename->click();
  S.Form->btnDeleteFile->click();
  // The two prompts are the ones for readme.txt, first answered with its own name and then with
  // notes.txt. Asked is not cleared in this test, so a prompt for the directory would make it
  // three.
  EXPECT_EQ(S.Dialogs.Asked.size(), 2);
  EXPECT_TRUE(S.Dialogs.Questions.isEmpty());

  ASSERT_TRUE(S.Select(QStringLiteral("notes.txt")));
  S.Dialogs.ConfirmAnswers = {true};
  S.Form->btnDeleteFile->click();
  EXPECT_EQ(S.Dialogs.Questions, QStringList({"Do you wish to delete the notes.txt file ?"}));
  EXPECT_TRUE(S.Logged(QStringLiteral("DELE notes.txt")));
  EXPECT_FALSE(fs::exists(S.RemotePath("notes.txt")));
  EXPECT_EQ(S.Entries(), QStringList({"/docs", "big.bin"}));
}

TEST_F(MainFormPlain, DownloadsNewReplacedAndResumedFiles)
{
  Login();
  // For an existing local file mrYes replaces, mrNo resumes and mrCancel leaves it alone. A resume
  // of 100000 bytes asks for the rest with REST 100000, so 200000 bytes are still to come. With a
  // local file of 300000 or 300005 bytes there is nothing to continue, and the whole file is
  // fetched again without REST. The filler letters make sure that equality with Big means
  // rewritten content, and the 400000 bytes must shrink to 300000.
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
    // Each case starts from its own local state. Removing a file that does not exist is no error
    // for this call, so the first round passes too.
    fs::remove(local);
    if (c.LocalBefore)
      WriteWholeFile(local, *c.LocalBefore);
    S.Dialogs.Messages.clear();
    Download(QStringLiteral("big.bin"), local, c.Action);
    EXPECT_EQ(QFileInfo(S.Dialogs.ProposedNames.last()).fileName(), QStringLiteral("big.bin"));
    EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes of binary data
    // into the test's output.
    EXPECT_TRUE(ReadWholeFile(local) == Big);
    EXPECT_TRUE(S.Logged(QStringLiteral("RETR big.bin")));
    if (c.Restart) {
      EXPECT_TRUE(S.Logged(QLatin1String(c.Restart)));
    } else {
      EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QStringLiteral("REST ")));
    }
    // The bar counts the bytes of the whole file, also for a resume: after REST 100000 it must end
    // at 300000 and not at the 200000 bytes that were actually sent.
    EXPECT_EQ(S.Form->ProgressBar->maximum(), static_cast<int>(kBigSize));
    EXPECT_EQ(S.Form->ProgressBar->value(), static_cast<int>(kBigSize));
  }
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();

  // Cancel leaves the local file alone and transfers nothing.
  const std::string kept = S.LocalPath("kept.txt");
  WriteWholeFile(kept, "keep");
  // The existing file brings up the question and Cancel answers it. Download empties the log
  // first, so the missing RETR line below speaks for this attempt.
  Download(QStringLiteral("readme.txt"), kept, TvoModalResult::mrCancel);
  EXPECT_EQ(S.Dialogs.FileExistsNames.last(), QString::fromStdString(kept));
  EXPECT_EQ(ReadWholeFile(kept), "keep");
  EXPECT_FALSE(S.Logged(QStringLiteral("RETR readme.txt")));
}

TEST_F(MainFormPlain, UploadsNewReplacedAndResumedFiles)
{
  Login();
  const std::string content = RandomBytes(200000, 11);
  const std::string local = S.LocalPath("up.bin");
  WriteWholeFile(local, content);
  // The remote file decides here, against a local one of 200000 bytes. With 50000 bytes there
  // already, resuming sends the other 150000 with APPE. With 200000 bytes there is nothing to
  // append, so the file is stored anew, and the 'y' filler would betray a skipped transfer. The
  // replaced file has to shrink from 250000 bytes.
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
    // The file left by the previous case would otherwise bring up the question in a case that
    // queues no answer or expects another size.
    fs::remove(S.RemotePath("up.bin"));
    if (c.RemoteBefore)
      WriteWholeFile(S.RemotePath("up.bin"), *c.RemoteBefore);
    S.Form->memLog->clear();
    S.Dialogs.Messages.clear();
    S.Dialogs.OpenNames = {QString::fromStdString(local)};
    if (c.Action)
      S.Dialogs.FileActions.push_back(*c.Action);
    S.Form->btnUpload->click();
    EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
    EXPECT_TRUE(S.Logged(QLatin1String(c.Command)));
    EXPECT_TRUE(ReadWholeFile(S.RemotePath("up.bin")) == content);
    // The window lists the directory again after an upload, so the new name appears without any
    // refresh by the test.
    EXPECT_TRUE(S.Entries().contains(QStringLiteral("up.bin")));
    // The question is asked with the bare remote name. In the case without an action no question
    // comes, and last() would then have nothing to return.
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
  // A cancelled upload changes nothing on the server, so the window must not list the directory
  // again either.
  EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QStringLiteral("LIST")));
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up.bin")), "keep");
}

// A large file, and a hook that runs AAction as a message of the window's loop once the
// download has started: it then runs inside one of the transfer's waits, as a click would.
class MainFormDuringDownload : public MainFormPlain {
protected:
  // This is 16 * 1048576 = 16777216 bytes, the "16.0 MiB" that the abort message is expected to
  // show. The progress hook also recognises the large transfer by this exact total, so no other
  // file of these tests may have the same size.
  static constexpr size_t kLargeSize = 16u << 20;

  void SetUp() override
  {
    MainFormPlain::SetUp();
    // A failure or a skip in the base SetUp returns only from that function. Without this check
    // the large file would be written for a server that never started.
    if (IsSkipped() || HasFatalFailure())
      return;
    Large = RandomBytes(kLargeSize, 3);
    WriteWholeFile(S.RemotePath("large.bin"), Large);
  }

  // Wraps the window's progress handler, which is still called first so that the progress bar and
  // the labels go on working. The hook stays installed afterwards, but it posts AAction once and
  // reacts only to transfers with a total of kLargeSize: a later download of big.bin runs at full
  // speed and undisturbed. It has to be installed before the transfer starts.
  void DuringTransfer(std::function<void()> AAction)
  {
    auto windowHandler = S.Form->voFTP().OnProgress;
    // The component calls a copy of the handler, so the flag lives outside it.
    auto posted = std::make_shared<bool>(false);
    S.Form->voFTP().OnProgress = [windowHandler, AAction, posted](TObject* Sender, int64_t ABytesProceed,
                                                                  int64_t ATotalBytes) {
      windowHandler(Sender, ABytesProceed, ATotalBytes);
      // A slow disk: the transfer lasts long enough for the action to come while it runs.
      if (ATotalBytes == static_cast<int64_t>(kLargeSize))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Replies on the control connection report progress too, without a total.
      if (!*posted && ABytesProceed > 0 && ATotalBytes == static_cast<int64_t>(kLargeSize)) {
        *posted = true;
        // Posted and not called directly: a direct call would run inside the component's progress
        // callback, whereas a message runs when the transfer next waits. The flag is set before
        // this, so that progress reported in the meantime does not post the action again.
        CurrentMessageLoop().Post(AAction);
      }
    };
  }

  std::string Large;
};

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
  // Fatal and strict: if the whole file had arrived, the abort came too late and the checks below
  // would say nothing. What did arrive must be an exact beginning of the remote file, since a
  // later resume continues from its length.
  ASSERT_LT(arrived.size(), kLargeSize);
  EXPECT_TRUE(arrived == Large.substr(0, arrived.size()));
  // Never a word of success: the user learns what arrived, where it is and how to go on.
  ASSERT_EQ(S.Dialogs.Messages.size(), 1);
  // The message names the file, the total and the local path, and it points to Resume. The status
  // line must show the same text, so that it can still be read after the box is closed.
  const QString told = S.Dialogs.Messages[0];
  EXPECT_TRUE(told.startsWith(QStringLiteral("The download of large.bin was aborted: "))) << told.toStdString();
  EXPECT_TRUE(
    told.contains(QStringLiteral(" of 16.0 MiB arrived and are kept in %1.").arg(QString::fromStdString(local))))
    << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("Resume"))) << told.toStdString();
  EXPECT_EQ(S.Form->lblStatus->text(), told);
  EXPECT_FALSE(S.LogLines().contains(QStringLiteral("Downloaded large.bin.")));
  S.Dialogs.Messages.clear();

  // The control connection is still in step: the next download is whole.
  Download(QStringLiteral("big.bin"), S.LocalPath("big.bin"));
  // A reply left over from the aborted transfer would be taken for the answer to the next command
  // and spoil this download. Its total of 300000 bytes keeps the hook out of it.
  EXPECT_TRUE(ReadWholeFile(S.LocalPath("big.bin")) == Big);
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"})) << "an abort counts for its own transfer only";
}

TEST_F(MainFormDuringDownload, AbortDuringAnUploadSaysSoAndEndsTheFilesThatWereToFollow)
{
  Login();
  // The hook goes by the total alone, so it works for an upload of the same size as well.
  DuringTransfer([this] { S.Form->btnAbort->click(); });
  WriteWholeFile(S.LocalPath("up-large.bin"), Large);
  WriteWholeFile(S.LocalPath("up-after.bin"), "after\n");
  S.Form->UploadFiles(
    {QString::fromStdString(S.LocalPath("up-large.bin")), QString::fromStdString(S.LocalPath("up-after.bin"))});
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  // One message for two files: the abort ends the whole batch. The second file must neither be
  // sent nor get a "Done" of its own, and the checks below look for it on the server's disk.
  ASSERT_EQ(S.Dialogs.Messages.size(), 1);
  EXPECT_TRUE(S.Dialogs.Messages[0].startsWith(QStringLiteral("The upload of up-large.bin was aborted: ")))
    << S.Dialogs.Messages[0].toStdString();
  EXPECT_LT(fs::file_size(S.RemotePath("up-large.bin")), kLargeSize);
  EXPECT_FALSE(fs::exists(S.RemotePath("up-after.bin")));
  EXPECT_FALSE(S.Logged(QStringLiteral("Uploaded up-large.bin.")));
}

TEST_F(MainFormDuringDownload, RecentSitesCannotBeChosenWhileALoginOrATransferRuns)
{
  // The login remembers the site: the menu has an entry from then on.
  auto duringLogin = std::make_shared<std::optional<bool>>();
  // Posted before the login begins, so it runs in one of the login's waits. The optional tells
  // three outcomes apart: empty when the message never ran, otherwise the state the button had. It
  // is shared, so that the message does not point into the test's stack.
  CurrentMessageLoop().Post([this, duringLogin] { *duringLogin = S.Form->btnRecentSites->isEnabled(); });
  Login();
  ASSERT_TRUE(duringLogin->has_value());
  EXPECT_FALSE(**duringLogin);
  EXPECT_TRUE(S.Form->btnRecentSites->isEnabled());
  auto duringTransfer = std::make_shared<std::optional<bool>>();
  DuringTransfer([this, duringTransfer] { *duringTransfer = S.Form->btnRecentSites->isEnabled(); });
  Download(QStringLiteral("large.bin"), S.LocalPath("large.bin"));
  // Without a value the action never ran during the transfer, and reading the optional below would
  // be undefined.
  ASSERT_TRUE(duringTransfer->has_value());
  EXPECT_FALSE(**duringTransfer);
  EXPECT_TRUE(S.Form->btnRecentSites->isEnabled()) << "the menu is back once the transfer is over";
  EXPECT_TRUE(ReadWholeFile(S.LocalPath("large.bin")) == Large);
}

TEST_F(MainFormDuringDownload, SecondActionDuringTheTransferFailsAndLeavesItAlone)
{
  Login();
  // Two actions are tried while the transfer holds the connection, opening a directory and going
  // up. Each must be turned down with a line in the log, hence the count of 2 below, and neither
  // may put its command on the control connection.
  DuringTransfer([this] {
    ASSERT_TRUE(S.Select(QStringLiteral("/docs")));
    S.Form->btnOpenDir->click();
    S.Form->btnGoUp->click();
  });
  const std::string local = S.LocalPath("large.bin");
  Download(QStringLiteral("large.bin"), local);
  // No box opens above the running transfer: the answer goes to the log and status line.
  const QString busy = QStringLiteral("Another operation is in progress on this connection");
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(S.LogLines().count(busy), 2);
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_FALSE(S.Logged(QStringLiteral("CDUP")));
  EXPECT_FALSE(S.Logged(QStringLiteral("CWD /docs")));
  EXPECT_TRUE(ReadWholeFile(local) == Large);
}

TEST_F(MainFormDuringDownload, ClosingTheWindowEndsTheTransferTheSessionAndTheProgram)
{
  Login();
  DuringTransfer([this] { S.Form->close(); });
  const std::string local = S.LocalPath("large.bin");
  // The program's own event loop runs the download, as a click would; closing the window
  // must end that loop, with no box left behind.
  QTimer neverEnds;
  // A guard against hanging: if closing the window does not end the loop, the timer ends it after
  // 60 seconds with code 1. The check on exec() then fails where the test would otherwise wait
  // forever.
  neverEnds.setSingleShot(true);
  QObject::connect(&neverEnds, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  neverEnds.start(60000);
  // Runs as soon as the loop below has started, so the transfer's own waits are nested inside
  // exec(). The form is the timer's context, which drops the call if the form is gone by then.
  QTimer::singleShot(0, S.Form.get(), [this, &local] { Download(QStringLiteral("large.bin"), local); });
  EXPECT_EQ(QApplication::exec(), 0) << "the program went on after its window closed";
  EXPECT_FALSE(S.Form->isVisible());
  EXPECT_TRUE(S.Dialogs.Messages.isEmpty()) << S.Dialogs.Messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(S.Form->voFTP().Active()) << "the session is closed";
  EXPECT_TRUE(S.Logged(QStringLiteral("ABOR")));
  const std::string arrived = ReadWholeFile(local);
  // Closing ends the transfer the way Abort does: the local file keeps a true beginning of the
  // remote one, and here no box tells about it, since there is no window left to show it over.
  ASSERT_LT(arrived.size(), kLargeSize);
  EXPECT_TRUE(arrived == Large.substr(0, arrived.size()));
}

TEST_F(MainFormPlain, ActiveModeCanBeChosenOnlyWithoutTls)
{
  // FillLogin switched TLS off: passive mode may be changed now.
  EXPECT_TRUE(S.Form->cbPassiveMode->isEnabled());
  S.Form->cbPassiveMode->setChecked(false);
  Login();
  Download(QStringLiteral("readme.txt"), S.LocalPath("readme.txt"));
  EXPECT_EQ(ReadWholeFile(S.LocalPath("readme.txt")), "read me\n");
  // In active mode the client announces its own address with PORT and the server connects back, so
  // PASV must not appear. The file's content proves that the data connection really worked that
  // way.
  EXPECT_TRUE(S.Form->memLog->toPlainText().contains(QStringLiteral("PORT ")));
  EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QStringLiteral("PASV")));

  // Ticking TLS must undo the choice made above: passive mode is switched on again and locked,
  // although the session is still open.
  S.Form->cbUseTLS->click();
  EXPECT_TRUE(S.Form->cbPassiveMode->isChecked());
  EXPECT_FALSE(S.Form->cbPassiveMode->isEnabled());
}

TEST_F(MainFormPlain, ProgressBarIsEmptyWhenIdle)
{
  Login();
  // A listing reports progress without a total: the bar stays an empty bar, not a busy one.
  EXPECT_GT(S.Form->ProgressBar->maximum(), S.Form->ProgressBar->minimum());
  // Qt draws a busy indicator when minimum and maximum are both 0, which is why a real range is
  // checked along with the value. The second round shows that a listing after a download takes the
  // bar from full back to empty.
  EXPECT_EQ(S.Form->ProgressBar->value(), S.Form->ProgressBar->minimum());
  Download(QStringLiteral("readme.txt"), S.LocalPath("readme.txt"));
  S.Form->btnGoUp->click();
  EXPECT_GT(S.Form->ProgressBar->maximum(), S.Form->ProgressBar->minimum());
  EXPECT_EQ(S.Form->ProgressBar->value(), S.Form->ProgressBar->minimum());
}

TEST_F(MainFormPlain, NoticesThatTheServerDroppedTheSession)
{
  const struct {
    const char* Name;
    bool KeepAlive; // noticed by the keep-alive, else by the next action
  } cases[] = {{"after the failing action", false}, {"from the keep-alive", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    bool missing = false;
    std::string error;
    // The window from the previous round goes before its server is replaced. Start leaves a new
    // window in S.Form, which is used from the next line on.
    S.Form.reset();
    ASSERT_TRUE(S.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, missing, error)) << error;
    S.FillLogin(false);
    if (c.KeepAlive)
      S.Form->voFTP().SetKeepAlive(100);
    Login();
    S.Dialogs.Errors.clear();
    S.FServer->Stop();
    if (c.KeepAlive) {
      // Keeps the event loop running until the buttons go grey or 20 seconds have passed. Nothing
      // is clicked, so the loss can only be noticed by the component itself, and it must then be
      // told in the status line without a box.
      EXPECT_TRUE(QTest::qWaitFor([this] { return !S.Form->btnDownload->isEnabled(); }, 20000));
      EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << "nobody clicked anything";
    } else {
      // Going up needs the server, so this click runs into the lost connection. The user gets a
      // single box, with the plain explanation first and the technical text after "Details: ".
      S.Form->btnGoUp->click();
      ASSERT_EQ(S.Dialogs.Errors.size(), 1);
      EXPECT_TRUE(S.Dialogs.Errors[0].startsWith(QStringLiteral("The connection to the server was lost")))
        << S.Dialogs.Errors[0].toStdString();
      EXPECT_TRUE(S.Dialogs.Errors[0].contains(QStringLiteral("\n\nDetails: "))) << "the technical text below";
    }
    EXPECT_FALSE(S.Form->voFTP().Active());
    EXPECT_EQ(S.Form->windowTitle(), AppTitle());
    EXPECT_FALSE(S.Form->btnDownload->isEnabled());
    EXPECT_FALSE(S.Form->btnAbort->isEnabled());
    EXPECT_TRUE(S.Entries().isEmpty());
    EXPECT_TRUE(S.Form->lblStatus->text().contains(QStringLiteral("connection to the server was")))
      << S.Form->lblStatus->text().toStdString();
  }
}

TEST_F(MainFormPlain, DownloadProposesOnlyTheLastPartOfTheServersName)
{
  // A remote name may carry a path, and only what follows its last slash may reach the save
  // dialog: "sub/../../x" becomes "x" and "../../.bashrc" becomes ".bashrc", both placed in the
  // home folder. Otherwise such a name could lead the proposal out of that folder.
  const struct {
    const char* Remote;
    const char* Proposed;
  } cases[] = {{"sub/../../x", "x"}, {"../../.bashrc", ".bashrc"}, {"plain.txt", "plain.txt"}};
  TvoFtp& ftp = S.Form->voFTP();
  for (const auto& c : cases) {
    S.Form->lbList->clear();
    TvoFtpFileInfo entry;
    entry.Name = c.Remote;
    // The listing handler is called by hand with the prepared entry, as the component would do for
    // a listed line. This puts names into the list that the test server's directory could not
    // hold, and it needs no login.
    ftp.OnDirectoryListing(&ftp, entry, c.Remote);
    ASSERT_TRUE(S.Select(QLatin1String(c.Remote)));
    S.Dialogs.SaveNames = {QString()};
    // The handler is called directly because the button is disabled while logged out, and click()
    // does nothing on a disabled button. The null save name cancels the dialog, so no transfer is
    // tried.
    S.Form->btnDownloadClick();
    EXPECT_EQ(S.Dialogs.ProposedNames.last(), QDir::home().filePath(QLatin1String(c.Proposed))) << c.Remote;
  }
}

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
  // The first download still proposes the home folder: the cancelled upload chose nothing, and the
  // proposal is made before the user picks a file. The folder picked here shows from the following
  // download on.
  EXPECT_EQ(S.Dialogs.ProposedNames.last(), QDir(home).filePath(QStringLiteral("readme.txt")));

  // The folder of the file chosen is where both dialogs start next, in this window and
  // in the next one.
  Download(QStringLiteral("big.bin"), S.LocalPath("big.bin"));
  EXPECT_EQ(S.Dialogs.ProposedNames.last(), QDir(chosen).filePath(QStringLiteral("big.bin")));
  // A second window beside the first one. It must know the folder although nothing was ever chosen
  // in it, so the folder has to be kept outside the window. It is not logged in, hence the direct
  // call of the handler.
  TMainForm next;
  S.Dialogs.OpenNames = {QString()};
  next.btnUploadClick();
  EXPECT_EQ(S.Dialogs.OpenFolders.last(), chosen);

  // A remembered folder that has gone gives the home folder again.
  auto gone = std::make_unique<QTemporaryDir>();
  WriteWholeFile(gone->filePath(QStringLiteral("up.txt")).toStdString(), "up\n");
  S.Dialogs.OpenNames = {gone->filePath(QStringLiteral("up.txt"))};
  S.Form->btnUpload->click();
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up.txt")), "up\n");
  // Destroying the object removes the folder from the disk. It was the last one chosen, so the
  // next dialog meets a remembered path that no longer exists.
  gone.reset();
  S.Dialogs.OpenNames = {QString()};
  S.Form->btnUpload->click();
  EXPECT_EQ(S.Dialogs.OpenFolders.last(), home);
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainFormPlain, KeysOfAFileManagerWorkOnTheList)
{
  Login();
  QTreeWidget* list = S.Form->lbList;
  list->setFocus();
  ASSERT_TRUE(S.Select(QStringLiteral("/docs")));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(S.Entries(), QStringList({"inside.txt"}));
  QTest::keyClick(list, Qt::Key_Backspace);
  EXPECT_EQ(S.Entries().size(), 3);

  // Enter on a file downloads it.
  S.Dialogs.SaveNames = {QString::fromStdString(S.LocalPath("readme.txt"))};
  ASSERT_TRUE(S.Select(QStringLiteral("readme.txt")));
  // Key_Enter is the key of the number pad and Key_Return the main one. Qt treats them as two
  // keys, and the test uses both.
  QTest::keyClick(list, Qt::Key_Enter);
  EXPECT_EQ(ReadWholeFile(S.LocalPath("readme.txt")), "read me\n");
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));

  ASSERT_TRUE(S.Select(QStringLiteral("readme.txt")));
  S.Dialogs.Values = {QStringLiteral("renamed.txt")};
  QTest::keyClick(list, Qt::Key_F2);
  EXPECT_EQ(S.Dialogs.Asked, QStringList({"New File Name|readme.txt"}));
  EXPECT_TRUE(fs::exists(S.RemotePath("renamed.txt")));

  // Delete asks first, for files and folders alike.
  ASSERT_TRUE(S.Select(QStringLiteral("renamed.txt")));
  // The answers are used in order: the first Delete is refused and the file stays, the second is
  // confirmed and the file goes. Both questions must have been asked.
  S.Dialogs.ConfirmAnswers = {false, true};
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_TRUE(fs::exists(S.RemotePath("renamed.txt")));
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_FALSE(fs::exists(S.RemotePath("renamed.txt")));
  EXPECT_EQ(S.Dialogs.Questions, QStringList({"Do you wish to delete the renamed.txt file ?",
                                              "Do you wish to delete the renamed.txt file ?"}));

  // F5 lists again: a file made behind the window's back shows up.
  WriteWholeFile(S.RemotePath("new.txt"), "new");
  S.Form->activateWindow();
  // Key shortcuts and hasFocus() depend on the window being the active one, and activation is up
  // to the window system, so it has to be waited for.
  ASSERT_TRUE(QTest::qWaitForWindowActive(S.Form.get(), 5000));
  QTest::keyClick(list, Qt::Key_F5);
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("new.txt")));
  // Ctrl+L goes to the host field.
  QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(S.Form->edtServer->hasFocus());
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainFormPlain, FilesDroppedOnTheListAreUploadedEachThroughTheQuestion)
{
  Login();
  const std::string fresh = RandomBytes(70000, 21);
  const std::string partial = RandomBytes(90000, 22);
  WriteWholeFile(S.LocalPath("fresh.bin"), fresh);
  WriteWholeFile(S.LocalPath("partial.bin"), partial);
  // The server holds the first 30000 of 90000 bytes. Answered with mrNo, the drop has to append
  // the other 60000, which the APPE line and the complete file confirm.
  WriteWholeFile(S.RemotePath("partial.bin"), partial.substr(0, 30000));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(S.LocalPath("fresh.bin"))),
                QUrl::fromLocalFile(QString::fromStdString(S.LocalPath("partial.bin")))});
  // Drag and drop events of a scrolling view go to its viewport, not to the view itself. The mime
  // data is only pointed to by both events, so it has to live until the drop has been handled.
  QWidget* target = S.Form->lbList->viewport();
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // One answer for two files: fresh.bin is not on the server and is uploaded without a question.
  // The whole drop then ends in a single "Done".
  S.Dialogs.FileActions = {TvoModalResult::mrNo};
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(S.Dialogs.FileExistsNames, QStringList({"partial.bin"}));
  EXPECT_TRUE(ReadWholeFile(S.RemotePath("fresh.bin")) == fresh);
  EXPECT_TRUE(ReadWholeFile(S.RemotePath("partial.bin")) == partial);
  EXPECT_TRUE(S.Logged(QStringLiteral("APPE partial.bin")));
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("fresh.bin")));
}

TEST_F(MainFormPlain, SitesAreRememberedAndPasswordsOnlyInTheKeyring)
{
  TFakePasswordStore keyring;
  const QString host = QString::fromStdString(S.FServer->Host());
  // Keyring entries are kept under user@host:port, so the same user on another port has a password
  // of its own.
  const QString key = QStringLiteral("%1@%2:%3").arg(QString::fromStdString(S.User), host).arg(S.FServer->Port());
  // A password comes back only when the box was ticked and a keyring is there. Without a keyring
  // the login still succeeds, the log says that the password was not remembered, and it must not
  // end up in the settings file instead.
  const struct {
    const char* Name;
    bool Remember;
    bool KeyringThere;
    bool PasswordBack;
  } cases[] = {
    {"not ticked", false, true, false},
    {"ticked", true, true, true},
    {"ticked without a keyring", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    keyring.Passwords.clear();
    keyring.Available = c.KeyringThere;
    // A window fills its fields from the remembered site when it is created. The previous round's
    // site therefore has to be forgotten before the new window is made, or the case would not
    // start from nothing.
    ForgetEverything();
    S.Form = std::make_unique<TMainForm>();
    S.Form->show();
    S.FillLogin(false);
    S.Form->edtStartDir->setText(QStringLiteral("/docs"));
    S.Form->cbRememberPassword->setChecked(c.Remember);
    Login();
    EXPECT_EQ(keyring.Passwords.value(key), c.PasswordBack ? QString::fromStdString(S.Password) : QString());
    if (c.Remember && !c.KeyringThere) {
      EXPECT_TRUE(S.Form->memLog->toPlainText().contains(QStringLiteral("The password was not remembered")));
    }
    S.Form->btnLogout->click();

    // A new window starts with the last site.
    S.Form = std::make_unique<TMainForm>();
    EXPECT_EQ(S.Form->edtServer->text(), host);
    EXPECT_EQ(S.Form->edtPort->text(), QString::number(S.FServer->Port()));
    EXPECT_EQ(S.Form->edtUser->text(), QString::fromStdString(S.User));
    EXPECT_EQ(S.Form->edtStartDir->text(), QStringLiteral("/docs"));
    EXPECT_FALSE(S.Form->cbUseTLS->isChecked());
    EXPECT_TRUE(S.Form->cbPassiveMode->isChecked());
    // The tick itself is remembered even when the keyring was missing and the password was not
    // stored.
    EXPECT_EQ(S.Form->cbRememberPassword->isChecked(), c.Remember);
    EXPECT_EQ(S.Form->edtPassword->text(), c.PasswordBack ? QString::fromStdString(S.Password) : QString());
    // A remembered password stays with its site: changing the host (by hand or from the
    // command line) clears it.
    if (c.PasswordBack) {
      TvoLaunchOptions other;
      other.Host = QStringLiteral("other.example");
      S.Form->ApplyLaunchOptions(other);
      EXPECT_TRUE(S.Form->edtPassword->text().isEmpty());
      // Choosing the remembered site again brings its password back from the keyring after the
      // change of host had cleared it. That also gives the typed letter below a filled field to
      // clear.
      S.Form->ApplySite(TvoSiteHistory().Sites().front());
      EXPECT_EQ(S.Form->edtPassword->text(), QString::fromStdString(S.Password));
      QTest::keyClick(S.Form->edtServer, Qt::Key_X);
      EXPECT_TRUE(S.Form->edtPassword->text().isEmpty());
    }
    // The settings file never holds the password.
    QSettings settings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
    // Writes pending changes to the disk, because the next line reads the file itself and not the
    // settings object.
    settings.sync();
    EXPECT_EQ(ReadWholeFile(settings.fileName().toStdString()).find(S.Password), std::string::npos);
  }
}

TEST_F(MainFormPlain, RecentSitesAreOfferedOnTheHostField)
{
  // The same server under two names is two sites.
  Login();
  S.Form->btnLogout->click();
  S.Form->edtServer->setText(QStringLiteral("localhost"));
  S.Form->edtStartDir->setText(QStringLiteral("/docs"));
  Login();
  S.Form->btnLogout->click();
  const QList<QAction*> sites = S.Form->mnuRecentSites->actions();
  // The latest login comes first: localhost was used second and is therefore sites[0]. Both names
  // reach the same server, but the entries are told apart by the host as typed.
  ASSERT_EQ(sites.size(), 2);
  const QString port = QString::number(S.FServer->Port());
  EXPECT_EQ(sites[0]->text(), QStringLiteral("%1@localhost:%2").arg(QString::fromStdString(S.User), port));
  EXPECT_EQ(sites[1]->text(), QStringLiteral("%1@127.0.0.1:%2").arg(QString::fromStdString(S.User), port));
  // Emptied so that the values found after the click must come from the chosen site.
  S.Form->edtServer->clear();
  S.Form->edtPort->clear();
  sites[1]->trigger();
  EXPECT_EQ(S.Form->edtServer->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(S.Form->edtPort->text(), port);
  // The site keeps the start directory as it was typed. The first login left it empty, and
  // although the window then showed "/" in the field, that value must not be stored.
  EXPECT_EQ(S.Form->edtStartDir->text(), QString());
  const QStringList offered = static_cast<QStringListModel*>(S.Form->edtServer->completer()->model())->stringList();
  EXPECT_EQ(offered, QStringList({"localhost", "127.0.0.1"}));
}

TEST_F(MainFormPlain, ALoginToAServerThatNeverAnswersCanBeCancelled)
{
  const struct {
    const char* Name;
    // A pointer to a member of the window, so the table can name the button before it is looked up
    // in the current form.
    QPushButton* TMainForm::*Button;
  } cases[] = {{"Abort", &TMainForm::btnAbort}, {"Logout", &TMainForm::btnLogout}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    S.Form->edtPort->setText(QString::number(silent.Port()));
    auto enabledDuringLogin = std::make_shared<std::optional<bool>>();
    QPushButton* button = (*S.Form).*c.Button;
    // Has to be posted before ClickLogin, which does not return while the login waits for a
    // greeting that never comes. The message runs within that wait, notes whether Abort was
    // enabled and then clicks the button of this case.
    CurrentMessageLoop().Post([this, button, enabledDuringLogin] {
      *enabledDuringLogin = S.Form->btnAbort->isEnabled();
      button->click();
    });
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(enabledDuringLogin->has_value()) << "the login did not wait";
    EXPECT_TRUE(**enabledDuringLogin) << "Abort is enabled while the login runs";
    // Cancelling is the user's own wish, so it counts as no error: no box appears, only the line
    // in the status label.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(S.Form->voFTP().Active());
    EXPECT_EQ(S.Form->lblStatus->text(), QStringLiteral("The login was cancelled."));
    EXPECT_FALSE(S.Form->btnAbort->isEnabled());
    EXPECT_EQ(S.Form->windowTitle(), AppTitle());
  }
  // The window logs in as before.
  S.FillLogin(false);
  Login();
}

TEST_F(MainFormPlain, ErrorsSayWhatHappenedAndWhatToTry)
{
  TSilentServer closed; // bound, listening; its port is closed once the object goes
  int closedPort = 0;
  {
    // Gives a port number on which nobody listens: the system hands one out, and the end of this
    // block releases it before the logins below use it.
    TSilentServer gone;
    closedPort = gone.Port();
  }
  // Plain is the start of the text meant for the user, Technical a piece of the wording below
  // "Details: ". TLS is tried twice against the same plain server, because the two modes fail at
  // different points: automatic mode fails in the handshake, explicit mode at the AUTH command.
  const struct {
    const char* Name;
    QString Host;
    int Port;
    bool UseTls;
    int TlsMode;           // automatic 0, explicit 1
    const char* Plain;     // the start of the text
    const char* Technical; // in the details
  } cases[] = {
    {"TLS against a plain port", QString::fromStdString(S.FServer->Host()), S.FServer->Port(), true, 0,
     "The secure (TLS) connection to", "wrong version number"},
    {"explicit TLS against a server without it", QString::fromStdString(S.FServer->Host()), S.FServer->Port(), true, 1,
     "The server 127.0.0.1 (port", "AUTH"},
    {"host not found", QStringLiteral("no-such-host.invalid"), 21, false, 0,
     "The host name \"no-such-host.invalid\" could not be found.", ""},
    {"nobody listening", QStringLiteral("127.0.0.1"), closedPort, false, 0, "The server 127.0.0.1 (port", "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    S.Form->edtServer->setText(c.Host);
    S.Form->edtPort->setText(QString::number(c.Port));
    // A click and not setChecked(), so that the box behaves as it does under the user's mouse,
    // including what the window does on a click. It toggles, hence the comparison first.
    if (S.Form->cbUseTLS->isChecked() != c.UseTls)
      S.Form->cbUseTLS->click();
    S.Form->cbTlsMode->setCurrentIndex(c.TlsMode);
    const QStringList errors = S.ClickLogin();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QLatin1String(c.Plain))) << errors[0].toStdString();
    // Checked in both directions: the hint must be there for explicit mode and must be missing
    // from the other three cases.
    EXPECT_EQ(errors[0].contains(QStringLiteral("does not offer TLS")), c.TlsMode == 1) << errors[0].toStdString();
    // Takes what follows the separator. If the separator is missing the result is empty, and the
    // next check fails.
    const QString details = errors[0].section(QStringLiteral("\n\nDetails: "), 1);
    EXPECT_FALSE(details.isEmpty()) << errors[0].toStdString();
    EXPECT_TRUE(details.contains(QLatin1String(c.Technical), Qt::CaseInsensitive)) << errors[0].toStdString();
    EXPECT_FALSE(S.Form->voFTP().Active());
  }
}

// A download from a server that sends slowly, and a click that fails while it runs.
TEST(MainFormThrottled, AMessageDuringATransferDoesNotHoldIt)
{
  if (!TPyFtpdServer::Available())
    GTEST_SKIP() << "python3-pyftpdlib or python3-openssl is not installed";
  constexpr int32_t kLimit = 256 * 1024;
  // The file is 2.5 times the limit, 655360 against 262144 bytes, so it cannot go out in one go
  // and time is left for a click in the middle.
  constexpr size_t kSize = 640 * 1024;
  auto server = std::make_unique<TPyFtpdVariantServer>();
  // The limit has to be set before StartWith, which takes the server over and starts it; the local
  // pointer is empty after that.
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
  // Holds -1 until the click has been posted, 0 while the message waits, and then the number of
  // bytes that had arrived when it ran. A value between 0 and kSize at the end proves that the
  // click came in the middle of the transfer.
  auto atMessage = std::make_shared<int64_t>(-1);
  auto last = std::make_shared<int64_t>(0);
  S.Form->voFTP().OnProgress = [&S, windowHandler, atMessage, last](TObject* Sender, int64_t ADone, int64_t ATotal) {
    windowHandler(Sender, ADone, ATotal);
    // Progress without this file's total, such as that of replies on the control connection, must
    // not set off the click.
    if (ATotal != static_cast<int64_t>(kSize))
      return;
    *last = ADone;
    if (*atMessage < 0 && ADone > 0) {
      *atMessage = 0;
      CurrentMessageLoop().Post([&S, atMessage, last] {
        *atMessage = *last;
        // Going up is refused while the connection is busy. The refusal must not open a box,
        // because a box waiting for an answer could hold up the transfer; it goes to the log
        // instead.
        S.Form->btnGoUp->click();
      });
    }
  };
  S.Dialogs.SaveNames = {QString::fromStdString(S.LocalPath("slow.bin"))};
  ASSERT_TRUE(S.Select(QStringLiteral("slow.bin")));
  S.Form->btnDownload->click();
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty())
    << "a box during the transfer: " << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  ASSERT_GT(*atMessage, 0);
  EXPECT_LT(*atMessage, static_cast<int64_t>(kSize)) << "the message came while the transfer ran";
  EXPECT_TRUE(S.Logged(QStringLiteral("Another operation is in progress on this connection")));
  // The complete file shows that the bytes after the refused click still arrived, and the missing
  // CDUP below shows that the refused command was not sent later either.
  EXPECT_TRUE(ReadWholeFile(S.LocalPath("slow.bin")) == content);
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_FALSE(S.Logged(QStringLiteral("CDUP")));
}

} // namespace
} // namespace vo::test
