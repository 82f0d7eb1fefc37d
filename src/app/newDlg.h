#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vo {

/// The name-entry dialog (new directory name, new file name). It cannot be left with OK
/// while the name is empty.
class TNewDialog : public QDialog {
public:
  explicit TNewDialog(QWidget* AParent = nullptr);

  /// Shows the dialog modally with ACaption as its caption and label and AInitialValue in
  /// the edit box; the entered text, or empty when it was cancelled.
  static QString AskValue(const QString& ACaption, const QString& AInitialValue);

  /// Caption, label and starting text.
  void Prepare(const QString& ACaption, const QString& AInitialValue);
  QString Value() const;

  QLabel* lblName;
  QLineEdit* edtName;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  /// Closing is allowed with a name or with Cancel (also the close box); otherwise
  /// "The value can not be empty" is shown and the dialog stays open.
  bool FormCloseQuery(int AResult);
  void done(int AResult) override;
};

} // namespace vo
