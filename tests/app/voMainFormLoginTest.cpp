/*
 * Checks that a login stuck waiting for a greeting can be given up by Abort, by Logout or by
 * closing the window, long before the time-out. A click on Login returns only when the login is
 * over, so each test sets timers beforehand that act while it waits. Afterwards no error may have
 * been shown and the server must see its connection closed.
 */
#include "app/main.h"
#include "app/voAppSettings.h"
#include "ftp/voFtp.h"
#include "voScriptedDialogs.h"
#include "voSilentServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace vo::test {
namespace {

// The window aimed at a server that accepts the connection and never greets. The
// component's time-out is far above what any of these tests allows.
class MainFormSilentServer : public testing::Test {
protected:
  // In milliseconds. An end within kPromptly cannot come from the time-out, which is five times as
  // long.
  static constexpr int kTimeOut = 40000;
  static constexpr qint64 kPromptly = 8000;
  static constexpr int kUserWaits = 1500;

  void SetUp() override
  {
    ASSERT_NE(Silent.Port(), 0);
    Form = std::make_unique<TMainForm>();
    Form->voFTP().SetTimeOut(kTimeOut);
    Form->show();
    Form->edtServer->setText(QStringLiteral("127.0.0.1"));
    Form->edtPort->setText(QString::number(Silent.Port()));
    // A click toggles the box, so it is given only when TLS is on.
    if (Form->cbUseTLS->isChecked())
      Form->cbUseTLS->click();
  }

  TScriptedDialogs Dialogs;
  TSilentServer Silent;
  std::unique_ptr<TMainForm> Form;
};

// The user gives up after a while, when the login waits for the greeting.
TEST_F(MainFormSilentServer, ALoginWaitingForTheGreetingEndsPromptlyOnAbortOrLogout)
{
  const struct {
    const char* Name;
    QPushButton* TMainForm::*Button;
  } cases[] = {{"Abort", &TMainForm::btnAbort}, {"Logout", &TMainForm::btnLogout}};
  // Both rounds use one window, so the first cancelled login must leave it fit for a second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QPushButton* button = (*Form).*c.Button;
    QTimer::singleShot(kUserWaits, Form.get(), [button] { button->click(); });
    QElapsedTimer clock;
    clock.start();
    Form->btnLogin->click();
    EXPECT_LT(clock.elapsed(), kPromptly) << "the login went on after " << c.Name;
    EXPECT_TRUE(Dialogs.Errors.isEmpty()) << Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Form->voFTP().Active());
    EXPECT_EQ(Form->lblStatus->text(), QStringLiteral("The login was cancelled."));
    EXPECT_EQ(Form->windowTitle(), AppTitle());
    EXPECT_TRUE(Silent.ClientClosed(1000)) << "the connection is closed";
  }
}

// Closing the window then ends the program at once and leaves no connection behind.
TEST_F(MainFormSilentServer, ClosingTheWindowDuringTheLoginEndsTheProgramAndTheConnection)
{
  // A guard for a program that does not end: after 45 seconds it leaves the loop with code 1,
  // which the check for 0 reports.
  QTimer neverEnds;
  neverEnds.setSingleShot(true);
  QObject::connect(&neverEnds, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  neverEnds.start(kTimeOut + 5000);
  // Delay 0 starts the login once exec runs, so that the close 1.5 seconds later meets a login
  // already waiting inside the loop.
  QTimer::singleShot(0, Form.get(), [this] { Form->btnLogin->click(); });
  QTimer::singleShot(kUserWaits, Form.get(), [this] { Form->close(); });
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(QApplication::exec(), 0) << "the program went on after its window closed";
  EXPECT_LT(clock.elapsed(), kUserWaits + kPromptly) << "the program ended only after the login's time-out";
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(Dialogs.Errors.isEmpty()) << Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(Form->voFTP().Active());
  EXPECT_TRUE(Silent.ClientClosed(1000)) << "the connection is closed";
}

} // namespace
} // namespace vo::test
