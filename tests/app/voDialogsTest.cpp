/*
 * Drives the dialogs and the main window through their own controls and checks what a user meets:
 * texts, defaults, layout, tab order and the answer each way of closing gives. A test that opens a
 * modal dialog first creates a TWhenShown, whose action closes the dialog from inside, so that the
 * blocking call returns and its result can be checked. Messages and opened addresses land in a
 * TScriptedDialogs that is created beforehand and never handed over. The log and progress tests
 * call the handlers of the form's TvoFtp directly, with no server. Settings outlive a test, so the
 * tests that write them remove them again.
 */
#include "app/fileDlg.h"
#include "app/main.h"
#include "app/newDlg.h"
#include "app/voAppSettings.h"
#include "app/voCertificateDialog.h"
#include "app/voLocalPane.h"
#include "app/voQtUserDialogs.h"
#include "ftp/voFtp.h"
#include "platform/voVersion.h"
#include "tls/voOpenSslVersion.h"
#include "voMainFormTestUtils.h"
#include "voScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace vo::test {
namespace {

// Runs AAction on the first shown window of type TDialog, from inside its modal loop: a
// modal dialog is answered the moment it is on screen, without a timer.
template <typename TDialog>
class TWhenShown : public QObject {
public:
  // A filter on the application sees the events of every object in the main thread, so the dialog
  // may be created later, deep inside the call under test. Create this object before that call,
  // and keep it alive until the call returns, because the queued action uses it.
  explicit TWhenShown(std::function<void(TDialog&)> AAction) : FAction(std::move(AAction))
  {
    qApp->installEventFilter(this);
  }
  ~TWhenShown() override { qApp->removeEventFilter(this); }
  // Turns true when the window is shown, a moment before the queued action itself runs.
  bool Ran() const { return FRan; }

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override
  {
    if (AEvent->type() == QEvent::Show && !FRan)
      if (auto* dialog = dynamic_cast<TDialog*>(AWatched)) {
        // Set before the action is queued, so a second Show, of this dialog or another of its
        // type, does not run the action again.
        FRan = true;
        // Queued because Show is delivered before the dialog's loop is running; a click made right
        // here would close the dialog too early for exec(). With the dialog as context object, Qt
        // drops the call if the dialog is destroyed first.
        QMetaObject::invokeMethod(
          dialog, [this, dialog] { FAction(*dialog); }, Qt::QueuedConnection);
      }
    // The base class returns false, so the event goes on to its window and the filter only
    // watches.
    return QObject::eventFilter(AWatched, AEvent);
  }

private:
  std::function<void(TDialog&)> FAction;
  bool FRan = false;
};

TEST(NewDialog, RefusesAnEmptyNameAndReturnsTheEnteredOne)
{
  TScriptedDialogs dialogs;
  TNewDialog dialog;
  dialog.Prepare(QStringLiteral("New Dir Name"), QStringLiteral("NewName"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Dir Name"));
  EXPECT_EQ(dialog.lblName->text(), QStringLiteral("New Dir Name"));
  EXPECT_EQ(dialog.edtName->text(), QStringLiteral("NewName"));
  dialog.show();
  // With the field empty, OK has to do two things: report the message and leave the dialog open.
  // The same dialog then accepts "made", so a refusal does not end it.
  dialog.edtName->clear();
  dialog.btnOK->click();
  EXPECT_EQ(dialogs.Messages, QStringList({"The value can not be empty"}));
  EXPECT_TRUE(dialog.isVisible());
  // Cancel (also the close box) is always allowed.
  EXPECT_TRUE(dialog.FormCloseQuery(QDialog::Rejected));
  dialog.edtName->setText(QStringLiteral("made"));
  dialog.btnOK->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Value(), QStringLiteral("made"));
}

TEST(NewDialog, AskValueGivesTheTextOrEmptyWhenCancelled)
{
  TScriptedDialogs dialogs;
  {
    // The action has to be armed before AskValue, which blocks until the dialog closes. The block
    // removes this filter before the next one is installed.
    TWhenShown<TNewDialog> answer([](TNewDialog& ADialog) {
      ADialog.edtName->setText(QStringLiteral("typed"));
      ADialog.btnOK->click();
    });
    EXPECT_EQ(TNewDialog::AskValue(QStringLiteral("New File Name"), QStringLiteral("old.txt")),
              QStringLiteral("typed"));
    EXPECT_TRUE(answer.Ran());
  }
  {
    TWhenShown<TNewDialog> answer([](TNewDialog& ADialog) {
      ADialog.edtName->clear();
      ADialog.btnCancel->click();
    });
    EXPECT_TRUE(TNewDialog::AskValue(QStringLiteral("New File Name"), QStringLiteral("old.txt")).isEmpty());
  }
  // The second dialog was cancelled with an empty field, so this shows that the check for an empty
  // value is skipped on Cancel.
  EXPECT_TRUE(dialogs.Messages.isEmpty());
}

TEST(FileExistsDialog, EachButtonGivesItsAnswer)
{
  const struct {
    // A pointer to member, since the dialog exists only while AskFileAction runs; the table names
    // the button, and the action applies it to the dialog it is given.
    QPushButton* TFileExistsDialog::*Button;
    TvoModalResult Answer;
  } cases[] = {
    {&TFileExistsDialog::btnReplace, TvoModalResult::mrYes},
    {&TFileExistsDialog::btnResume, TvoModalResult::mrNo},
    {&TFileExistsDialog::btnCancel, TvoModalResult::mrCancel},
  };
  for (const auto& c : cases) {
    TWhenShown<TFileExistsDialog> answer([&c](TFileExistsDialog& ADialog) {
      // U+200B is a zero-width space: invisible, but a place where a line may break. It is taken
      // out so that the path compares as plain text.
      EXPECT_EQ(ADialog.lblCaption->text().remove(QChar(0x200B)), QStringLiteral("File already exists /tmp/a.bin"));
      (ADialog.*c.Button)->click();
    });
    EXPECT_EQ(TFileExistsDialog::AskFileAction(QStringLiteral("/tmp/a.bin")), c.Answer);
  }
  // Closing the window counts as Cancel.
  TWhenShown<TFileExistsDialog> close([](TFileExistsDialog& ADialog) { ADialog.reject(); });
  EXPECT_EQ(TFileExistsDialog::AskFileAction(QStringLiteral("/tmp/a.bin")), TvoModalResult::mrCancel);
}

TEST(FileExistsDialog, LongPathWrapsInsideTheLabel)
{
  TFileExistsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("File Exists Dialog"));
  // Sixty letters in a row offer no natural place to break, so this path wraps only if the label
  // is given one.
  const QString path =
    QStringLiteral("/home/someone/Downloads/") + QString(60, QLatin1Char('n')) + QStringLiteral(".iso");
  dialog.Prepare(path);
  EXPECT_TRUE(dialog.lblCaption->wordWrap());
  EXPECT_EQ(dialog.lblCaption->width(), 331);
  const int oneLine = dialog.lblCaption->fontMetrics().height();
  // heightForWidth gives the height the wrapped text needs at that width; two line heights or more
  // prove that it really breaks.
  EXPECT_GE(dialog.lblCaption->heightForWidth(331), 2 * oneLine);
}

TEST(DemoBaseForm, EveryBannerPictureOpensTheSupportAddress)
{
  TScriptedDialogs dialogs;
  // Opened under the names the form's settings use, so the value set here is the address its
  // pictures open.
  QSettings settings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
  settings.setValue(QStringLiteral("SupportAddress"), QStringLiteral("https://support.example.org/ftp"));
  settings.sync();
  TvoDemoBaseForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("voDemoBaseForm"));
  form.show();
  for (QLabel* picture : {form.imLogoLeft, form.imLogoMiggle, form.imLogoRight}) {
    EXPECT_EQ(picture->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(picture, Qt::LeftButton);
  }
  // QStringList(3, x) is a list of three equal entries, one for each picture clicked.
  EXPECT_EQ(dialogs.OpenedUrls, QStringList(3, QStringLiteral("https://support.example.org/ftp")));
  EXPECT_EQ(form.imLogoLeft->size(), QSize(406, 78));
  EXPECT_EQ(form.imLogoRight->size(), QSize(209, 78));
  // The middle picture fills what the two fixed ones leave: in a form 1000 wide that would be 1000
  // - 406 - 209 = 385.
  EXPECT_EQ(form.imLogoMiggle->width(), form.width() - 406 - 209);

  // Without an address the click opens nothing.
  settings.remove(QStringLiteral("SupportAddress"));
  settings.sync();
  // The same form is clicked again, so the address must be looked up at each click; one kept from
  // the form's creation would open a fourth time.
  QTest::mouseClick(form.imLogoLeft, Qt::LeftButton);
  EXPECT_EQ(dialogs.OpenedUrls.size(), 3);
}

TEST(MainForm, StartsDisconnectedWithTheDefaultFields)
{
  TScriptedDialogs dialogs;
  TMainForm form;
  form.show();
  EXPECT_EQ(form.windowTitle(), AppTitle());
  EXPECT_EQ(form.edtServer->text(), QStringLiteral("localhost"));
  EXPECT_EQ(form.edtPort->text(), QStringLiteral("990"));
  EXPECT_EQ(form.edtUser->text(), QStringLiteral("OndrivelTester"));
  EXPECT_TRUE(form.edtPassword->text().isEmpty()) << "no password is built in";
  EXPECT_EQ(form.edtPassword->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(form.cbUseTLS->isChecked());
  EXPECT_TRUE(form.cbPassiveMode->isChecked());
  // Passive mode is ticked and locked as long as TLS is ticked; the end of this test unlocks it
  // and locks it again.
  EXPECT_FALSE(form.cbPassiveMode->isEnabled());
  EXPECT_FALSE(form.cbAsciiMode->isChecked());
  EXPECT_TRUE(form.memLog->isReadOnly());
  EXPECT_TRUE(form.lbList->isSortingEnabled());
  EXPECT_EQ(form.ProgressBar->value(), 0);
  EXPECT_EQ(form.ProgressBar->height(), 17);
  EXPECT_EQ(form.ProgressBar->width(), form.pnlMain->width());
  // QRect::bottom() is top + height - 1, so a bar that touches the foot of the panel ends at
  // height - 1.
  EXPECT_EQ(form.ProgressBar->geometry().bottom(), form.pnlMain->height() - 1);
  // The buttons stand in a column on the right, Abort at its foot above the status line;
  // the list starts below the login fields.
  EXPECT_GT(form.btnAbort->geometry().left(), form.lbList->geometry().right());
  EXPECT_EQ(form.btnAbort->geometry().left(), form.btnLogin->geometry().left());
  EXPECT_GT(form.btnAbort->geometry().top(), form.btnRename->geometry().bottom());
  // The two controls may have different parents, so both points are mapped to pnlMain before they
  // are compared: the list's top edge against the check box's bottom edge.
  EXPECT_GT(form.lbList->mapTo(form.pnlMain, QPoint()).y(),
            form.cbUseTLS->mapTo(form.pnlMain, QPoint(0, form.cbUseTLS->height())).y());
  EXPECT_EQ(form.size(), QSize(TMainForm::kDefaultWidth, TMainForm::kDefaultHeight));
  EXPECT_FALSE(form.btnDownload->isEnabled());
  EXPECT_TRUE(form.btnLogin->isEnabled());

  // The check box toggles passive mode both ways.
  form.cbUseTLS->click();
  EXPECT_TRUE(form.cbPassiveMode->isEnabled());
  // Unticked by hand so that the last check means something: ticking TLS again has to tick passive
  // mode too, not just disable the box as it stands.
  form.cbPassiveMode->setChecked(false);
  form.cbUseTLS->click();
  EXPECT_FALSE(form.cbPassiveMode->isEnabled());
  EXPECT_TRUE(form.cbPassiveMode->isChecked());
}

TEST(MainForm, F1ShowsTheVersionsOfTheClientTheLibraryAndOpenSsl)
{
  TScriptedDialogs dialogs;
  TMainForm form;
  form.show();
  form.activateWindow();
  // The key press needs an active window, and activation may take the window system some time, so
  // the test waits up to five seconds and stops here if it never comes.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 5000));
  QString text;
  TWhenShown<QMessageBox> about([&text](QMessageBox& ABox) {
    text = ABox.text();
    ABox.accept();
  });
  // Sent to the list and not to the form, so F1 has to work while a child control has the focus.
  // The call returns once the box is closed, and text is filled by then.
  QTest::keyClick(form.lbList, Qt::Key_F1);
  ASSERT_TRUE(about.Ran());
  EXPECT_TRUE(text.startsWith(QStringLiteral("voftp-client " VOFTP_VERSION "\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("libvoftp ") + QLatin1String(LibraryVersion()))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String(OpenSslVersion()))) << text.toStdString();
}

TEST(MainForm, DefaultPasswordComesFromTheSettings)
{
  QSettings settings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
  settings.setValue(QStringLiteral("DefaultPassword"), QStringLiteral("from-settings"));
  settings.setValue(QStringLiteral("Title"), QStringLiteral("My FTP"));
  settings.sync();
  {
    // The form is created after the values are set, because it takes its password and title from
    // them while it is built and shown.
    TMainForm form;
    form.show();
    EXPECT_EQ(form.edtPassword->text(), QStringLiteral("from-settings"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("My FTP"));
  }
  // Left in place, these would reach forms in other tests, such as the one that expects an empty
  // password field.
  settings.remove(QStringLiteral("DefaultPassword"));
  settings.remove(QStringLiteral("Title"));
}

TEST(MainForm, LogShowsCommandsTrimmedWithSecretsMasked)
{
  TMainForm form;
  // Masking goes by the whole command word in either case: "pass lower" is masked and keeps its
  // spelling, while PASSIVE, which merely begins with PASS, is shown in full.
  const struct {
    const char* Sent;
    const char* Shown;
  } cases[] = {
    {"USER bob\r\n", "USER bob"},     {"PASS s3cret\r\n", "PASS ***"}, {"pass lower\r\n", "pass ***"},
    {"ACCT billing\r\n", "ACCT ***"}, {"PASSIVE\r\n", "PASSIVE"},      {"  CWD /docs  \r\n", "CWD /docs"},
  };
  TvoFtp& ftp = form.voFTP();
  for (const auto& c : cases) {
    // Emptied for each case, so the comparison with the whole log sees one command only.
    form.memLog->clear();
    ftp.OnSendCommand(&ftp, c.Sent);
    EXPECT_EQ(form.memLog->toPlainText(), QLatin1String(c.Shown)) << c.Sent;
  }
  TStringList reply;
  reply.Add("230-Welcome");
  reply.Add("230 Login successful.");
  form.memLog->clear();
  // A reply of several lines is logged line by line, unchanged and in its order.
  ftp.OnReceiveResponse(&ftp, reply);
  EXPECT_EQ(form.memLog->toPlainText(), QStringLiteral("230-Welcome\n230 Login successful."));
}

TEST(MainForm, ProgressBarFollowsSizesAboveTwoGigabytes)
{
  TMainForm form;
  TvoFtp& ftp = form.voFTP();
  // QProgressBar counts in int, so large sizes have to be scaled. 6 << 30 is 6442450944, far above
  // 2147483647; cut to 32 bits it would turn into -2147483648, which the check of maximum() would
  // catch.
  const struct {
    int64_t Done;
    int64_t Total;
  } cases[] = {
    {500, 1000},
    {int64_t{3} << 30, int64_t{6} << 30},
    {(int64_t{1} << 40) - 1, int64_t{1} << 40},
    {0, 0},
  };
  for (const auto& c : cases) {
    ftp.OnProgress(&ftp, c.Done, c.Total);
    const QProgressBar& bar = *form.ProgressBar;
    ASSERT_GE(bar.maximum(), 0);
    // A total of zero has no ratio to compare, so the bar must simply stand at 0; dividing would
    // give no number.
    if (c.Total == 0) {
      EXPECT_EQ(bar.value(), 0);
      continue;
    }
    // Compares shares, not raw values, so the bar may use a scale of its own. The scale has to be
    // fine: one byte short of 1 << 40 rounded down to 99 percent would miss by 0.01.
    EXPECT_NEAR(static_cast<double>(bar.value()) / bar.maximum(), static_cast<double>(c.Done) / c.Total, 1e-6)
      << c.Done << "/" << c.Total;
  }
}

TEST(SaveDialog, AnExistingFileIsAskedAboutOnlyByTheWindow)
{
  QTemporaryDir folder;
  const QString existing = folder.filePath(QStringLiteral("there.txt"));
  {
    // The file has to exist on disk, or the file dialog would have no reason to ask about
    // replacing it.
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
  }
  TWhenShown<QFileDialog> choose([&existing](QFileDialog& ADialog) {
    ADialog.selectFile(existing);
    // Called by name through the meta-object because accept() is protected in QFileDialog.
    QMetaObject::invokeMethod(&ADialog, "accept");
  });
  // Qt's own "replace?" box, if it came, is answered Yes so that the test goes on.
  TWhenShown<QMessageBox> qtQuestion([](QMessageBox& ABox) {
    if (QAbstractButton* yes = ABox.button(QMessageBox::Yes))
      yes->click();
    else
      ABox.reject();
  });
  // Whatever else goes wrong, every dialog is gone after a while.
  QTimer guard;
  guard.setSingleShot(true);
  // If the guard fires, rejecting the dialogs lets SaveFileName return, so a test that is stuck
  // fails on its checks instead of hanging.
  QObject::connect(&guard, &QTimer::timeout, [] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
        dialog->reject();
  });
  guard.start(20000);
  // The real Qt dialogs are used here, not the scripted ones, because what the file dialog itself
  // asks is the point of the test.
  TvoQtUserDialogs dialogs;
  EXPECT_EQ(dialogs.SaveFileName(nullptr, QStringLiteral("there.txt")), existing);
  EXPECT_TRUE(choose.Ran());
  EXPECT_FALSE(qtQuestion.Ran()) << "the file dialog asked too: the window's Replace/Resume question comes after it";
}

TEST(CertificateDialog, ShowsTheFactsAndRefusesByDefault)
{
  // Filled by position, so the values must follow the order of the struct's fields. The
  // fingerprint is 16 digits repeated 4 times, 64 in all; the dialog shows it in pairs,
  // "01:23:45:67" and so on.
  const TvoCertificateFacts facts{QStringLiteral("ftp.example.org:21"),
                                  QStringLiteral("ftp.example.org"),
                                  QStringLiteral("Example CA"),
                                  QStringLiteral("2026-01-01 00:00"),
                                  QStringLiteral("2027-01-01 00:00"),
                                  QStringLiteral("0123456789ABCDEF").repeated(4),
                                  QStringLiteral("self-signed certificate")};
  const struct {
    const char* Name;
    std::function<void(TCertificateDialog&)> Answer;
    TvoCertificateTrust Trust;
  } cases[] = {
    {"Enter", [](TCertificateDialog& D) { QTest::keyClick(&D, Qt::Key_Return); }, TvoCertificateTrust::ctRefuse},
    {"Escape", [](TCertificateDialog& D) { QTest::keyClick(&D, Qt::Key_Escape); }, TvoCertificateTrust::ctRefuse},
    {"No", [](TCertificateDialog& D) { D.btnNo->click(); }, TvoCertificateTrust::ctRefuse},
    {"Yes", [](TCertificateDialog& D) { D.btnYes->click(); }, TvoCertificateTrust::ctOnce},
    {"Yes, always",
     [](TCertificateDialog& D) {
       // The tick alone decides nothing: it turns the Yes that follows from ctOnce into ctAlways.
       D.cbAlwaysTrust->setChecked(true);
       D.btnYes->click();
     },
     TvoCertificateTrust::ctAlways},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCertificateDialog dialog;
    dialog.PrepareQuestion(facts);
    const QString shown = dialog.lblDetails->text();
    for (const QString& part : {facts.Server, facts.Subject, facts.Issuer, facts.ValidFrom, facts.ValidUntil,
                                facts.Reason, QStringLiteral("01:23:45:67")})
      EXPECT_TRUE(shown.contains(part)) << part.toStdString();
    EXPECT_EQ(dialog.cbAlwaysTrust->text(), QStringLiteral("Always trust this certificate for this host"));
    // Return presses the default button, which is why the "Enter" case ends in a refusal.
    EXPECT_TRUE(dialog.btnNo->isDefault());
    EXPECT_FALSE(dialog.btnYes->isDefault());
    TWhenShown<TCertificateDialog> answer(c.Answer);
    dialog.exec();
    EXPECT_EQ(dialog.Trust(), c.Trust);
  }

  // The warning about a changed certificate shows both fingerprints; replacing is a
  // deliberate click.
  TCertificateDialog warning;
  warning.PrepareChangeWarning(facts, QStringLiteral("FEDCBA9876543210").repeated(4), QStringLiteral("2026-02-03"));
  EXPECT_TRUE(warning.lblHeadline->text().contains(QStringLiteral("CHANGED")));
  EXPECT_TRUE(warning.lblDetails->text().contains(QStringLiteral("FE:DC:BA")));
  EXPECT_TRUE(warning.lblDetails->text().contains(QStringLiteral("01:23:45")));
  EXPECT_TRUE(warning.btnNo->isDefault());
  {
    // This helper lives in a block of its own, so its filter is gone before the dialog is shown a
    // second time and answered with Yes.
    TWhenShown<TCertificateDialog> answer([](TCertificateDialog& D) { QTest::keyClick(&D, Qt::Key_Return); });
    warning.exec();
    EXPECT_EQ(warning.Trust(), TvoCertificateTrust::ctRefuse);
  }
  TWhenShown<TCertificateDialog> answer([](TCertificateDialog& D) { D.btnYes->click(); });
  warning.exec();
  // On the change warning a Yes means ctAlways without any tick, as the new certificate takes the
  // place of the old one. The same dialog was refused just before, so Trust() must tell the latest
  // answer.
  EXPECT_EQ(warning.Trust(), TvoCertificateTrust::ctAlways);
}

TEST(MainForm, GrowsWithTheWindowAndKeepsEveryControlVisibleAtItsSmallest)
{
  ForgetEverything();
  TMainForm form;
  form.show();
  // Lets the pending layout work finish first; sizes read too early would not be the ones on
  // screen. The same holds after each resize below.
  QApplication::processEvents();
  const int listHeight = form.lbList->height();
  const int logHeight = form.memLog->height();
  const int listWidth = form.lbList->width();
  form.resize(1000, 800);
  QApplication::processEvents();
  EXPECT_GT(form.lbList->height(), listHeight);
  EXPECT_GT(form.memLog->height(), logHeight);
  EXPECT_GT(form.lbList->width(), listWidth);
  EXPECT_EQ(form.ProgressBar->width(), form.pnlMain->width());

  // Deliberately too small: the layout stops the form at its minimum size, the tightest
  // arrangement a user can reach.
  form.resize(100, 100);
  QApplication::processEvents();
  EXPECT_GE(form.width(), form.minimumSizeHint().width());
  const QRect window = form.rect();
  const QList<QWidget*> controls = {form.edtServer,
                                    form.btnRecentSites,
                                    form.edtPort,
                                    form.edtUser,
                                    form.edtPassword,
                                    form.edtStartDir,
                                    form.cbPassiveMode,
                                    form.cbAsciiMode,
                                    form.cbUseTLS,
                                    form.cbTlsMode,
                                    form.cbRememberPassword,
                                    form.LocalPane->edtLocalPath,
                                    form.LocalPane->lvLocal,
                                    form.lbList,
                                    form.memLog,
                                    form.ProgressBar,
                                    form.btnLogin,
                                    form.btnLogout,
                                    form.btnOpenDir,
                                    form.btnGoUp,
                                    form.btnMakeDir,
                                    form.btnRemoveDir,
                                    form.btnDownload,
                                    form.btnUpload,
                                    form.btnDeleteFile,
                                    form.btnRename,
                                    form.btnAbort,
                                    form.Label1,
                                    form.Label2,
                                    form.Label3,
                                    form.Label4,
                                    form.Label5,
                                    form.Label6,
                                    form.Label7};
  for (QWidget* control : controls) {
    // Controls sit in different parents, so each place is mapped to the form before it is compared
    // with the form's rectangle.
    const QRect place(control->mapTo(&form, QPoint()), control->size());
    EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
    EXPECT_TRUE(window.contains(place)) << control->objectName().toStdString();
    EXPECT_GE(control->width(), control->minimumSizeHint().width()) << control->objectName().toStdString();
    // The cap of 17 lets a control be flatter than its hint: a hint of 24 asks for 17 only, a hint
    // of 12 for the full 12.
    EXPECT_GE(control->height(), std::min(control->minimumSizeHint().height(), 17))
      << control->objectName().toStdString();
  }
  // Starting j at i + 1 takes each pair once: 34 controls make 34 * 33 / 2 = 561 pairs. Add no
  // container to the list, since it would overlap its own children.
  for (qsizetype i = 0; i < controls.size(); ++i)
    for (qsizetype j = i + 1; j < controls.size(); ++j) {
      const QRect a(controls[i]->mapTo(&form, QPoint()), controls[i]->size());
      const QRect b(controls[j]->mapTo(&form, QPoint()), controls[j]->size());
      // Touching is allowed: a control 10 wide at x = 0 covers 0 to 9, so a neighbour that begins
      // at 10 shares no pixel with it.
      EXPECT_FALSE(a.intersects(b)) << controls[i]->objectName().toStdString() << " overlaps "
                                    << controls[j]->objectName().toStdString();
    }
}

TEST(MainForm, TabGoesThroughTheLoginFieldsTheListAndTheButtonsInReadingOrder)
{
  ForgetEverything();
  TMainForm form;
  const QList<QWidget*> expected = {form.edtServer,
                                    form.btnRecentSites,
                                    form.edtPort,
                                    form.edtUser,
                                    form.edtPassword,
                                    form.edtStartDir,
                                    form.cbPassiveMode,
                                    form.cbAsciiMode,
                                    form.cbUseTLS,
                                    form.cbTlsMode,
                                    form.cbRememberPassword,
                                    form.LocalPane->edtLocalPath,
                                    form.LocalPane->lvLocal,
                                    form.lbList,
                                    form.btnLogin,
                                    form.btnLogout,
                                    form.btnOpenDir};
  QWidget* widget = form.edtServer;
  for (qsizetype i = 1; i < expected.size(); ++i) {
    // The focus chain also holds labels, panels and other widgets that Tab passes over, so the
    // walk skips those without Qt::TabFocus. The policy does not depend on being enabled, so
    // cbPassiveMode counts although TLS locks it. Reaching the expected widget ends the walk in
    // either case.
    do
      widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus) && widget != expected[i]);
    EXPECT_EQ(widget, expected[i]) << "after " << expected[i - 1]->objectName().toStdString() << " comes "
                                   << widget->objectName().toStdString();
    // Goes on from the expected widget, not the one found, so one control out of place does not
    // shift all the comparisons after it.
    widget = expected[i];
  }
}

} // namespace
} // namespace vo::test
