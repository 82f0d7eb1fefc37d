// The demo server that ./run.sh starts, and the window filled from what it prints.
#include "app/voLaunchOptions.h"
#include "ftp/voFtp.h"
#include "support/voFtpServers.h"
#include "voMainFormTestUtils.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace vo::test {
namespace {

// The demo server in a process of its own; the login it printed.
class TDemoServer {
public:
  // Collects the KEY=VALUE lines the script prints until READY comes. Gives false with AError set
  // when the process ends first or about 30 seconds pass; lines read until then stay in
  // Environment.
  bool Start(const QString& AStateFolder, QString& AError)
  {
    FProcess.setProgram(QString::fromLatin1(TPyFtpdServer::InterpreterPath()));
    FProcess.setArguments(
      {QStringLiteral(VOFTP_SOURCE_DIR "/scripts/demo-server.py"), QStringLiteral("--state-dir"), AStateFolder});
    // Error output goes straight to the test's own, so only standard output is read as settings.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
      while (FProcess.canReadLine()) {
        const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
        if (line == QLatin1String("READY"))
          return true;
        // Cuts at the first '=' only: "A=b=c" becomes the name A with the value "b=c".
        Environment.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
      }
      // Looked at after the waiting lines are read, so a READY printed just before the process
      // ended still counts.
      if (FProcess.state() == QProcess::NotRunning)
        break;
      // Returns early when output arrives. Its result is not needed, since the loop checks the
      // clock and the process state itself.
      FProcess.waitForReadyRead(500);
    }
    AError = QStringLiteral("the demo server did not get ready: ") + FProcess.errorString();
    return false;
  }

  ~TDemoServer()
  {
    // Closing its input ends it; the kill is for a server that does not listen.
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(10000)) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }

  QProcessEnvironment Environment;

private:
  QProcess FProcess;
};

TEST(DemoServer, TheWindowLogsInWithWhatTheServerPrinted)
{
  if (!TPyFtpdServer::Available())
    GTEST_SKIP() << "python3-pyftpdlib or python3-openssl is not installed";
  // Outlives the server of each pass, so both servers start on the same state folder.
  QTemporaryDir state;
  const struct {
    const char* Name;
    bool Vouched; // the fingerprint the server printed is handed to the window
  } cases[] = {{"vouched for", true}, {"not vouched for", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDemoServer server;
    QString error;
    ASSERT_TRUE(server.Start(state.path(), error)) << error.toStdString();
    ASSERT_FALSE(server.Environment.value(QStringLiteral("VOFTP_PASSWORD")).isEmpty());
    // Copied before the variable is removed below, because the pass without it still compares the
    // certificate in the question with this value.
    const QString fingerprint = server.Environment.value(QStringLiteral("VOFTP_TRUSTED_CERTIFICATE"));
    EXPECT_EQ(fingerprint.size(), 64);
    if (!c.Vouched)
      server.Environment.remove(QStringLiteral("VOFTP_TRUSTED_CERTIFICATE"));

    ForgetEverything();
    TScriptedDialogs dialogs;
    TMainForm form;
    form.voFTP().SetTimeOut(20000);
    form.ApplyLaunchOptions(ParseLaunchOptions({}, server.Environment));
    form.show();
    if (!c.Vouched)
      dialogs.CertificateAnswers = {TvoCertificateTrust::ctOnce};
    // The login runs to its end inside click(); the checks below follow with no waiting. The
    // scripted answer therefore has to be in place before it.
    form.btnLogin->click();
    EXPECT_TRUE(dialogs.Errors.isEmpty()) << dialogs.Errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(form.voFTP().Active());
    EXPECT_EQ(dialogs.CertificateQuestions.size(), c.Vouched ? 0u : 1u);
    if (!c.Vouched) {
      EXPECT_EQ(dialogs.CertificateQuestions[0].Fingerprint, fingerprint) << "the certificate made on the first run";
    }
    QStringList entries;
    for (int i = 0; i < form.lbList->topLevelItemCount(); ++i)
      entries << form.lbList->topLevelItem(i)->text(0);
    EXPECT_EQ(entries, QStringList({"/docs", "/photos", "/upload-here", "README.txt", "sample-20MB.bin"}));
    // Split into lines so that contains() compares whole lines: "AUTH TLS" must stand alone, not
    // merely appear inside another line.
    const QStringList log = form.memLog->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("AUTH TLS")));
    EXPECT_TRUE(log.contains(QStringLiteral("PROT P")));
    // Logs out while the server still runs; at the end of the pass the form is destroyed before
    // the server, in reverse order of declaration.
    form.btnLogout->click();
  }
}

} // namespace
} // namespace vo::test
