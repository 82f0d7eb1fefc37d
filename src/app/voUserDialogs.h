#pragma once

#include <QString>

class QWidget;

namespace vo {

/// The modal results the file-exists dialog closes with.
enum class TvoModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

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
  /// A warning with Yes and No; true for Yes.
  virtual bool ConfirmWarning(QWidget* AParent, const QString& AText) = 0;
  /// The name-entry dialog: the entered text, empty when cancelled.
  virtual QString AskValue(const QString& ACaption, const QString& AInitialValue) = 0;
  /// The file-exists dialog: mrYes (Replace), mrNo (Resume) or mrCancel.
  virtual TvoModalResult AskFileAction(const QString& AFileName) = 0;
  /// The file-save dialog proposing AProposedName; empty when cancelled.
  virtual QString SaveFileName(QWidget* AParent, const QString& AProposedName) = 0;
  /// The file-open dialog for an existing file; empty when cancelled.
  virtual QString OpenFileName(QWidget* AParent) = 0;
  /// Lets the desktop open a web address in the user's browser.
  virtual void OpenUrl(const QString& AAddress) = 0;
};

/// The real dialogs: Qt message boxes and file dialogs, TNewDialog, TFileExistsDialog and
/// the desktop's URL handler.
class TvoQtUserDialogs : public TvoUserDialogs {
public:
  void ShowMessage(QWidget* AParent, const QString& AText) override;
  void ShowError(QWidget* AParent, const QString& AText) override;
  bool Confirm(QWidget* AParent, const QString& AText) override;
  bool ConfirmWarning(QWidget* AParent, const QString& AText) override;
  QString AskValue(const QString& ACaption, const QString& AInitialValue) override;
  TvoModalResult AskFileAction(const QString& AFileName) override;
  QString SaveFileName(QWidget* AParent, const QString& AProposedName) override;
  QString OpenFileName(QWidget* AParent) override;
  void OpenUrl(const QString& AAddress) override;
};

/// The dialogs in use: the installed ones, else the real ones.
TvoUserDialogs& UserDialogs();
/// Installs ADialogs (not owned); nullptr goes back to the real dialogs.
void SetUserDialogs(TvoUserDialogs* ADialogs) noexcept;

} // namespace vo
