/*
 * Shows the user a server certificate that is in doubt and turns the answer into a trust decision.
 * PrepareQuestion or PrepareChangeWarning has to fill the dialog before it is run; both build an
 * HTML table from the facts and pass it to ShowFacts. They also set FChangeWarning, which Trust
 * reads together with the dialog result and the check box after the dialog has closed. No is the
 * default button in both forms.
 */
#include "app/voCertificateDialog.h"

#include "app/voAppSettings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vo {

namespace {

QString Row(const QString& AName, const QString& AValue)
{
  // Escaping keeps text from the certificate, such as its subject, from being read as markup. The
  // two-argument arg call fills both places in one pass, so a "%2" inside the name is not replaced
  // by the value.
  return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(AName.toHtmlEscaped(), AValue.toHtmlEscaped());
}

QString FactsTable(const TvoCertificateFacts& AFacts)
{
  return Row(QStringLiteral("Server:"), AFacts.Server) + Row(QStringLiteral("Subject:"), AFacts.Subject) +
         Row(QStringLiteral("Issuer:"), AFacts.Issuer) +
         Row(QStringLiteral("Valid:"), AFacts.ValidFrom + QStringLiteral(" to ") + AFacts.ValidUntil) +
         Row(QStringLiteral("SHA-256:"), GroupedFingerprint(AFacts.Fingerprint)) +
         Row(QStringLiteral("Problem:"), AFacts.Reason);
}

} // namespace

QString GroupedFingerprint(const QString& AFingerprint)
{
  QString grouped;
  // Each step takes two characters, so 64 hex digits give 32 pairs. An odd last character stands
  // alone, and empty input gives an empty result.
  for (qsizetype i = 0; i < AFingerprint.size(); i += 2) {
    // The index counts characters, so a multiple of 32 comes after 16 pairs: "AB12CD" becomes
    // "AB:12:CD", and 64 digits get one newline, at i = 32. In the HTML table that newline is
    // plain white space, where the text can wrap.
    if (i > 0)
      grouped += (i % 32 == 0) ? QLatin1Char('\n') : QLatin1Char(':');
    grouped += AFingerprint.mid(i, 2);
  }
  return grouped;
}

TCertificateDialog::TCertificateDialog(QWidget* AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("CertificateDialog"));
  setWindowTitle(AppTitle());
  setFont(ApplicationFont());
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  lblHeadline = new QLabel(this);
  lblHeadline->setObjectName(QStringLiteral("lblHeadline"));
  lblHeadline->setWordWrap(true);
  lblDetails = new QLabel(this);
  lblDetails->setObjectName(QStringLiteral("lblDetails"));
  lblDetails->setTextFormat(Qt::RichText);
  // Lets the user copy the fingerprint out to compare it.
  lblDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblDetails->setWordWrap(true);
  cbAlwaysTrust = new QCheckBox(QStringLiteral("Always trust this certificate for this host"), this);
  cbAlwaysTrust->setObjectName(QStringLiteral("cbAlwaysTrust"));
  btnYes = new QPushButton(QStringLiteral("Yes"), this);
  btnYes->setObjectName(QStringLiteral("btnYes"));
  // Buttons in a dialog are auto-default unless told otherwise, and Enter would then press Yes
  // while it has the focus. With this off, Enter goes to No; Yes needs a click or the space bar.
  btnYes->setAutoDefault(false);
  btnNo = new QPushButton(QStringLiteral("No"), this);
  btnNo->setObjectName(QStringLiteral("btnNo"));
  btnNo->setDefault(true);
  connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);

  auto* text = new QVBoxLayout;
  text->addWidget(lblHeadline);
  text->addWidget(lblDetails);
  text->addWidget(cbAlwaysTrust);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnYes);
  buttons->addWidget(btnNo);
  auto* form = new QVBoxLayout(this);
  form->addLayout(top);
  form->addLayout(buttons);
  setMinimumWidth(460);
  btnNo->setFocus();
}

void TCertificateDialog::ShowFacts(const QString& AHeadline, const QString& ADetails)
{
  lblHeadline->setText(AHeadline);
  lblDetails->setText(ADetails);
  // Filling the dialog puts the focus back on No, wherever it was before.
  btnNo->setFocus();
}

void TCertificateDialog::PrepareQuestion(const TvoCertificateFacts& AFacts)
{
  ShowFacts(QStringLiteral("The server's certificate could not be verified. Someone may be pretending to be the "
                           "server. Connect anyway only if you know this certificate is the server's own (compare "
                           "the fingerprint with the one its administrator gave you)."),
            QStringLiteral("<table>") + FactsTable(AFacts) + QStringLiteral("</table><p>Do you wish to proceed?</p>"));
  // These three settings undo those of PrepareChangeWarning, so either method can fill the same
  // dialog after the other.
  FChangeWarning = false;
  cbAlwaysTrust->setVisible(true);
  btnYes->setText(QStringLiteral("Yes"));
}

void TCertificateDialog::PrepareChangeWarning(const TvoCertificateFacts& AFacts, const QString& AStoredFingerprint,
                                              const QString& AFirstSeen)
{
  // The headline has no tags, so its label shows it as plain text and the "\n" starts a new line.
  ShowFacts(QStringLiteral("WARNING: THE SERVER'S CERTIFICATE HAS CHANGED!\nThe server now shows another certificate "
                           "than the one you chose to trust always. Someone may be intercepting the connection, or "
                           "the server's administrator replaced the certificate. The connection is refused unless you "
                           "replace the stored certificate."),
            QStringLiteral("<table>") + FactsTable(AFacts) +
              Row(QStringLiteral("Trusted until now:"), GroupedFingerprint(AStoredFingerprint)) +
              Row(QStringLiteral("First seen:"), AFirstSeen) +
              QStringLiteral("</table><p>Replace the stored certificate and connect?</p>"));
  // Makes Trust answer ctAlways on acceptance, whatever the hidden check box holds.
  FChangeWarning = true;
  cbAlwaysTrust->setVisible(false);
  btnYes->setText(QStringLiteral("Replace"));
}

TvoCertificateTrust TCertificateDialog::Trust() const
{
  // A dialog that was cancelled, closed or not yet run has the result Rejected, so the answer is
  // ctRefuse unless Yes was pressed. An accepted question gives ctAlways with the box ticked and
  // ctOnce without.
  if (result() != QDialog::Accepted)
    return TvoCertificateTrust::ctRefuse;
  // Replacing a changed certificate stores the new one.
  return FChangeWarning || cbAlwaysTrust->isChecked() ? TvoCertificateTrust::ctAlways : TvoCertificateTrust::ctOnce;
}

} // namespace vo
