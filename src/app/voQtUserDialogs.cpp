/*
 * Puts messages and questions to the user through Qt dialogs and turns the reaction into plain
 * return values. Each call stands alone, as the class keeps no state. The message boxes and file
 * dialogs run an event loop of their own until they close, so timers and other handlers can run
 * before such a call returns.
 */
#include "app/voQtUserDialogs.h"

#include "app/fileDlg.h"
#include "app/newDlg.h"
#include "app/voAppSettings.h"
#include "app/voCertificateDialog.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace vo {

namespace {

// Texts break lines with CR LF; a Qt label wants LF alone.
QString ForDisplay(const QString& AText)
{
  // The replacement works in place, hence the copy. Only the CR LF pair changes; a single CR or LF
  // stays.
  QString text = AText;
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

void TvoQtUserDialogs::ShowMessage(QWidget* AParent, const QString& AText)
{
  QMessageBox::information(AParent, AppTitle(), ForDisplay(AText));
}

void TvoQtUserDialogs::ShowError(QWidget* AParent, const QString& AText)
{
  QMessageBox::critical(AParent, AppTitle(), ForDisplay(AText));
}

bool TvoQtUserDialogs::Confirm(QWidget* AParent, const QString& AText)
{
  // Escape or closing the box gives No, so only an explicit Yes confirms.
  return QMessageBox::question(AParent, AppTitle(), ForDisplay(AText), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

QString TvoQtUserDialogs::AskValue(const QString& ACaption, const QString& AInitialValue)
{
  return TNewDialog::AskValue(ACaption, AInitialValue);
}

TvoModalResult TvoQtUserDialogs::AskFileAction(const QString& AFileName)
{
  return TFileExistsDialog::AskFileAction(AFileName);
}

TvoOverwriteAnswer TvoQtUserDialogs::AskOverwrite(QWidget* AParent, const TvoExistingFile& AFile)
{
  QMessageBox box(QMessageBox::Question, QStringLiteral("File exists"),
                  QStringLiteral("%1 is there already. What should the transfer do with it?").arg(AFile.Name),
                  QMessageBox::NoButton, AParent);
  // Three buttons share AcceptRole, so the role cannot tell them apart; the pointers are kept to
  // compare with clickedButton afterwards.
  QPushButton* overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::AcceptRole);
  QPushButton* resume = box.addButton(QStringLiteral("Resume"), QMessageBox::AcceptRole);
  QPushButton* rename = box.addButton(QStringLiteral("Rename"), QMessageBox::AcceptRole);
  QPushButton* skip = box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
  // Enter in the untouched box and Escape both lead to Skip, the choice that leaves the existing
  // file alone.
  box.setDefaultButton(skip);
  box.setEscapeButton(skip);
  // The box owns the check box, which therefore can still be read after exec, until the method
  // returns.
  auto* rest = new QCheckBox(QStringLiteral("Do the same for the rest"), &box);
  box.setCheckBox(rest);
  box.exec();
  TvoOverwriteAnswer answer;
  // Skip needs no branch: the answer starts as oaSkip and keeps that value when the box is merely
  // closed.
  if (box.clickedButton() == overwrite)
    answer.Action = TvoOverwriteAction::oaOverwrite;
  else if (box.clickedButton() == resume)
    answer.Action = TvoOverwriteAction::oaResume;
  else if (box.clickedButton() == rename)
    answer.Action = TvoOverwriteAction::oaRename;
  // The tick counts with whichever button was used, so with Skip it skips the rest as well.
  answer.ForTheRest = rest->isChecked();
  return answer;
}

QString TvoQtUserDialogs::SaveFileName(QWidget* AParent, const QString& AProposedName)
{
  // Qt's own "replace?" question is off: the window asks once, with Replace, Resume and
  // Cancel. The platform's native dialog cannot be told so, hence Qt's own dialog.
  return QFileDialog::getSaveFileName(AParent, QString(), AProposedName, QString(), nullptr,
                                      QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
}

QString TvoQtUserDialogs::OpenFileName(QWidget* AParent, const QString& AStartFolder)
{
  // The Qt dialog has no read-only option to hide; it is resizable and, in open mode,
  // accepts existing files only.
  QFileDialog dialog(AParent, QString(), AStartFolder);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A cancelled dialog gives an empty text, just as in SaveFileName.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return QString();
  return dialog.selectedFiles().constFirst();
}

void TvoQtUserDialogs::OpenUrl(const QString& AAddress)
{
  // fromUserInput also accepts an address typed without a scheme and adds a likely one.
  QDesktopServices::openUrl(QUrl::fromUserInput(AAddress));
}

TvoCertificateTrust TvoQtUserDialogs::AskCertificateTrust(QWidget* AParent, const TvoCertificateFacts& AFacts)
{
  TCertificateDialog dialog(AParent);
  // The facts must be filled in before exec shows the dialog; the answer is read from Trust, not
  // from exec's result.
  dialog.PrepareQuestion(AFacts);
  dialog.exec();
  return dialog.Trust();
}

bool TvoQtUserDialogs::ConfirmCertificateChange(QWidget* AParent, const TvoCertificateFacts& AFacts,
                                                const QString& AStoredFingerprint, const QString& AFirstSeen)
{
  TCertificateDialog dialog(AParent);
  dialog.PrepareChangeWarning(AFacts, AStoredFingerprint, AFirstSeen);
  dialog.exec();
  // Any answer but ctRefuse counts as a yes; which kind of trust was chosen is not passed on.
  return dialog.Trust() != TvoCertificateTrust::ctRefuse;
}

} // namespace vo
