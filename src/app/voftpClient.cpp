// The desktop client: one main window, run until it is closed. The login fields may be
// filled from the command line and the environment (see voLaunchOptions.h).
#include "app/main.h"
#include "app/voAppSettings.h"
#include "app/voLaunchOptions.h"
#include "app/voQtMessageLoop.h"
#include "platform/voVersion.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <csignal>

int main(int argc, char** argv)
{
  // A server that drops the connection must end the operation with an error, not the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("voftp"));
  QApplication::setApplicationName(QStringLiteral("voftp-client"));
  QApplication::setApplicationVersion(QStringLiteral(VOFTP_VERSION));
  // The desktop entry the window belongs to (its icon and name in a task bar).
  QApplication::setDesktopFileName(QStringLiteral("org.voftp.Client"));
  QApplication::setFont(vo::ApplicationFont());
  // Every network wait runs the window's events from here on.
  vo::TQtMessageLoop loop;
  vo::SetCurrentMessageLoop(&loop);
  int result;
  {
    vo::TMainForm form;
    form.ApplyLaunchOptions(
      vo::ParseLaunchOptions(QApplication::arguments().mid(1), QProcessEnvironment::systemEnvironment()));
    form.show();
    result = QApplication::exec();
  }
  vo::SetCurrentMessageLoop(nullptr);
  return result;
}
