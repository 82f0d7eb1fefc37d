/*
 * Keeps what follows the last "/": a bare name passes whole, while "dir/" leaves nothing and
 * becomes "download".
 */
#include "app/voLocalFileName.h"

namespace vo {

QString LocalFileNameFor(const QString& ARemoteName)
{
  QString name = ARemoteName.mid(ARemoteName.lastIndexOf(QLatin1Char('/')) + 1);
  name.replace(QChar(u'\0'), QLatin1Char('_'));
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("download");
  return name;
}

} // namespace vo
