/*
 * Keeps one folder path in the client's settings; whether it still is a folder is checked when it
 * is read, not when it is stored.
 */
#include "app/voLastLocalFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace vo {

namespace {

const QLatin1String kKey("LastLocalFolder");

QSettings ClientSettings()
{
  return QSettings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
}

} // namespace

QString LastLocalFolder()
{
  QString folder = ClientSettings().value(kKey).toString();
  if (!folder.isEmpty() && QFileInfo(folder).isDir())
    return folder;
  return QDir::homePath();
}

void RememberLocalFolder(const QString& AFolder)
{
  if (AFolder.isEmpty())
    return;
  // A relative path would mean another folder once the working directory differs.
  ClientSettings().setValue(kKey, QFileInfo(AFolder).absoluteFilePath());
}

} // namespace vo
