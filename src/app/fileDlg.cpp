#include "app/fileDlg.h"

#include "app/voAppSettings.h"
#include "platform/voFormat.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace vo {

namespace {

// A zero-width space after every character of a path lets the label break it anywhere;
// word wrapping alone would leave a long path without spaces on one clipped line.
QString Breakable(const QString& APath)
{
  QString result;
  result.reserve(APath.size() * 2);
  for (const QChar c : APath) {
    result += c;
    result += QChar(0x200B);
  }
  return result;
}

QPushButton* AddButton(QDialog* ADialog, const char* AName, const QString& ACaption, int ALeft, TvoModalResult AResult)
{
  auto* button = new QPushButton(ACaption, ADialog);
  button->setObjectName(QLatin1String(AName));
  button->setGeometry(ALeft, 64, 75, 25);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, ADialog,
                   [ADialog, AResult] { ADialog->done(static_cast<int>(AResult)); });
  return button;
}

} // namespace

TFileExistsDialog::TFileExistsDialog(QWidget* AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("FileExistsDialog"));
  setWindowTitle(QStringLiteral("File Exists Dialog"));
  setFont(ApplicationFont());
  setFixedSize(358, 101);
  lblCaption = new QLabel(QStringLiteral("lblCaption"), this);
  lblCaption->setObjectName(QStringLiteral("lblCaption"));
  lblCaption->setGeometry(16, 16, 331, 43);
  lblCaption->setWordWrap(true);
  lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  btnReplace = AddButton(this, "btnReplace", QStringLiteral("Replace"), 24, TvoModalResult::mrYes);
  btnResume = AddButton(this, "btnResume", QStringLiteral("Resume"), 108, TvoModalResult::mrNo);
  btnCancel = AddButton(this, "btnCancel", QStringLiteral("Cancel"), 256, TvoModalResult::mrCancel);
}

TvoModalResult TFileExistsDialog::AskFileAction(const QString& AFileName)
{
  // The active window is the parent only so that the dialog opens centred on it.
  TFileExistsDialog dialog(QApplication::activeWindow());
  dialog.Prepare(AFileName);
  dialog.exec();
  return dialog.Answer();
}

void TFileExistsDialog::Prepare(const QString& AFileName)
{
  const std::string text = Format("File already exists %s", Breakable(AFileName).toStdString());
  lblCaption->setText(QString::fromStdString(text));
}

TvoModalResult TFileExistsDialog::Answer() const
{
  switch (static_cast<TvoModalResult>(result())) {
  case TvoModalResult::mrYes:
    return TvoModalResult::mrYes;
  case TvoModalResult::mrNo:
    return TvoModalResult::mrNo;
  default:
    return TvoModalResult::mrCancel;
  }
}

} // namespace vo
