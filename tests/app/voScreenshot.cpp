// Makes the pictures for the README: a session with a local pyftpdlib server, saved to
// the file VOFTP_SCREENSHOT names, and the question about an unverified certificate,
// saved to the file VOFTP_CERTIFICATE_SCREENSHOT names. Run by hand:
//   VOFTP_SCREENSHOT=docs/screenshot.png VOFTP_CERTIFICATE_SCREENSHOT=docs/certificate-prompt.png
//     build/src/app/voftp_app_tests --gtest_also_run_disabled_tests --gtest_filter='*Screenshot*'
#include "voMainFormTestUtils.h"

#include "app/voCertificateDialog.h"

#include "ftp/voFtp.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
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
  std::filesystem::create_directory(session.LocalPath("music"));
  WriteWholeFile(session.LocalPath("holiday.jpg"), RandomBytes(2400000, 2));
  WriteWholeFile(session.LocalPath("report.pdf"), RandomBytes(180000, 3));
  session.FillLogin(false);
  session.Form->edtServer->setText(QStringLiteral("localhost"));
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

TEST(Screenshot, DISABLED_SaveTheCertificatePrompt)
{
  const char* target = std::getenv("VOFTP_CERTIFICATE_SCREENSHOT");
  if (!target)
    GTEST_SKIP() << "VOFTP_CERTIFICATE_SCREENSHOT names no file";
  // The facts of a real login to a server whose certificate the system does not trust.
  TMainFormSession session;
  bool missing = false;
  std::string error;
  ASSERT_TRUE(session.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stImplicit, missing, error)) << error;
  session.FillLogin(true);
  session.Dialogs.CertificateAnswers = {TvoCertificateTrust::ctRefuse};
  session.ClickLogin();
  ASSERT_EQ(session.Dialogs.CertificateQuestions.size(), 1u);
  TCertificateDialog dialog;
  dialog.PrepareQuestion(session.Dialogs.CertificateQuestions[0]);
  dialog.show();
  dialog.adjustSize();
  QApplication::processEvents();
  const QPixmap picture = dialog.grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromLocal8Bit(target), "PNG")) << target;
}

} // namespace
} // namespace vo::test
