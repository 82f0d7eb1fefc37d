#include "voMainFormTestUtils.h"

#include "app/voAppSettings.h"
#include "app/voKnownCertificates.h"
#include "ftp/voFtp.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"
#include "tls/voCertificate.h"
#include "tls/voCertificateStore.h"
#include "voPyFtpdVariant.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <QDateTime>

#include <fstream>
#include <sstream>

namespace vo::test {
namespace {

struct TServerCase {
  TFtpServerKind Kind;
  TFtpServerTls Tls;
  const char* Name;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TServerCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

// A whole session of the window against each real server, plain, over implicit TLS and
// over explicit TLS (the window's TLS mode is explicit on port 21, implicit on any other
// port). The test certificates come from a CA the system does not trust, so every TLS
// login asks the user once.
// The preliminary replies among log lines: one of several lines (pure-ftpd's "150-Accepted
// data connection", when the connection came first) counts once, by its last line.
QStringList PreliminaryReplies(const QStringList& ALines)
{
  return ALines.filter(QRegularExpression(QStringLiteral("^1\\d\\d ")));
}

class MainFormServers : public testing::TestWithParam<TServerCase> {
protected:
  void SetUp() override
  {
    bool missing = false;
    std::string error;
    if (!S.Start(GetParam().Kind, GetParam().Tls, missing, error)) {
      VO_REQUIRE_PEER(!missing, error);
      FAIL() << error;
    }
    WriteWholeFile(S.RemotePath("readme.txt"), "read me\n");
    S.FillLogin(UsesTls());
  }

  bool UsesTls() const { return GetParam().Tls != TFtpServerTls::stNone; }

  void Login()
  {
    if (UsesTls())
      S.Dialogs.CertificateAnswers.push_back(TvoCertificateTrust::ctOnce);
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString() << "\n" << S.FServer->Log();
  }

  // The SHA-256 fingerprint of the certificate the servers present.
  static QString ServedFingerprint()
  {
    std::ifstream file(TestCertificates().ServerCertificate);
    std::stringstream text;
    text << file.rdbuf();
    return QString::fromStdString(CertificatesFromPem(text.str()).front()->Sha256Fingerprint());
  }

  TMainFormSession S;
};

TEST_P(MainFormServers, BrowsesTransfersAndLogsOut)
{
  Login();
  // vsftpd shows the real path of its root, pyftpdlib "/"; either is listed.
  EXPECT_TRUE(S.Form->edtStartDir->text().startsWith(QLatin1Char('/')));
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("readme.txt"))) << S.Entries().join(QLatin1Char(' ')).toStdString();

  S.Dialogs.SaveNames = {QString::fromStdString(S.LocalPath("readme.txt"))};
  ASSERT_TRUE(S.Select(QStringLiteral("readme.txt")));
  S.Form->memLog->clear();
  S.Form->btnDownload->click();
  EXPECT_EQ(ReadWholeFile(S.LocalPath("readme.txt")), "read me\n");
  // The server sends its preliminary reply once; the log shows it once.
  const QStringList preliminary = PreliminaryReplies(S.LogLines());
  EXPECT_EQ(preliminary.size(), 1) << S.Form->memLog->toPlainText().toStdString();

  const std::string content = RandomBytes(150000, 5);
  WriteWholeFile(S.LocalPath("up.bin"), content);
  S.Dialogs.OpenNames = {QString::fromStdString(S.LocalPath("up.bin"))};
  S.Form->btnUpload->click();
  EXPECT_TRUE(ReadWholeFile(S.RemotePath("up.bin")) == content);
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("up.bin")));
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done", "Done"}));
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();

  S.Form->btnLogout->click();
  EXPECT_FALSE(S.Form->voFTP().Active());
  EXPECT_EQ(S.Form->windowTitle(), AppTitle());
}

using MainFormTls = MainFormServers;

TEST_P(MainFormTls, UntrustedCertificateIsAskedAboutOncePerLogin)
{
  Login();
  ASSERT_EQ(S.Dialogs.CertificateQuestions.size(), 1u);
  const TvoCertificateFacts& facts = S.Dialogs.CertificateQuestions[0];
  EXPECT_EQ(facts.Server,
            QStringLiteral("%1:%2").arg(QString::fromStdString(S.FServer->Host())).arg(S.FServer->Port()));
  EXPECT_EQ(facts.Subject, QStringLiteral("localhost"));
  EXPECT_EQ(facts.Issuer, QStringLiteral("voftp Test CA"));
  EXPECT_EQ(facts.Fingerprint, ServedFingerprint());
  EXPECT_FALSE(facts.ValidFrom.isEmpty());
  EXPECT_FALSE(facts.ValidUntil.isEmpty());
  EXPECT_FALSE(facts.Reason.isEmpty()) << "why the verification failed";
  EXPECT_TRUE(S.Form->CertificateAccepted());
  // The listing and the download ran over protected data connections with the same
  // certificate, without asking.
  S.Dialogs.SaveNames = {QString::fromStdString(S.LocalPath("readme.txt"))};
  ASSERT_TRUE(S.Select(QStringLiteral("readme.txt")));
  S.Form->memLog->clear();
  S.Form->btnDownload->click();
  EXPECT_EQ(ReadWholeFile(S.LocalPath("readme.txt")), "read me\n");
  // The server sends its preliminary reply once; the log shows it once.
  const QStringList preliminary = PreliminaryReplies(S.LogLines());
  EXPECT_EQ(preliminary.size(), 1) << S.Form->memLog->toPlainText().toStdString();
  EXPECT_EQ(S.Dialogs.CertificateQuestions.size(), 1u);
  // A yes for this login only stores nothing.
  EXPECT_FALSE(TvoKnownCertificates(KnownCertificatesFileName())
                 .Find(QString::fromStdString(S.FServer->Host()), S.FServer->Port()));

  // The next login asks again.
  S.Form->btnLogout->click();
  Login();
  EXPECT_EQ(S.Dialogs.CertificateQuestions.size(), 2u);
}

