/*
 * Runs the login and logout of the window's connection and answers its question about the server's
 * certificate. btnLoginClick clears the state of the last login, copies the fields into FFtp and
 * calls Open. voFTPVerifyServer records the certificate's verdict and fingerprint in the form.
 * After Open, the login goes to the queue, the site is remembered and the start folder is opened,
 * in that order.
 */
#include "app/main.h"

#include "app/main_p.h"
#include "app/voCertificateDecision.h"
#include "app/voFileTree.h"
#include "app/voUserDialogs.h"
#include "platform/voDateTime.h"
#include "tls/voCertificate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdint>

namespace vo {

namespace {

// The port box holds text; anything but a whole number fails as a conversion would.
int32_t StrToInt(const QString& AText)
{
  // toInt returns 0 on failure, which could also be typed, so only ok tells them apart: " 21 "
  // gives 21, while "21a" and an empty box throw.
  bool ok = false;
  const int32_t value = AText.trimmed().toInt(&ok);
  if (!ok)
    throw EConvertError("'" + ToStd(AText) + "' is not a valid integer value");
  return value;
}

QString DateText(TDateTime AValue)
{
  // In this format mm is the month and nn the minutes.
  return ToQt(FormatDateTime("yyyy-mm-dd hh:nn", AValue));
}

TvoCertificateFacts FactsOf(const TvoCertificate& ACertificate, const QString& AServer, const std::string& AReason)
{
  TvoCertificateFacts facts;
  facts.Server = AServer;
  facts.Subject = ToQt(ACertificate.SubjectName());
  facts.Issuer = ToQt(ACertificate.IssuerName());
  facts.ValidFrom = DateText(ACertificate.NotBefore());
  facts.ValidUntil = DateText(ACertificate.NotAfter());
  facts.Fingerprint = ToQt(ACertificate.Sha256Fingerprint());
  facts.Reason = ToQt(AReason).trimmed();
  return facts;
}

// These are row positions in cbTlsMode. SiteFromFields puts the same index into remembered sites,
// so a new order would change what those mean.
enum TTlsModeIndex { tmAutomatic = 0, tmExplicit = 1, tmImplicit = 2 };

TvoClientTlsMode TlsModeFor(bool AUseTls, int AModeIndex)
{
  if (!AUseTls)
    return ctNone;
  switch (AModeIndex) {
  case tmExplicit:
    return ctExplicit;
  case tmImplicit:
    return ctImplicit;
  // Any other index, such as the -1 of a combo box without a selection, counts as automatic.
  default:
    return ctAutomatic;
  }
}

} // namespace

void TMainForm::cbUseTLSClick()
{
  // With TLS on, passive mode is ticked and locked; turning TLS off unlocks the box but leaves it
  // ticked.
  cbPassiveMode->setEnabled(!cbUseTLS->isChecked());
  cbTlsMode->setEnabled(cbUseTLS->isChecked());
  if (cbUseTLS->isChecked())
    cbPassiveMode->setChecked(true);
}

void TMainForm::btnLoginClick()
{
  TvoFtp& ftp = *FFtp;
  if (ftp.Active()) {
    UserDialogs().ShowMessage(this, QStringLiteral("You are already connected. Please click Logout to disconnect."));
    return;
  }
  // The certificate handler adds to these values during Open, so they have to be reset before it.
  FCertificateAccepted = false;
  FTrustedFingerprint.clear();
  FCertificates->StartLogin();
  FLoginCancelled = false;
  FCertificateDeclined = false;
  // A port that is no number throws here, before the other settings are passed on and before Open.
  ftp.SetPort(StrToInt(edtPort->text()));
  ftp.SetServer(ToStd(edtServer->text()));
  ftp.SetUserName(ToStd(edtUser->text()));
  ftp.SetPassword(ToStd(edtPassword->text()));
  ftp.SetPassiveMode(cbPassiveMode->isChecked());
  ftp.SetTransferType(cbAsciiMode->isChecked() ? TvoFtpTransferType::ttAscii : TvoFtpTransferType::ttBinary);
  // Automatic means implicit TLS off port 21 and explicit TLS on it; TLS also turns
  // passive mode and protected data connections on.
  ftp.SetUseTLS(TlsModeFor(cbUseTLS->isChecked(), cbTlsMode->currentIndex()));
  {
    // Abort is enabled while the login runs, and the controls are right however it ends.
    struct TLoginScope {
      TMainForm& Form;
      ~TLoginScope()
      {
        // The flag falls before the controls are updated, also when Open throws. btnAbortClick
        // reads it to tell a login from a transfer.
        Form.FLoginRunning = false;
        Form.UpdateControls();
      }
    } login{*this};
    FLoginRunning = true;
    UpdateControls();
    lblStatus->setText(QStringLiteral("Connecting to %1 port %2...").arg(edtServer->text(), edtPort->text()));
    ftp.Open();
  }
  // FTrustedFingerprint is filled during Open, so the queue can get its login only now.
  PassLoginToQueue();
  lblStatus->setText(QStringLiteral("Logged in to %1.").arg(edtServer->text()));
  // This comes before RememberSite, which takes the local pane's current folder as the site's
  // folder; the other way round, the stored folder would be lost before it was used.
  GoToSiteFolder();
  RememberSite();
  if (edtStartDir->text().isEmpty())
    edtStartDir->setText(ToQt(ftp.CurrentDirectory()));
  // Only an absolute path is opened; opening it also fills the list.
  if (edtStartDir->text().startsWith(QLatin1Char('/')))
    OpenDirectory(ToStd(edtStartDir->text()));
  UpdateControls();
}

void TMainForm::btnLogoutClick()
{
  // The site's local folder is noted only if a session is still active, and before Close ends it.
  if (FFtp->Active())
    RememberSiteFolder();
  FFtp->Close();
  lbList->clear();
  UpdateControls();
  lblStatus->setText(QStringLiteral("Logged out."));
}

QString TMainForm::ServerKey() const
{
  // Server "files" on port 21 gives "files:21", the same form under which ApplyLaunchOptions pins
  // a fingerprint.
  return QStringLiteral("%1:%2").arg(ToQt(FFtp->Server())).arg(FFtp->Port());
}

void TMainForm::voFTPVerifyServer(TObject*, TvoCertificate* ACertificate, const std::string& AStatusText, int32_t,
                                  bool& AVerified)
{
  // A certificate that is already verified needs no decision, and without a certificate there is
  // nothing to show.
  if (AVerified || !ACertificate)
    return;
  const TvoCertificateFacts facts = FactsOf(*ACertificate, ServerKey(), AStatusText);
  const TvoCertificateVerdict verdict =
    FCertificates->Decide(facts, ToQt(FFtp->Server()), FFtp->Port(), UserDialogs(), this);
  for (const QString& note : verdict.Notes)
    Report(note);
  AVerified = verdict.Trusted;
  if (verdict.Trusted)
    FTrustedFingerprint = ToStd(facts.Fingerprint);
  // Once set, both flags stay set for the rest of the login, even if a later call gives another
  // verdict.
  FCertificateAccepted = FCertificateAccepted || verdict.Accepted;
  FCertificateDeclined = FCertificateDeclined || verdict.Declined;
}

} // namespace vo
