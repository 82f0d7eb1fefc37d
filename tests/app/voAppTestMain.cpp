// The desktop client's tests run inside one QApplication on the offscreen platform, with
// the client's message loop installed as in the program.
#include "app/voQtMessageLoop.h"
#include "voFakePasswordStore.h"
#include "voMainFormTestUtils.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Every test starts with no remembered sites and no trusted certificates, whatever ran
// before it.
class TFreshSettings : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { vo::test::ForgetEverything(); }
};

} // namespace

int main(int argc, char** argv)
{
  std::signal(SIGPIPE, SIG_IGN);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt wants a private runtime folder; a test machine may have none.
  char runtimeFolder[] = "/tmp/voftp-app-tests-XXXXXX";
  const bool ownRuntimeFolder = !std::getenv("XDG_RUNTIME_DIR") && ::mkdtemp(runtimeFolder);
  if (ownRuntimeFolder)
    ::setenv("XDG_RUNTIME_DIR", runtimeFolder, 1);
  // Settings of the person running the tests stay untouched, and each test process (ctest
  // runs them side by side) has settings of its own.
  QStandardPaths::setTestModeEnabled(true);
  char settingsFolder[] = "/tmp/voftp-app-settings-XXXXXX";
  const bool ownSettingsFolder = ::mkdtemp(settingsFolder) != nullptr;
  if (ownSettingsFolder)
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(settingsFolder));
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("voftp"));
  QApplication::setApplicationName(QStringLiteral("voftp-client"));
  vo::TQtMessageLoop loop;
  vo::SetCurrentMessageLoop(&loop);
  // No test may reach the desktop keyring of the person running them.
  vo::test::TFakePasswordStore keyring;
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new TFreshSettings);
  const int result = RUN_ALL_TESTS();
  vo::SetCurrentMessageLoop(nullptr);
  if (ownRuntimeFolder)
    ::rmdir(runtimeFolder);
  if (ownSettingsFolder) {
    std::error_code ignored;
    std::filesystem::remove_all(settingsFolder, ignored);
  }
  return result;
}
