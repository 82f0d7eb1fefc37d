#pragma once

#include "app/voUserDialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <ostream>
#include <vector>

/// Readable QString values in test failures.
inline void PrintTo(const QString& AText, std::ostream* AStream)
{
  *AStream << '"' << AText.toStdString() << '"';
}

namespace vo::test {

/// Answers the client's questions from queues filled by the test and records everything
/// the client showed or asked, so that tests read like the user's session. A question
/// without a queued answer fails the test and is answered with Cancel / No / empty.
/// Installed for its life.
class TScriptedDialogs : public TvoUserDialogs {
public:
  TScriptedDialogs() { SetUserDialogs(this); }
  ~TScriptedDialogs() override { SetUserDialogs(nullptr); }
  TScriptedDialogs(const TScriptedDialogs&) = delete;
  TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

  std::deque<bool> ConfirmAnswers;
  std::deque<QString> Values;
  std::deque<TvoModalResult> FileActions;
  std::deque<QString> SaveNames;
  std::deque<QString> OpenNames;
  std::deque<TvoCertificateTrust> CertificateAnswers;
  std::deque<TvoOverwriteAnswer> OverwriteAnswers;
  std::deque<bool> CertificateChangeAnswers;

  QStringList Messages;  ///< ShowMessage texts
  QStringList Errors;    ///< ShowError texts
  QStringList Questions; ///< Confirm texts
  QStringList Asked;     ///< AskValue captions and initial values: "caption|initial"
  QStringList FileExistsNames;
  /// The names the overwrite questions named.
  QStringList OverwriteNames;
  QStringList ProposedNames;
  QStringList OpenFolders; ///< where the open dialogs started
  QStringList OpenedUrls;
  std::vector<TvoCertificateFacts> CertificateQuestions;
  /// The stored fingerprints the change warnings showed.
  QStringList CertificateChanges;

  void ShowMessage(QWidget* AParent, const QString& AText) override;
  void ShowError(QWidget* AParent, const QString& AText) override;
  bool Confirm(QWidget* AParent, const QString& AText) override;
  QString AskValue(const QString& ACaption, const QString& AInitialValue) override;
  TvoModalResult AskFileAction(const QString& AFileName) override;
  TvoOverwriteAnswer AskOverwrite(QWidget* AParent, const TvoExistingFile& AFile) override;
  QString SaveFileName(QWidget* AParent, const QString& AProposedName) override;
  QString OpenFileName(QWidget* AParent, const QString& AStartFolder) override;
  void OpenUrl(const QString& AAddress) override;
  TvoCertificateTrust AskCertificateTrust(QWidget* AParent, const TvoCertificateFacts& AFacts) override;
  bool ConfirmCertificateChange(QWidget* AParent, const TvoCertificateFacts& AFacts, const QString& AStoredFingerprint,
                                const QString& AFirstSeen) override;
};

} // namespace vo::test
