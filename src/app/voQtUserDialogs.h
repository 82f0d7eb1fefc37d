/*
 * Declares the implementation of the dialog interface that shows real windows. It has no fields,
 * so calls do not depend on one another, and the calls that take a parent widget get it anew each
 * time.
 */
#pragma once

#include "app/voUserDialogs.h"

namespace vo {

/// The real dialogs: Qt message boxes and file dialogs, TNewDialog, TFileExistsDialog and
/// the desktop's URL handler.
class TvoQtUserDialogs : public TvoUserDialogs {
public:
  void ShowMessage(QWidget* AParent, const QString& AText) override;
  void ShowError(QWidget* AParent, const QString& AText) override;
  bool Confirm(QWidget* AParent, const QString& AText) override;
  QString AskValue(const QString& ACaption, const QString& AInitialValue) override;
  TvoModalResult AskFileAction(const QString& AFileName) override;
  TvoOverwriteAnswer AskOverwrite(QWidget* AParent, const TvoExistingFile& AFile) override;
  // This and OpenFileName return an empty text when the user cancels.
  QString SaveFileName(QWidget* AParent, const QString& AProposedName) override;
  QString OpenFileName(QWidget* AParent, const QString& AStartFolder) override;
  void OpenUrl(const QString& AAddress) override;
  TvoCertificateTrust AskCertificateTrust(QWidget* AParent, const TvoCertificateFacts& AFacts) override;
  // True for any answer except a refusal.
  bool ConfirmCertificateChange(QWidget* AParent, const TvoCertificateFacts& AFacts, const QString& AStoredFingerprint,
                                const QString& AFirstSeen) override;
};

} // namespace vo
