#include "app/main.h"

#include "app/main_p.h"
#include "app/voErrorText.h"
#include "app/voUserDialogs.h"
#include "platform/voStringList.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vo {

namespace {

// The log must not show secrets: the argument of PASS and ACCT becomes ***.
QString MaskSecrets(const QString& ALine)
{
  for (const QLatin1String command : {QLatin1String("PASS "), QLatin1String("ACCT ")})
    if (ALine.startsWith(command, Qt::CaseInsensitive))
      return ALine.left(command.size()) + QStringLiteral("***");
  return ALine;
}

} // namespace

void TMainForm::ReportError(const std::exception& AError, bool AActionBelow)
{
  if (FClosing)
    return;
  if (FLoginCancelled && !AActionBelow) {
    FLoginCancelled = false;
    Report(QStringLiteral("The login was cancelled."));
    return;
  }
  const TvoErrorContext context{edtServer->text(), edtPort->text().toInt(), cbUseTLS->isChecked(),
                                FLastCommand,      FFtp->Active(),          FCertificateDeclined};
  // A refusal explains the failure it caused, not the ones after it.
  FCertificateDeclined = false;
  const QString text = PlainErrorText(AError, context);
  Report(text.section(QLatin1Char('\n'), 0, 0));
  if (AActionBelow)
    memLog->appendPlainText(QString::fromUtf8(AError.what()));
  else
    UserDialogs().ShowError(this, text);
}

void TMainForm::Report(const QString& AText)
{
  memLog->appendPlainText(AText);
  lblStatus->setText(AText);
}

void TMainForm::voFTPSendCommand(TObject*, const std::string& AText)
{
  FReplyLogged.clear();
  FLastCommand = MaskSecrets(ToQt(AText).trimmed());
  memLog->appendPlainText(FLastCommand);
}

void TMainForm::voFTPReceiveResponse(TObject*, TStringList& AList)
{
  // Within one command the component reports the lines gathered so far each time a reply
  // is accepted: the preliminary reply of a transfer comes again with the final one. The
  // log shows each line the server sent once.
  QStringList lines;
  for (int32_t i = 0; i < AList.Count(); ++i)
    lines << ToQt(AList[i]);
  const bool repeats = lines.size() >= FReplyLogged.size() && lines.mid(0, FReplyLogged.size()) == FReplyLogged;
  for (qsizetype i = repeats ? FReplyLogged.size() : 0; i < lines.size(); ++i)
    memLog->appendPlainText(lines[i]);
  FReplyLogged = lines;
}

} // namespace vo
