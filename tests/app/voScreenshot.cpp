// Makes the pictures for the README: a session with a local pyftpdlib server, saved to
// the file VOFTP_SCREENSHOT names, and the question about an unverified certificate,
// saved to the file VOFTP_CERTIFICATE_SCREENSHOT names, and both panes with a running
// queue, saved to the file VOFTP_QUEUE_SCREENSHOT names. Run by hand:
//   VOFTP_SCREENSHOT=docs/screenshot.png VOFTP_CERTIFICATE_SCREENSHOT=docs/certificate-prompt.png
//     VOFTP_QUEUE_SCREENSHOT=docs/queue.png
//     build/src/app/voftp_app_tests --gtest_also_run_disabled_tests --gtest_filter='*Screenshot*'
#include "voMainFormTestUtils.h"

#include "app/voCertificateDialog.h"
#include "app/voLocalPane.h"
#include "app/voQueueView.h"
#include "app/voTransferQueue.h"
#include "voPyFtpdVariant.h"

#include "ftp/voFtp.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vo::test {
namespace {

// Logs in over plain FTP, downloads one file for real, then feeds the window a made-up progress
// report, so the picture doesn't depend on catching a transfer in time.
TEST(Screenshot, DISABLED_SaveAWindowWithASession)
{
  // Read before the session is built, so a run without the variable skips without starting a
  // server.
  const char* target = std::getenv("VOFTP_SCREENSHOT");
  if (!target)
    GTEST_SKIP() << "VOFTP_SCREENSHOT names no file";
  TMainFormSession session;
  bool missing = false;
  std::string error;
  ASSERT_TRUE(session.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, missing, error)) << error;
  // The remote entries are made before the login, because nothing below refreshes the list before
  // Select looks for its row.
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
  // The answer must be queued before the click: with an empty queue the scripted save dialog fails
  // the test and returns an empty name.
  session.Dialogs.SaveNames = {QString::fromStdString(session.LocalPath("backup-2026-12.tar.gz"))};
  ASSERT_TRUE(session.Select(QStringLiteral("backup-2026-12.tar.gz")));
  session.Form->btnDownload->click();
  // A transfer under way.
  session.Form->voFTP().OnProgress(&session.Form->voFTP(), 540000, 900000);
  // Grabbed straight after the progress call, with no events run in between that could change the
  // display: 540000 of 900000 bytes is 60 percent.
  const QPixmap picture = session.Form->grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromLocal8Bit(target), "PNG")) << target;
}

// Works in two steps: a scripted login collects the certificate's facts, then a real dialog is
// filled with them and grabbed.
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
  // Refusing is enough, since the login serves only to make the client ask. The errors ClickLogin
  // returns are therefore not checked.
  session.Dialogs.CertificateAnswers = {TvoCertificateTrust::ctRefuse};
  session.ClickLogin();
  // Also guards the index 0 used below.
  ASSERT_EQ(session.Dialogs.CertificateQuestions.size(), 1u);
  TCertificateDialog dialog;
  dialog.PrepareQuestion(session.Dialogs.CertificateQuestions[0]);
  dialog.show();
  dialog.adjustSize();
  // Lets the pending show, layout and paint events run before the dialog is grabbed.
  QApplication::processEvents();
  const QPixmap picture = dialog.grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromLocal8Bit(target), "PNG")) << target;
}

// Catches the queue in the middle of its work, which takes a throttled server and files large
// enough to outlast the wait before the grab.
TEST(Screenshot, DISABLED_SaveAWindowWithARunningQueue)
{
  const char* target = std::getenv("VOFTP_QUEUE_SCREENSHOT");
  if (!target)
    GTEST_SKIP() << "VOFTP_QUEUE_SCREENSHOT names no file";
  TMainFormSession session;
  auto server = std::make_unique<TPyFtpdVariantServer>();
  // Must precede StartWith, which passes the limit to the script. At 524288 bytes per second a
  // file of 3000000 bytes takes nearly 6 seconds, so the first ones are still running after the
  // 2.5 seconds below.
  server->SetDownloadLimit(512 * 1024);
  std::string error;
  ASSERT_TRUE(session.StartWith(std::move(server), TFtpServerTls::stNone, error)) << error;
  std::filesystem::create_directory(session.RemotePath("photos"));
  for (const char* name : {"beach.jpg", "city.jpg", "forest.jpg", "harbour.jpg"})
    WriteWholeFile(session.RemotePath(std::string("photos/") + name), RandomBytes(3000000, 4));
  WriteWholeFile(session.RemotePath("README.txt"), "read me\n");
  // With no queue connections the download would go over the window's own connection and the queue
  // would stay empty.
  session.Form->SetQueueConnections(TvoTransferQueue::kDefaultConnections);
  session.FillLogin(false);
  session.Form->edtServer->setText(QStringLiteral("localhost"));
  ASSERT_TRUE(session.ClickLogin().isEmpty());
  // Queued downloads land in the local pane's folder, so it is pointed at the session's own.
  ASSERT_TRUE(session.Form->LocalPane->SetFolder(QString::fromStdString(session.LocalPath(""))));
  ASSERT_TRUE(session.Select(QStringLiteral("/photos")));
  session.Form->btnDownload->click();
  QElapsedTimer clock;
  clock.start();
  // Runs events instead of sleeping, so that the window keeps handling the queue's news and its
  // own timers.
  while (clock.elapsed() < 2500)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Brings the lines up to date with the queue just before the grab.
  session.Form->QueueView->Refresh();
  const QPixmap picture = session.Form->grab();
  // Comes after the grab, which needs the lines still running, and before the assertions, which
  // leave the test when they fail.
  session.Form->TransferQueue().Stop();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromLocal8Bit(target), "PNG")) << target;
}

} // namespace
} // namespace vo::test
