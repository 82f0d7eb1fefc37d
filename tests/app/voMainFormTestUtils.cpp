/*
 * Gives the window's tests repeatable file contents, clean stored settings, and a session that
 * joins one FTP server to one main window. Start obtains a server and passes it to StartWith,
 * which starts it, takes over its login name and password, clears what earlier tests stored and
 * only then builds the window. The other session methods work through that server and window
 * without testing the pointers, so they need a start that returned true. A login is FillLogin
 * followed by ClickLogin.
 */
#include "voMainFormTestUtils.h"

#include "app/voKnownCertificates.h"
#include "app/voTransferQueue.h"
#include "ftp/voFtp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

namespace vo::test {

// The standard fixes the mt19937 sequence for a seed, so the same size and seed give the same
// bytes in every run.
std::string RandomBytes(size_t ASize, unsigned ASeed)
{
  std::mt19937 random(ASeed);
  std::string bytes(ASize, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string ReadWholeFile(const std::string& AFileName)
{
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream file(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& AFileName, const std::string& AText)
{
  {
    // The inner block closes the stream, so the bytes are written out before the owner changes and
    // before a server opens the file.
    std::ofstream file(AFileName, std::ios::binary | std::ios::trunc);
    file << AText;
  }
  const std::string folder = AFileName.substr(0, AFileName.rfind('/'));
  struct stat owner {};
  // A refused chown marks the test as failed but lets it run on; when stat fails, the owner stays
  // as it is.
  if (::stat(folder.c_str(), &owner) == 0 && ::chown(AFileName.c_str(), owner.st_uid, owner.st_gid) != 0)
    ADD_FAILURE() << "cannot hand " << AFileName << " to the server's user";
}

void ForgetEverything()
{
  QSettings(QStringLiteral("voftp"), QStringLiteral("voftp-client")).clear();
  QFile::remove(KnownCertificatesFileName());
}

namespace {

// The window speaks explicit TLS only on the standard port 21 (implicit TLS elsewhere).
void ListenAsTheWindowExpects(TFtpServerProcess& AServer, TFtpServerTls ATls)
{
  if (ATls == TFtpServerTls::stExplicit)
    AServer.UseStandardPort();
}

} // namespace

bool TMainFormSession::Start(TFtpServerKind AKind, TFtpServerTls ATls, bool& AMissing, std::string& AError)
{
  FServer = NewFtpServer(AKind, AError);
  // Tells a server that could not be created, where a test may be skipped, from one that fails to
  // start, where AMissing stays false.
  AMissing = !FServer;
  if (AMissing)
    return false;
  ListenAsTheWindowExpects(*FServer, ATls);
  return StartWith(std::move(FServer), ATls, AError);
}

bool TMainFormSession::StartWith(std::unique_ptr<TFtpServerProcess> AServer, TFtpServerTls ATls, std::string& AError)
{
  FServer = std::move(AServer);
  if (!FServer->Start(ATls, AError))
    return false;
  User = FServer->UserName();
  Password = FServer->Password();
  ForgetEverything();
  Form = std::make_unique<TMainForm>();
  Form->voFTP().SetTimeOut(20000);
  // Transfers go on the window's own connection, file by file through its questions;
  // the tests of the queue turn it on.
  Form->SetQueueConnections(0);
  Form->show();
  return true;
}

void TMainFormSession::FillLogin(bool AUseTls)
{
  Form->edtServer->setText(QString::fromStdString(FServer->Host()));
  Form->edtPort->setText(QString::number(FServer->Port()));
  Form->edtUser->setText(QString::fromStdString(User));
  Form->edtPassword->setText(QString::fromStdString(Password));
  // click() toggles the box and emits clicked, which setChecked() would not; so it is used only
  // when the state differs.
  if (Form->cbUseTLS->isChecked() != AUseTls)
    Form->cbUseTLS->click();
}

bool TMainFormSession::WaitForQueue()
{
  QElapsedTimer clock;
  clock.start();
  while (Form->TransferQueue().Busy() && clock.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // What the queue reported before it went idle arrives now.
  QCoreApplication::processEvents();
  return !Form->TransferQueue().Busy();
}

QStringList TMainFormSession::ClickLogin()
{
  const qsizetype before = Dialogs.Errors.size();
  Form->btnLogin->click();
  // Dialogs.Errors grows over the whole session: with 2 errors before the click and 3 after it,
  // only the third is returned.
  return Dialogs.Errors.mid(before);
}

QStringList TMainFormSession::Entries() const
{
  QStringList entries;
  for (int i = 0; i < Form->lbList->topLevelItemCount(); ++i)
    entries << Form->lbList->topLevelItem(i)->text(0);
  return entries;
}

bool TMainFormSession::Select(const QString& AEntry)
{
  const auto found = Form->lbList->findItems(AEntry, Qt::MatchExactly, 0);
  if (found.isEmpty())
    return false;
  Form->lbList->setCurrentItem(found.first());
  return true;
}

QStringList TMainFormSession::LogLines() const
{
  return Form->memLog->toPlainText().split(QLatin1Char('\n'));
}

} // namespace vo::test
