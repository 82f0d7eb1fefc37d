#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace vo {

/// What the client's command line and environment fill into the login fields. Each field
/// is set only when given; the command line wins over the environment.
///   voftp-client [ftp://user@host:port/dir | ftps://...] [--host H] [--port N] [--user U]
///                [--start-dir D] [--tls none|auto|explicit|implicit]
/// Environment: VOFTP_HOST, VOFTP_PORT, VOFTP_USER, VOFTP_START_DIR, VOFTP_TLS, and
/// VOFTP_PASSWORD, the only way in for a password (a command line is visible to every
/// user of the machine; a password in an address is ignored with a warning).
/// VOFTP_TRUSTED_CERTIFICATE: the SHA-256 fingerprint of a certificate the starter of the
/// client vouches for (the demo server's own), trusted for the given host and port in
/// this run only.
struct TvoLaunchOptions {
  std::optional<QString> Host;
  std::optional<int> Port;
  std::optional<QString> User;
  std::optional<QString> Password;
  std::optional<QString> StartDir;
  /// -1 no TLS, 0 automatic, 1 explicit, 2 implicit.
  std::optional<int> Tls;
  QString TrustedFingerprint;
  /// What could not be used, one line each.
  QStringList Warnings;
};

TvoLaunchOptions ParseLaunchOptions(const QStringList& AArguments, const QProcessEnvironment& AEnvironment);

} // namespace vo
