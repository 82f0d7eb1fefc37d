#include "voMainFormTestUtils.h"

#include "app/voAppSettings.h"
#include "ftp/voFtp.h"
#include "platform/voMessageLoop.h"
#include "support/voRequireTool.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBigSize = 300000;

// A logged-out window beside a plain pyftpdlib server serving readme.txt, big.bin and
// docs/inside.txt.
class MainFormPlain : public testing::Test {
protected:
  void SetUp() override
  {
    bool missing = false;
    std::string error;
    if (!S.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, missing, error)) {
      VO_REQUIRE_PEER(!missing, error);
      FAIL() << error;
    }
    fs::create_directory(S.RemotePath("docs"));
    WriteWholeFile(S.RemotePath("readme.txt"), "read me\n");
    WriteWholeFile(S.RemotePath("docs/inside.txt"), "inside\n");
    Big = RandomBytes(kBigSize, 7);
    WriteWholeFile(S.RemotePath("big.bin"), Big);
    S.FillLogin(false);
  }

  void Login()
  {
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString() << "\n" << S.FServer->Log();
    ASSERT_TRUE(S.Form->voFTP().Active());
  }

  // Downloads AEntry into ALocal (answering the save dialog and, when asked, AAction).
  void Download(const QString& AEntry, const std::string& ALocal,
                std::optional<TvoModalResult> AAction = std::nullopt)
  {
    S.Form->memLog->clear();
    S.Dialogs.SaveNames.push_back(QString::fromStdString(ALocal));
    if (AAction)
      S.Dialogs.FileActions.push_back(*AAction);
    ASSERT_TRUE(S.Select(AEntry));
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
  EXPECT_EQ(S.Entries(), QStringList({"/docs", "big.bin", "readme.txt"}));
  EXPECT_EQ(S.Form->windowTitle(), AppTitle() + QStringLiteral(" - Connected"));
  for (QPushButton* button : {S.Form->btnOpenDir, S.Form->btnGoUp, S.Form->btnMakeDir, S.Form->btnRemoveDir,
                              S.Form->btnDownload, S.Form->btnUpload, S.Form->btnDeleteFile, S.Form->btnRename,
                              S.Form->btnAbort})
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
  EXPECT_TRUE(S.Form->btnLogin->isEnabled());
  EXPECT_TRUE(S.Form->btnLogout->isEnabled());
}

TEST_F(MainFormPlain, StartDirectoryIsListedOnlyWhenItIsAnAbsolutePath)
{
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
    S.Form->btnLogout->click();
  }
}

TEST_F(MainFormPlain, LoginWhileConnectedOnlyShowsTheMessage)
{
  Login();
  S.Form->memLog->clear();
  S.Form->btnLogin->click();
  ASSERT_FALSE(S.Dialogs.Messages.isEmpty());
  EXPECT_EQ(S.Dialogs.Messages.last(), QStringLiteral("You are already connected. Please click Logout to disconnect."));
  EXPECT_TRUE(S.Form->memLog->toPlainText().isEmpty());
  EXPECT_TRUE(S.Form->voFTP().Active());
  EXPECT_EQ(S.Entries().size(), 3);
}

TEST_F(MainFormPlain, FailedLoginShowsTheErrorAndLeavesTheWindowAsItWas)
{
  S.Form->edtPassword->setText(QStringLiteral("wrong"));
  const QStringList errors = S.ClickLogin();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("Authentication failed"))) << errors[0].toStdString();
  EXPECT_FALSE(S.Form->voFTP().Active());
  EXPECT_EQ(S.Form->windowTitle(), AppTitle());
  EXPECT_TRUE(S.Form->edtStartDir->text().isEmpty());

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
  EXPECT_TRUE(S.Logged(QStringLiteral("CWD /")));
  EXPECT_TRUE(S.Logged(QStringLiteral("CWD /docs")));
  EXPECT_FALSE(S.Logged(QStringLiteral("CWD //docs")));
  EXPECT_EQ(S.Entries(), QStringList({"inside.txt"}));

  // Opening a file entry does nothing.
  S.Form->memLog->clear();
  ASSERT_TRUE(S.Select(QStringLiteral("inside.txt")));
  S.Form->btnOpenDir->click();
  EXPECT_TRUE(S.Form->memLog->toPlainText().isEmpty());

  S.Form->btnGoUp->click();
  EXPECT_TRUE(S.Logged(QStringLiteral("CDUP")));
  EXPECT_EQ(S.Entries().size(), 3);

  // A double click opens a directory as the button does.
  ASSERT_TRUE(S.Select(QStringLiteral("/docs")));
  emit S.Form->lbList->itemDoubleClicked(S.Form->lbList->currentItem());
  EXPECT_EQ(S.Entries(), QStringList({"inside.txt"}));
}

