#pragma once

#include "app/voUserDialogs.h"

#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace vo {

/// How the user's view of one unverified certificate came out.
struct TvoCertificateVerdict {
  /// Whether the connection may go on with it.
  bool Trusted = false;
  /// Whether the user was asked and said yes (not a certificate trusted already).
  bool Accepted = false;
  /// Whether the user was asked and said no.
  bool Declined = false;
  /// What the log and the status line should say (a changed certificate, a store that
  /// failed).
  QStringList Notes;
};

/// The window's decision about a server certificate that did not verify: trusted without
/// a question when it was pinned for the server in this run, is stored in the
/// known-certificates file for the server, or was accepted earlier in the same login;
/// otherwise the user is asked (about a new one, or warned about one that differs from the
/// stored one), and a yes covers that certificate only. "Always" stores it.
class TvoCertificateDecision {
public:
  /// AKnownFile: the known-certificates file, read at each decision.
  explicit TvoCertificateDecision(QString AKnownFile);

  /// A new login: what was accepted in the last one counts no more.
  void StartLogin() { FTrustedThisLogin.clear(); }
  /// Trusts AFingerprint on AServer ("host:port") for this run, without a question.
  void Pin(const QString& AServer, const QString& AFingerprint);

  /// The verdict about the certificate AFacts describes, shown by AHost:APort; questions
  /// go through ADialogs above AParent.
  TvoCertificateVerdict Decide(const TvoCertificateFacts& AFacts, const QString& AHost, int APort,
                               TvoUserDialogs& ADialogs, QWidget* AParent);

private:
  QString FKnownFile;
  QSet<QString> FTrustedThisLogin;
  QString FPinnedServer;
  QString FPinnedFingerprint;
};

} // namespace vo
