// The decision about an unverified certificate, without a window: who is asked, when,
// and what is kept.
#include "app/voCertificateDecision.h"
#include "app/voKnownCertificates.h"
#include "voScriptedDialogs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace vo::test {
namespace {

// Calls differ in the fingerprint alone, so two verdicts can differ only by certificate. Server
// carries host and port in one string, and it has to agree with the host and port that Decide and
// Stored pass separately. Issuer and validity dates stay unset.
TvoCertificateFacts Facts(const char* AFingerprint)
{
  TvoCertificateFacts facts;
  facts.Server = QStringLiteral("ftp.example.org:990");
  facts.Subject = QStringLiteral("CN = ftp.example.org");
  facts.Fingerprint = QLatin1String(AFingerprint);
  facts.Reason = QStringLiteral("self-signed certificate");
  return facts;
}

// The order of the members matters: File is built from Folder and Decision from File, and C++
// initializes members in the order they are declared. Each test gets a fixture of its own, and so
// an empty store.
class CertificateDecision : public testing::Test {
protected:
  TvoCertificateVerdict Decide(const char* AFingerprint)
  {
    return Decision.Decide(Facts(AFingerprint), QStringLiteral("ftp.example.org"), 990, Dialogs, nullptr);
  }
  // Opens the file anew on each call, so the tests see what was written to it and not what
  // Decision holds in memory.
  std::optional<TvoKnownCertificate> Stored() const
  {
    return TvoKnownCertificates(File).Find(QStringLiteral("ftp.example.org"), 990);
  }

  QTemporaryDir Folder;
  QString File = Folder.filePath(QStringLiteral("known-certificates"));
  TScriptedDialogs Dialogs;
  TvoCertificateDecision Decision{File};
};

TEST_F(CertificateDecision, AYesCoversTheCertificateShownForTheLoginAndAlwaysKeepsIt)
{
  const struct {
    const char* Name;
    TvoCertificateTrust Answer;
    bool Trusted;
    bool Kept;
  } cases[] = {{"refused", TvoCertificateTrust::ctRefuse, false, false},
               {"once", TvoCertificateTrust::ctOnce, true, false},
               {"always", TvoCertificateTrust::ctAlways, true, true}};
  // A yes for one certificate is no yes for another in the same login.
  Dialogs.CertificateAnswers = {TvoCertificateTrust::ctOnce, TvoCertificateTrust::ctRefuse};
  // The two scripted answers are used up in order: AA11 gets ctOnce, BB22 gets ctRefuse.
  EXPECT_TRUE(Decide("AA11").Trusted);
  EXPECT_TRUE(Decide("BB22").Declined);
  EXPECT_EQ(Dialogs.CertificateQuestions.size(), 2u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without a new login the ctOnce given to AA11 above would still hold, and the "refused" case
    // would be trusted with no question. "always" has to come last, since it fills the store.
    Decision.StartLogin();
    Dialogs.CertificateQuestions.clear();
    Dialogs.CertificateAnswers = {c.Answer};
    const TvoCertificateVerdict first = Decide("AA11");
    EXPECT_EQ(first.Trusted, c.Trusted);
    EXPECT_EQ(first.Accepted, c.Trusted);
    EXPECT_EQ(first.Declined, !c.Trusted);
    EXPECT_EQ(Stored().has_value(), c.Kept);
    // The same certificate again in the same login (a data connection) is not asked about.
    if (c.Trusted) {
      const TvoCertificateVerdict again = Decide("AA11");
      EXPECT_TRUE(again.Trusted);
      // Accepted marks a yes given in this very call, so the repeat is Trusted without being
      // Accepted.
      EXPECT_FALSE(again.Accepted);
      EXPECT_EQ(Dialogs.CertificateQuestions.size(), 1u);
    }
  }
  // A new login asks nothing about the stored one.
  Decision.StartLogin();
  Dialogs.CertificateQuestions.clear();
  Dialogs.CertificateChangeAnswers.clear();
  EXPECT_TRUE(Decide("AA11").Trusted);
  EXPECT_TRUE(Dialogs.CertificateQuestions.empty());
  EXPECT_TRUE(Dialogs.CertificateChanges.isEmpty());
}

TEST_F(CertificateDecision, AChangedCertificateIsRefusedUnlessReplacedAndAPinAsksNothing)
{
  Dialogs.CertificateAnswers = {TvoCertificateTrust::ctAlways};
  ASSERT_TRUE(Decide("AA11").Trusted);
  // Refusing comes first because it leaves AA11 stored, so the second round meets a change again.
  // The other way round CC33 would already be stored.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "refused");
    Decision.StartLogin();
    Dialogs.CertificateChangeAnswers = {replace};
    const TvoCertificateVerdict verdict = Decide("CC33");
    EXPECT_EQ(verdict.Trusted, replace);
    EXPECT_EQ(verdict.Declined, !replace);
    ASSERT_FALSE(verdict.Notes.isEmpty());
    EXPECT_TRUE(
      verdict.Notes[0].startsWith(QStringLiteral("WARNING: the certificate of ftp.example.org:990 has changed")));
    ASSERT_TRUE(Stored());
    EXPECT_EQ(Stored()->Fingerprint, QLatin1String(replace ? "CC33" : "AA11"));
  }
  EXPECT_EQ(Dialogs.CertificateChanges, QStringList({"AA11", "AA11"}));

  // A certificate pinned for the server in this run is trusted without a word.
  Decision.StartLogin();
  // The key is the "host:port" string, the same form as Facts gives in Server.
  Decision.Pin(QStringLiteral("ftp.example.org:990"), QStringLiteral("DD44"));
  const qsizetype changesBefore = Dialogs.CertificateChanges.size();
  const TvoCertificateVerdict pinned = Decide("DD44");
  EXPECT_TRUE(pinned.Trusted);
  EXPECT_TRUE(pinned.Notes.isEmpty());
  EXPECT_EQ(Dialogs.CertificateChanges.size(), changesBefore);
  EXPECT_EQ(Stored()->Fingerprint, QStringLiteral("CC33")) << "a pin is for this run only";
}

} // namespace
} // namespace vo::test