TEST_F(MainFormPlain, MakesAndRemovesDirectoriesByTheirFullPath)
{
  Login();
  S.Dialogs.Values = {QStringLiteral("made")};
  S.Form->btnMakeDir->click();
  EXPECT_EQ(S.Dialogs.Asked, QStringList({"New Dir Name|NewName"}));
  EXPECT_TRUE(S.Logged(QStringLiteral("MKD made")));
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("/made")));
  EXPECT_TRUE(fs::is_directory(S.RemotePath("made")));

  // A cancelled name makes nothing.
  S.Form->memLog->clear();
  S.Dialogs.Values = {QString()};
  S.Form->btnMakeDir->click();
  EXPECT_TRUE(S.Form->memLog->toPlainText().isEmpty());

  ASSERT_TRUE(S.Select(QStringLiteral("/made")));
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
  EXPECT_TRUE(S.Logged(QStringLiteral("RMD /docs/inner")));
  EXPECT_FALSE(fs::exists(S.RemotePath("docs/inner")));
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainFormPlain, RenamesAndDeletesFiles)
{
  Login();
  ASSERT_TRUE(S.Select(QStringLiteral("readme.txt")));
  S.Form->memLog->clear();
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
    fs::remove(local);
    if (c.LocalBefore)
      WriteWholeFile(local, *c.LocalBefore);
    S.Dialogs.Messages.clear();
    Download(QStringLiteral("big.bin"), local, c.Action);
    EXPECT_EQ(S.Dialogs.ProposedNames.last(), QStringLiteral("big.bin"));
    EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
    EXPECT_TRUE(ReadWholeFile(local) == Big);
    EXPECT_TRUE(S.Logged(QStringLiteral("RETR big.bin")));
    if (c.Restart) {
      EXPECT_TRUE(S.Logged(QLatin1String(c.Restart)));
    } else {
      EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QStringLiteral("REST ")));
    }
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
  EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QStringLiteral("LIST")));
  EXPECT_EQ(ReadWholeFile(S.RemotePath("up.bin")), "keep");
}

// A large file, and a hook that runs AAction as a message of the window's loop once the
// download has started: it then runs inside one of the transfer's waits, as a click would.
class MainFormDuringDownload : public MainFormPlain {
protected:
  static constexpr size_t kLargeSize = 16u << 20;

  void SetUp() override
  {
    MainFormPlain::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    Large = RandomBytes(kLargeSize, 3);
    WriteWholeFile(S.RemotePath("large.bin"), Large);
  }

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
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_TRUE(S.Logged(QStringLiteral("ABOR")));
  const std::string arrived = ReadWholeFile(local);
  EXPECT_GT(arrived.size(), 0u);
  ASSERT_LT(arrived.size(), kLargeSize);
  EXPECT_TRUE(arrived == Large.substr(0, arrived.size()));

  // The control connection is still in step: the next download is whole.
  Download(QStringLiteral("big.bin"), S.LocalPath("big.bin"));
  EXPECT_TRUE(ReadWholeFile(S.LocalPath("big.bin")) == Big);
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainFormDuringDownload, SecondActionDuringTheTransferFailsAndLeavesItAlone)
{
  Login();
  DuringTransfer([this] {
    ASSERT_TRUE(S.Select(QStringLiteral("/docs")));
    S.Form->btnOpenDir->click();
    S.Form->btnGoUp->click();
  });
  const std::string local = S.LocalPath("large.bin");
  Download(QStringLiteral("large.bin"), local);
  const QString busy = QStringLiteral("Another operation is in progress on this connection");
  EXPECT_EQ(S.Dialogs.Errors, QStringList({busy, busy}));
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));
  EXPECT_FALSE(S.Logged(QStringLiteral("CDUP")));
  EXPECT_FALSE(S.Logged(QStringLiteral("CWD /docs")));
  EXPECT_TRUE(ReadWholeFile(local) == Large);
}

TEST_F(MainFormDuringDownload, ClosingTheWindowEndsTheTransfer)
{
  Login();
  DuringTransfer([this] { S.Form->close(); });
  const std::string local = S.LocalPath("large.bin");
  Download(QStringLiteral("large.bin"), local);
  EXPECT_FALSE(S.Form->isVisible());
  EXPECT_TRUE(S.Logged(QStringLiteral("ABOR")));
  const std::string arrived = ReadWholeFile(local);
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
  EXPECT_TRUE(S.Form->memLog->toPlainText().contains(QStringLiteral("PORT ")));
  EXPECT_FALSE(S.Form->memLog->toPlainText().contains(QStringLiteral("PASV")));

  S.Form->cbUseTLS->click();
  EXPECT_TRUE(S.Form->cbPassiveMode->isChecked());
  EXPECT_FALSE(S.Form->cbPassiveMode->isEnabled());
}

} // namespace
} // namespace vo::test
