#include "app/voAppSettings.h"

#include <QSettings>
#include <QStringList>

namespace vo {

namespace {

QString Setting(const char* AKey, const QString& ADefault)
{
  const QSettings settings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
  return settings.value(QLatin1String(AKey), ADefault).toString();
}

} // namespace

QString AppTitle()
{
  return Setting("Title", QStringLiteral("voftp client"));
}

QString DefaultPassword()
{
  return Setting("DefaultPassword", QString());
}

QString SupportAddress()
{
  return Setting("SupportAddress", QString());
}

int QueueConnections()
{
  bool ok = false;
  const int count = Setting("QueueConnections", QStringLiteral("2")).toInt(&ok);
  return ok && count >= 0 ? count : 2;
}

void StoreQueueConnections(int ACount)
{
  QSettings settings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
  settings.setValue(QStringLiteral("QueueConnections"), ACount);
}

std::optional<TvoOverwriteAction> ExistingFilesAction()
{
  const QString action = Setting("ExistingFiles", QStringLiteral("ask"));
  if (action == QLatin1String("overwrite"))
    return TvoOverwriteAction::oaOverwrite;
  if (action == QLatin1String("resume"))
    return TvoOverwriteAction::oaResume;
  if (action == QLatin1String("skip"))
    return TvoOverwriteAction::oaSkip;
  if (action == QLatin1String("rename"))
    return TvoOverwriteAction::oaRename;
  return std::nullopt;
}

void StoreExistingFilesAction(std::optional<TvoOverwriteAction> AAction)
{
  QString word = QStringLiteral("ask");
  if (AAction == TvoOverwriteAction::oaOverwrite)
    word = QStringLiteral("overwrite");
  else if (AAction == TvoOverwriteAction::oaResume)
    word = QStringLiteral("resume");
  else if (AAction == TvoOverwriteAction::oaSkip)
    word = QStringLiteral("skip");
  else if (AAction == TvoOverwriteAction::oaRename)
    word = QStringLiteral("rename");
  QSettings settings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
  settings.setValue(QStringLiteral("ExistingFiles"), word);
}

QFont ApplicationFont()
{
  QFont font;
  // Tahoma is a narrow Verdana; the condensed DejaVu face keeps the fixed layout closest
  // where Tahoma is missing, and the style hint finds some sans face after that.
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

} // namespace vo
