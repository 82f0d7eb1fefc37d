#include "app/voCertificateDecision.h"

#include "app/voKnownCertificates.h"

#include <QDateTime>

#include <utility>

namespace vo {

TvoCertificateDecision::TvoCertificateDecision(QString AKnownFile) : FKnownFile(std::move(AKnownFile)) {}

void TvoCertificateDecision::Pin(const QString& AServer, const QString& AFingerprint)
{
  FPinnedServer = AServer;
  FPinnedFingerprint = AFingerprint;
}

TvoCertificateVerdict TvoCertificateDecision::Decide(const TvoCertificateFacts& AFacts, const QString& AHost, int APort,
                                                     TvoUserDialogs& ADialogs, QWidget* AParent)
{
  TvoCertificateVerdict verdict;
  // A yes covers the certificate that was shown, not whatever else the login meets.
  if (FTrustedThisLogin.contains(AFacts.Fingerprint) ||
      (FPinnedServer == AFacts.Server && FPinnedFingerprint == AFacts.Fingerprint)) {
    verdict.Trusted = true;
    return verdict;
  }
  TvoKnownCertificates known(FKnownFile);
  const TvoKnownCertificate entry{AHost, APort, AFacts.Fingerprint, AFacts.Subject, QDateTime::currentDateTimeUtc()};
  if (const auto stored = known.Find(AHost, APort)) {
    if (stored->Fingerprint == AFacts.Fingerprint) {
      verdict.Trusted = true;
      FTrustedThisLogin.insert(AFacts.Fingerprint);
      return verdict;
    }
    verdict.Notes << QStringLiteral("WARNING: the certificate of %1 has changed (SHA-256 %2, trusted until now: %3).")
                       .arg(AFacts.Server, AFacts.Fingerprint, stored->Fingerprint);
    if (!ADialogs.ConfirmCertificateChange(AParent, AFacts, stored->Fingerprint,
                                           stored->FirstSeen.toLocalTime().toString(Qt::ISODate))) {
      verdict.Declined = true;
      return verdict;
    }
    if (!known.Remember(entry))
      verdict.Notes << QStringLiteral("The new certificate could not be stored in %1.").arg(known.FileName());
  } else {
    const TvoCertificateTrust trust = ADialogs.AskCertificateTrust(AParent, AFacts);
    if (trust == TvoCertificateTrust::ctRefuse) {
      verdict.Declined = true;
      return verdict;
    }
    if (trust == TvoCertificateTrust::ctAlways && !known.Remember(entry))
      verdict.Notes << QStringLiteral("The certificate could not be stored in %1.").arg(known.FileName());
  }
  verdict.Trusted = true;
  verdict.Accepted = true;
  FTrustedThisLogin.insert(AFacts.Fingerprint);
  return verdict;
}

} // namespace vo
