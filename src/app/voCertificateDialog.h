#pragma once

#include "app/voUserDialogs.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vo {

/// The question about a server certificate that did not verify: the host, the
/// certificate's subject, issuer, validity and SHA-256 fingerprint, why the verification
/// failed, and "Always trust this certificate for this host". No is the default button
/// (Enter and Escape both refuse). In its second form it is the warning that a server
/// now shows another certificate than the one trusted always, with both fingerprints;
/// refusing is again the default, replacing the stored certificate a deliberate choice.
class TCertificateDialog : public QDialog {
public:
  explicit TCertificateDialog(QWidget* AParent = nullptr);

  void PrepareQuestion(const TvoCertificateFacts& AFacts);
  void PrepareChangeWarning(const TvoCertificateFacts& AFacts, const QString& AStoredFingerprint,
                            const QString& AFirstSeen);
  /// The answer the dialog closed with; ctRefuse unless Yes (or Replace) was clicked.
  TvoCertificateTrust Trust() const;

  QLabel* lblHeadline;
  QLabel* lblDetails;
  QCheckBox* cbAlwaysTrust;
  QPushButton* btnYes;
  QPushButton* btnNo;

private:
  void ShowFacts(const QString& AHeadline, const QString& ADetails);

  bool FChangeWarning = false;
};

/// A fingerprint in groups of two digits separated by ":", as certificate viewers show it.
QString GroupedFingerprint(const QString& AFingerprint);

} // namespace vo