TEST_P(MainFormTls, AlwaysTrustedCertificateIsNotAskedAboutAgain)
{
  S.Dialogs.CertificateAnswers = {TvoCertificateTrust::ctAlways};
  ASSERT_TRUE(S.ClickLogin().isEmpty()) << S.FServer->Log();
  const QString host = QString::fromStdString(S.FServer->Host());
  const auto stored = TvoKnownCertificates(KnownCertificatesFileName()).Find(host, S.FServer->Port());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Fingerprint, ServedFingerprint());
  EXPECT_EQ(stored->Subject, QStringLiteral("localhost"));
  EXPECT_LE(stored->FirstSeen, QDateTime::currentDateTimeUtc());

  // Later logins, also from a new window, ask nothing.
  S.Form->btnLogout->click();
  ASSERT_TRUE(S.ClickLogin().isEmpty());
  S.Form = std::make_unique<TMainForm>();
  S.Form->show();
  S.FillLogin(true);
  ASSERT_TRUE(S.ClickLogin().isEmpty());
  EXPECT_TRUE(S.Form->voFTP().Active());
  EXPECT_EQ(S.Dialogs.CertificateQuestions.size(), 1u);
  // The file holds the password of nobody: the settings folder gets certificates only.
  EXPECT_FALSE(ReadWholeFile(KnownCertificatesFileName().toStdString()).find(S.Password) != std::string::npos);
}

TEST_P(MainFormTls, ChangedCertificateIsRefusedUnlessTheUserReplacesIt)
{
  const QString host = QString::fromStdString(S.FServer->Host());
  const QString before = QStringLiteral("AB").repeated(32);
  ASSERT_TRUE(TvoKnownCertificates(KnownCertificatesFileName())
                .Remember({host, S.FServer->Port(), before, QStringLiteral("localhost"),
                           QDateTime::currentDateTimeUtc().addDays(-30)}));
  S.Dialogs.CertificateChangeAnswers = {false};
  const QStringList errors = S.ClickLogin();
  EXPECT_EQ(errors.size(), 1);
  EXPECT_FALSE(S.Form->voFTP().Active());
  EXPECT_EQ(S.Dialogs.CertificateChanges, QStringList({before}));
  EXPECT_TRUE(S.Dialogs.CertificateQuestions.empty()) << "a changed certificate is no first meeting";
  const QString log = S.Form->memLog->toPlainText();
  EXPECT_TRUE(log.contains(QStringLiteral("WARNING")) && log.contains(before) && log.contains(ServedFingerprint()))
    << log.toStdString();
  EXPECT_EQ(TvoKnownCertificates(KnownCertificatesFileName()).Find(host, S.FServer->Port())->Fingerprint, before);

  // Replaced deliberately, the new certificate is the trusted one from now on.
  S.Dialogs.CertificateChangeAnswers = {true};
  ASSERT_TRUE(S.ClickLogin().isEmpty()) << S.FServer->Log();
  EXPECT_TRUE(S.Form->voFTP().Active());
  EXPECT_EQ(TvoKnownCertificates(KnownCertificatesFileName()).Find(host, S.FServer->Port())->Fingerprint,
            ServedFingerprint());
  S.Form->btnLogout->click();
  ASSERT_TRUE(S.ClickLogin().isEmpty());
  EXPECT_EQ(S.Dialogs.CertificateChanges.size(), 2);
}

TEST_P(MainFormTls, ProtectsTheSessionTheWayThePortAsks)
{
  Login();
  const bool standardPort = S.FServer->Port() == 21;
  EXPECT_EQ(S.Logged(QStringLiteral("AUTH TLS")), standardPort);
  EXPECT_TRUE(S.Logged(QStringLiteral("PROT P")));
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("readme.txt")));
}

