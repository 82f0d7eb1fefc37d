#include "app/voKnownCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace vo {

namespace {

const QLatin1String kDigestPrefix("SHA256:");

QString ServerKey(const QString& AHost, int APort)
{
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  return QStringLiteral("[%1]:%2").arg(AHost.toLower()).arg(APort);
}

// "[host]:port" into its parts; false for anything else.
bool ParseServer(const QString& AText, QString& AHost, int& APort)
{
  // For "[::1]:990" the "]:" is found at 4, which gives host "::1" and port 990. An index below 2
  // means an empty host, as in "[]:21". The output arguments may be changed even when the result
  // is false.
  const qsizetype close = AText.lastIndexOf(QLatin1String("]:"));
  if (!AText.startsWith(QLatin1Char('[')) || close < 2)
    return false;
  bool ok = false;
  APort = AText.mid(close + 2).toInt(&ok);
  AHost = AText.mid(1, close - 1);
  return ok && APort > 0 && APort < 65536;
}

std::optional<TvoKnownCertificate> ParseLine(QByteArray ABytes)
{
  if (ABytes.endsWith('\r'))
    ABytes.chop(1);
  // The fields an entry is found by are ASCII; a subject in another encoding only shows
  // with replacement characters (the line itself is kept as it was read).
  const QString line = QString::fromUtf8(ABytes);
  if (line.startsWith(QLatin1Char('#')))
    return std::nullopt;
  const QStringList fields = line.split(QLatin1Char(' '));
  if (fields.size() < 3 || !fields[1].startsWith(kDigestPrefix))
    return std::nullopt;
  TvoKnownCertificate entry;
  if (!ParseServer(fields[0], entry.Host, entry.Port))
    return std::nullopt;
  entry.Fingerprint = fields[1].mid(kDigestPrefix.size()).toUpper();
  entry.FirstSeen = QDateTime::fromString(fields[2], Qt::ISODate);
  if (entry.Fingerprint.isEmpty() || !entry.FirstSeen.isValid())
    return std::nullopt;
  entry.Subject = fields.mid(3).join(QLatin1Char(' '));
  return entry;
}

QString LineOf(const TvoKnownCertificate& AEntry)
{
  // A subject is one line; a line break in it would start a line of its own.
  QString subject = AEntry.Subject;
  subject.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  return ServerKey(AEntry.Host, AEntry.Port) + QLatin1Char(' ') + kDigestPrefix + AEntry.Fingerprint.toUpper() +
         QLatin1Char(' ') + AEntry.FirstSeen.toUTC().toString(Qt::ISODate) + QLatin1Char(' ') + subject;
}

} // namespace

TvoKnownCertificates::TvoKnownCertificates(QString AFileName) : FFileName(std::move(AFileName))
{
  QFile file(FFileName);
  // Read as bytes, not as text: a line in another encoding must come back unchanged.
  if (!file.open(QIODevice::ReadOnly))
    return;
  const QByteArray content = file.readAll();
  qsizetype start = 0;
  while (start < content.size()) {
    const qsizetype end = content.indexOf('\n', start);
    const qsizetype stop = end < 0 ? content.size() : end;
    QByteArray line = content.mid(start, stop - start);
    FLines.push_back({ParseLine(line), std::move(line)});
    start = stop + 1;
  }
}

std::optional<TvoKnownCertificate> TvoKnownCertificates::Find(const QString& AHost, int APort) const
{
  // The first match wins, here and in Remember, so both work on the same entry if the file names a
  // server twice.
  for (const TLine& line : FLines)
    if (line.Entry && line.Entry->Port == APort && line.Entry->Host.compare(AHost, Qt::CaseInsensitive) == 0)
      return line.Entry;
  return std::nullopt;
}

bool TvoKnownCertificates::Remember(const TvoKnownCertificate& ACertificate)
{
  TvoKnownCertificate entry = ACertificate;
  entry.Host = entry.Host.toLower();
  entry.Fingerprint = entry.Fingerprint.toUpper();
  for (TLine& line : FLines)
    if (line.Entry && line.Entry->Port == entry.Port &&
        line.Entry->Host.compare(entry.Host, Qt::CaseInsensitive) == 0) {
      if (line.Entry->Fingerprint == entry.Fingerprint)
        entry.FirstSeen = line.Entry->FirstSeen;
      line.Entry = entry;
      line.Bytes.reset();
      return Save();
    }
  FLines.push_back({entry, std::nullopt});
  return Save();
}

bool TvoKnownCertificates::Save() const
{
  QDir().mkpath(QFileInfo(FFileName).absolutePath());
  // Written whole to a temporary file and renamed: a crash never leaves half a file.
  QSaveFile file(FFileName);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  for (const TLine& line : FLines) {
    file.write(line.Bytes ? *line.Bytes : LineOf(*line.Entry).toUtf8());
    file.write("\n", 1);
  }
  return file.commit();
}

QString KnownCertificatesFileName()
{
  const QSettings settings(QStringLiteral("voftp"), QStringLiteral("voftp-client"));
  return QFileInfo(settings.fileName()).absolutePath() + QStringLiteral("/known-certificates");
}

} // namespace vo
