#include "voMainFormTestUtils.h"

#include "app/voAppSettings.h"
#include "ftp/voFtp.h"
#include "support/voRequireTool.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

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
      S.Dialogs.WarningAnswers.push_back(true);
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString() << "\n" << S.FServer->Log();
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
  S.Form->btnDownload->click();
  EXPECT_EQ(ReadWholeFile(S.LocalPath("readme.txt")), "read me\n");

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
  ASSERT_EQ(S.Dialogs.Questions.size(), 1);
  EXPECT_TRUE(S.Dialogs.Questions[0].endsWith(QStringLiteral("\r\n Do you wish to proceed ?")))
    << S.Dialogs.Questions[0].toStdString();
  EXPECT_GT(S.Dialogs.Questions[0].size(), QStringLiteral("\r\n Do you wish to proceed ?").size());
  EXPECT_TRUE(S.Form->CertificateAccepted());
  // The listing and the download ran over protected data connections without asking.
  S.Dialogs.SaveNames = {QString::fromStdString(S.LocalPath("readme.txt"))};
  ASSERT_TRUE(S.Select(QStringLiteral("readme.txt")));
  S.Form->btnDownload->click();
  EXPECT_EQ(ReadWholeFile(S.LocalPath("readme.txt")), "read me\n");
  EXPECT_EQ(S.Dialogs.Questions.size(), 1);

  // The next login asks again.
  S.Form->btnLogout->click();
  Login();
  EXPECT_EQ(S.Dialogs.Questions.size(), 2);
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
  S.Dialogs.WarningAnswers = {false};
  const QStringList errors = S.ClickLogin();
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(S.Dialogs.Questions.size(), 1);
  EXPECT_FALSE(S.Form->voFTP().Active());
  EXPECT_FALSE(S.Form->CertificateAccepted());
  EXPECT_EQ(S.Form->windowTitle(), AppTitle());
  EXPECT_FALSE(S.Form->btnDownload->isEnabled());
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
                                         kPyFtpdImplicit, kVsftpdImplicit, kPyFtpdExplicit, kVsftpdExplicit),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Servers, MainFormTls,
                         testing::Values(kPyFtpdImplicit, kVsftpdImplicit, kPyFtpdExplicit, kVsftpdExplicit), CaseName);

} // namespace
} // namespace vo::test