TEST_P(MainFormTls, DeclinedCertificateEndsTheLogin)
{
  S.Dialogs.CertificateAnswers = {TvoCertificateTrust::ctRefuse};
  const QStringList errors = S.ClickLogin();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("The login was stopped because you declined the certificate of ")))
    << errors[0].toStdString();
  EXPECT_EQ(S.Dialogs.CertificateQuestions.size(), 1u);
  EXPECT_FALSE(S.Form->voFTP().Active());
  EXPECT_FALSE(S.Form->CertificateAccepted());
  EXPECT_EQ(S.Form->windowTitle(), AppTitle());
  EXPECT_FALSE(S.Form->btnDownload->isEnabled());
}

// A server whose data connections present another certificate (self-signed) than its
// control connection: the yes to the first certificate does not cover the second.
TEST(MainFormDataCertificate, AnotherCertificateOnTheDataConnectionIsAskedAboutAgain)
{
  if (!TPyFtpdServer::Available())
    GTEST_SKIP() << "python3-pyftpdlib or python3-openssl is not installed";
  auto server = std::make_unique<TPyFtpdVariantServer>();
  server->SetDataCertificate(TestCertificates().SelfSignedCertificate, TestCertificates().SelfSignedKey);
  TMainFormSession S;
  std::string error;
  ASSERT_TRUE(S.StartWith(std::move(server), TFtpServerTls::stExplicit, error)) << error;
  WriteWholeFile(S.RemotePath("readme.txt"), "read me\n");
  S.FillLogin(true);
  S.Form->cbTlsMode->setCurrentIndex(1); // explicit TLS on the server's own port
  // Yes to the control connection's certificate, no to the data connection's.
  S.Dialogs.CertificateAnswers = {TvoCertificateTrust::ctOnce, TvoCertificateTrust::ctRefuse};
  const QStringList errors = S.ClickLogin();
  ASSERT_EQ(S.Dialogs.CertificateQuestions.size(), 2u) << S.FServer->Log();
  EXPECT_NE(S.Dialogs.CertificateQuestions[0].Fingerprint, S.Dialogs.CertificateQuestions[1].Fingerprint);
  EXPECT_EQ(errors.size(), 1) << "the listing over the refused data connection fails";
  EXPECT_FALSE(S.Entries().contains(QStringLiteral("readme.txt")));

  // Said yes to as well, the data connection's certificate is not asked about again in
  // this login.
  S.Form->btnLogout->click();
  S.Dialogs.CertificateAnswers = {TvoCertificateTrust::ctOnce, TvoCertificateTrust::ctOnce};
  ASSERT_TRUE(S.ClickLogin().isEmpty()) << S.FServer->Log();
  EXPECT_TRUE(S.Entries().contains(QStringLiteral("readme.txt")));
  S.Dialogs.SaveNames = {QString::fromStdString(S.LocalPath("readme.txt"))};
  ASSERT_TRUE(S.Select(QStringLiteral("readme.txt")));
  S.Form->memLog->clear();
  S.Form->btnDownload->click();
  EXPECT_EQ(ReadWholeFile(S.LocalPath("readme.txt")), "read me\n");
  // The server sends its preliminary reply once; the log shows it once.
  const QStringList preliminary = PreliminaryReplies(S.LogLines());
  EXPECT_EQ(preliminary.size(), 1) << S.Form->memLog->toPlainText().toStdString();
  EXPECT_EQ(S.Dialogs.CertificateQuestions.size(), 4u);
}

std::string CaseName(const testing::TestParamInfo<TServerCase>& AInfo)
{
  return AInfo.param.Name;
}

const TServerCase kPyFtpdImplicit{TFtpServerKind::skPyFtpd, TFtpServerTls::stImplicit, "PyFtpdImplicitTls"};
const TServerCase kVsftpdImplicit{TFtpServerKind::skVsftpd, TFtpServerTls::stImplicit, "VsftpdImplicitTls"};
const TServerCase kPyFtpdExplicit{TFtpServerKind::skPyFtpd, TFtpServerTls::stExplicit, "PyFtpdExplicitTls"};
const TServerCase kVsftpdExplicit{TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit, "VsftpdExplicitTls"};

INSTANTIATE_TEST_SUITE_P(Servers, MainFormServers,
                         testing::Values(TServerCase{TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, "PyFtpdPlain"},
                                         TServerCase{TFtpServerKind::skVsftpd, TFtpServerTls::stNone, "VsftpdPlain"},
                                         TServerCase{TFtpServerKind::skProFtpd, TFtpServerTls::stNone, "ProFtpdPlain"},
                                         TServerCase{TFtpServerKind::skPureFtpd, TFtpServerTls::stNone,
                                                     "PureFtpdPlain"},
                                         kPyFtpdImplicit, kVsftpdImplicit, kPyFtpdExplicit, kVsftpdExplicit),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Servers, MainFormTls,
                         testing::Values(kPyFtpdImplicit, kVsftpdImplicit, kPyFtpdExplicit, kVsftpdExplicit), CaseName);

} // namespace
} // namespace vo::test
