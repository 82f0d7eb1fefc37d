#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vo {

/// A certificate the user chose to trust always for one server.
struct TvoKnownCertificate {
  QString Host;
  int Port = 0;
  /// SHA-256 of the certificate, upper-case hexadecimal.
  QString Fingerprint;
  QString Subject;
  QDateTime FirstSeen;
};

/// The certificates the user trusts always, one per server (host and port), kept in a
/// text file of their own as ssh keeps known_hosts: one line per server,
///   [host]:port SHA256:<hex> <first seen, ISO 8601 UTC> <subject>
/// Lines starting with "#" and lines this version cannot read are kept byte for byte,
/// whatever their encoding; so are the entries that Remember does not replace.
/// Hosts compare without regard to case. Used from one thread.
class TvoKnownCertificates {
public:
  /// Reads AFileName; a missing file is an empty list.
  explicit TvoKnownCertificates(QString AFileName);

  /// The stored certificate of AHost:APort, if any.
  std::optional<TvoKnownCertificate> Find(const QString& AHost, int APort) const;
  /// Stores ACertificate for its host and port (replacing the one stored before, whose
  /// first-seen time is kept only when the fingerprint is the same) and writes the file.
  /// False when the file cannot be written.
  bool Remember(const TvoKnownCertificate& ACertificate);

  const QString& FileName() const noexcept { return FFileName; }

private:
  struct TLine {
    std::optional<TvoKnownCertificate> Entry;
    /// The line's bytes as read (without its LF), written back as they are; empty for a
    /// line Remember stored, which is written from Entry.
    std::optional<QByteArray> Bytes;
  };

  bool Save() const;

  QString FFileName;
  std::vector<TLine> FLines;
};

/// The known-certificates file beside the client's settings file.
QString KnownCertificatesFileName();

} // namespace vo
