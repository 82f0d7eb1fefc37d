/*
 * Stands in for the user: each question is first recorded, then answered from the front of its own
 * queue through Next. Messages, errors and opened addresses are only recorded. Because recording
 * comes first, a test can still see a question for which it had queued no answer.
 */
#include "voScriptedDialogs.h"

#include <gtest/gtest.h>

namespace vo::test {

namespace {

// T is deduced from the queue and the default alike, so both must have exactly the same type:
// QString() works, a string literal does not.
template <typename T>
T Next(std::deque<T>& AAnswers, const char* AWhat, const QString& AText, T ADefault)
{
  if (AAnswers.empty()) {
    // ADD_FAILURE marks the test as failed without leaving it, so the client gets its default and
    // runs on instead of blocking on a dialog.
    ADD_FAILURE() << "unexpected " << AWhat << ": " << AText.toStdString();
    return ADefault;
  }
  T answer = AAnswers.front();
  AAnswers.pop_front();
  return answer;
}

} // namespace

void TScriptedDialogs::ShowMessage(QWidget*, const QString& AText)
{
  Messages << AText;
}

void TScriptedDialogs::ShowError(QWidget*, const QString& AText)
{
  Errors << AText;
}

bool TScriptedDialogs::Confirm(QWidget*, const QString& AText)
{
  Questions << AText;
  return Next(ConfirmAnswers, "confirmation", AText, false);
}

QString TScriptedDialogs::AskValue(const QString& ACaption, const QString& AInitialValue)
{
  Asked << ACaption + QLatin1Char('|') + AInitialValue;
  return Next(Values, "name question", ACaption, QString());
}

TvoModalResult TScriptedDialogs::AskFileAction(const QString& AFileName)
{
  FileExistsNames << AFileName;
  return Next(FileActions, "file-exists question", AFileName, TvoModalResult::mrCancel);
}

TvoOverwriteAnswer TScriptedDialogs::AskOverwrite(QWidget*, const TvoExistingFile& AFile)
{
  OverwriteNames << AFile.Name;
  // The default is a value-initialized answer, whose meaning comes from TvoOverwriteAnswer itself.
  return Next(OverwriteAnswers, "overwrite question", AFile.Name, TvoOverwriteAnswer{});
}

QString TScriptedDialogs::SaveFileName(QWidget*, const QString& AProposedName)
{
  ProposedNames << AProposedName;
  return Next(SaveNames, "save dialog", AProposedName, QString());
}

QString TScriptedDialogs::OpenFileName(QWidget*, const QString& AStartFolder)
{
  OpenFolders << AStartFolder;
  return Next(OpenNames, "open dialog", QString(), QString());
}

void TScriptedDialogs::OpenUrl(const QString& AAddress)
{
  OpenedUrls << AAddress;
}

TvoCertificateTrust TScriptedDialogs::AskCertificateTrust(QWidget*, const TvoCertificateFacts& AFacts)
{
  // Keeps the whole facts, not just the server name, so a test can fill a real dialog from them
  // later.
  CertificateQuestions.push_back(AFacts);
  return Next(CertificateAnswers, "certificate question", AFacts.Server, TvoCertificateTrust::ctRefuse);
}

bool TScriptedDialogs::ConfirmCertificateChange(QWidget*, const TvoCertificateFacts& AFacts,
                                                const QString& AStoredFingerprint, const QString&)
{
  // Only the stored fingerprint is recorded; the last argument is left unnamed and ignored.
  CertificateChanges << AStoredFingerprint;
  return Next(CertificateChangeAnswers, "certificate change warning", AFacts.Server, false);
}

} // namespace vo::test
