#pragma once

#include "app/voOverwritePolicy.h"

#include <QString>

class QWidget;

namespace vo {

/// The modal results the file-exists dialog closes with.
enum class TvoModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

/// What the user is shown about a server certificate that did not verify.
struct TvoCertificateFacts {
  QString Server; ///< "host:port"
  QString Subject;
  QString Issuer;
  QString ValidFrom;
  QString ValidUntil;
  QString Fingerprint; ///< SHA-256, upper-case hexadecimal
  QString Reason;      ///< why the verification failed
};

/// The answers to an unverified certificate: refuse it (the default), trust it for this
/// login, or trust it always for this host and port.
enum class TvoCertificateTrust { ctRefuse, ctOnce, ctAlways };

/// Every question and message the client puts to its user goes through this seam, so
/// that tests can answer them without a person (or a timer) clicking. Used from the GUI
/// thread only.
class TvoUserDialogs {
public:
  virtual ~TvoUserDialogs() = default;

  virtual void ShowMessage(QWidget* AParent, const QString& AText) = 0;
  /// An error box with the error's message.
  virtual void ShowError(QWidget* AParent, const QString& AText) = 0;
  /// A confirmation with Yes and No; true for Yes.
  virtual bool Confirm(QWidget* AParent, const QString& AText) = 0;
  /// The name-entry dialog: the entered text, empty when cancelled.
  virtual QString AskValue(const QString& ACaption, const QString& AInitialValue) = 0;
  /// The file-exists dialog: mrYes (Replace), mrNo (Resume) or mrCancel.
  virtual TvoModalResult AskFileAction(const QString& AFileName) = 0;
  /// The question about a file the queue would write where one is already: Overwrite,
  /// Resume, Skip or Rename, and "do the same for the rest"; Skip when the box is closed.
  virtual TvoOverwriteAnswer AskOverwrite(QWidget* AParent, const TvoExistingFile& AFile) = 0;
  /// The file-save dialog proposing AProposedName (a path: the dialog starts in its
  /// folder); empty when cancelled.
  virtual QString SaveFileName(QWidget* AParent, const QString& AProposedName) = 0;
  /// The file-open dialog for an existing file, starting in AStartFolder; empty when
  /// cancelled.
  virtual QString OpenFileName(QWidget* AParent, const QString& AStartFolder) = 0;
  /// Lets the desktop open a web address in the user's browser.
  virtual void OpenUrl(const QString& AAddress) = 0;
  /// The question about a certificate that did not verify (No is the default).
  virtual TvoCertificateTrust AskCertificateTrust(QWidget* AParent, const TvoCertificateFacts& AFacts) = 0;
  /// The warning that a server shows another certificate than the one trusted always
  /// (AStoredFingerprint, first seen AFirstSeen); true when the user deliberately replaces
  /// the stored one, false (the default) refuses the connection.
  virtual bool ConfirmCertificateChange(QWidget* AParent, const TvoCertificateFacts& AFacts,
                                        const QString& AStoredFingerprint, const QString& AFirstSeen) = 0;
};

/// The dialogs in use: the installed ones, else the real ones (TvoQtUserDialogs).
TvoUserDialogs& UserDialogs();
/// Installs ADialogs (not owned); nullptr goes back to the real dialogs.
void SetUserDialogs(TvoUserDialogs* ADialogs) noexcept;

} // namespace vo
