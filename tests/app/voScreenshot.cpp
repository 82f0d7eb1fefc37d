// Makes the picture of the window for the README: a session with a local pyftpdlib
// server, saved to the file VOFTP_SCREENSHOT names. Run by hand:
//   VOFTP_SCREENSHOT=docs/screenshot.png build/src/app/voftp_app_tests
//     --gtest_also_run_disabled_tests --gtest_filter='*Screenshot*'
#include "voMainFormTestUtils.h"

#include "ftp/voFtp.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vo::test {
namespace {

TEST(Screenshot, DISABLED_SaveAWindowWithASession)
{
  const char* target = std::getenv("VOFTP_SCREENSHOT");
  if (!target)
    GTEST_SKIP() << "VOFTP_SCREENSHOT names no file";
  TMainFormSession session;
  bool missing = false;
  std::string error;
  ASSERT_TRUE(session.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, missing, error)) << error;
  std::filesystem::create_directory(session.RemotePath("projects"));
  std::filesystem::create_directory(session.RemotePath("photos"));
  WriteWholeFile(session.RemotePath("README.txt"), "read me\n");
  WriteWholeFile(session.RemotePath("backup-2026-12.tar.gz"), RandomBytes(900000, 1));
  WriteWholeFile(session.RemotePath("notes.md"), "# notes\n");
  session.FillLogin(false);
  ASSERT_TRUE(session.ClickLogin().isEmpty());
  session.Dialogs.SaveNames = {QString::fromStdString(session.LocalPath("backup-2026-12.tar.gz"))};
  ASSERT_TRUE(session.Select(QStringLiteral("backup-2026-12.tar.gz")));
  session.Form->btnDownload->click();
  // A transfer under way.
  session.Form->voFTP().OnProgress(&session.Form->voFTP(), 540000, 900000);
  const QPixmap picture = session.Form->grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromLocal8Bit(target), "PNG")) << target;
}

} // namespace
} // namespace vo::test
