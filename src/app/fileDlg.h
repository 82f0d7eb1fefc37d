#pragma once

#include "app/voUserDialogs.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace vo {

/// Asks what to do with a file that already exists: Replace (mrYes), Resume (mrNo) or
/// Cancel (mrCancel, also the close box and Escape).
class TFileExistsDialog : public QDialog {
public:
  explicit TFileExistsDialog(QWidget* AParent = nullptr);

  /// Shows the dialog modally for AFileName; the button the user chose.
  static TvoModalResult AskFileAction(const QString& AFileName);

  /// "File already exists " and AFileName, wrapped inside the label even where the name
  /// has no spaces.
  void Prepare(const QString& AFileName);
  /// The answer the dialog closed with.
  TvoModalResult Answer() const;

  QLabel* lblCaption;
  QPushButton* btnReplace;
  QPushButton* btnResume;
  QPushButton* btnCancel;
};

} // namespace vo
