/*
 * Asks the user for one line of text in a modal box. AskValue builds the dialog on the stack,
 * fills it, runs its event loop and reads the edit box before the dialog is destroyed. Both
 * buttons and the close box end in done, which closes the dialog only when FormCloseQuery agrees.
 * An empty result from AskValue therefore means that the user cancelled.
 */
#include "app/newDlg.h"

#include "app/voAppSettings.h"
#include "app/voUserDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vo {

TNewDialog::TNewDialog(QWidget* AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("NewDialog"));
  setFont(ApplicationFont());
  setFixedSize(279, 139);
  lblName = new QLabel(QStringLiteral("lblName"), this);
  lblName->setObjectName(QStringLiteral("lblName"));
  lblName->move(16, 10);
  edtName = new QLineEdit(QStringLiteral("NewName"), this);
  edtName->setObjectName(QStringLiteral("edtName"));
  edtName->setGeometry(14, 30, 245, 21);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(96, 66, 75, 25);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(186, 66, 75, 25);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TNewDialog::AskValue(const QString& ACaption, const QString& AInitialValue)
{
  // The active window is the parent only so that the dialog opens centred on it.
  TNewDialog dialog(QApplication::activeWindow());
  dialog.Prepare(ACaption, AInitialValue);
  if (dialog.exec() != QDialog::Accepted)
    return QString();
  return dialog.Value();
}

void TNewDialog::Prepare(const QString& ACaption, const QString& AInitialValue)
{
  setWindowTitle(ACaption);
  lblName->setText(ACaption);
  // No layout manages the label, so it has to be resized here to fit the new caption.
  lblName->adjustSize();
  edtName->setText(AInitialValue);
  edtName->selectAll();
}

QString TNewDialog::Value() const
{
  return edtName->text();
}

bool TNewDialog::FormCloseQuery(int AResult)
{
  // Only OK with an empty box is held back; Cancel passes whatever the box holds.
  if (!edtName->text().isEmpty() || AResult != QDialog::Accepted)
    return true;
  UserDialogs().ShowMessage(this, QStringLiteral("The value can not be empty"));
  return false;
}

void TNewDialog::done(int AResult)
{
  // Skipping QDialog::done keeps exec running, so the user can still type a name or cancel.
  if (FormCloseQuery(AResult))
    QDialog::done(AResult);
}

} // namespace vo
