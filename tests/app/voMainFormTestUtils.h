#pragma once

#include "app/main.h"
#include "support/voFtpServers.h"
#include "voScriptedDialogs.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace vo::test {

/// Bytes that show where a transfer went wrong (no repeating pattern).
std::string RandomBytes(size_t ASize, unsigned ASeed);
std::string ReadWholeFile(const std::string& AFileName);
/// Writes AText to AFileName, owned like AFolder so that a server running as its owner
/// may change it.
void WriteWholeFile(const std::string& AFileName, const std::string& AText);

/// Clears the client's settings (remembered sites) and its known certificates.
void ForgetEverything();

/// A real FTP server of one kind, the main window with scripted dialogs (its transfers on
/// its own connection, the queue off), and a local folder for the transferred files.
class TMainFormSession {
public:
  /// Starts the server; false with AError when it cannot run (AMissing: not installed).
  bool Start(TFtpServerKind AKind, TFtpServerTls ATls, bool& AMissing, std::string& AError);
  /// Starts AServer (configured, not started) the same way.
  bool StartWith(std::unique_ptr<TFtpServerProcess> AServer, TFtpServerTls ATls, std::string& AError);

  /// The login fields for the server; TLS on or off through the check box.
  void FillLogin(bool AUseTls);
  /// Clicks Login; the errors shown, if any.
  QStringList ClickLogin();

  /// Lets the window's events run until its transfer queue is idle; false after 30 s.
  bool WaitForQueue();

  QStringList Entries() const;
  /// Selects AEntry in the list; false when it is not there.
  bool Select(const QString& AEntry);
  QStringList LogLines() const;
  bool Logged(const QString& ALine) const { return LogLines().contains(ALine); }
  /// A served file or folder by its path below the server's root.
  std::string RemotePath(const std::string& AName) const { return FServer->Root() + "/" + AName; }
  std::string LocalPath(const std::string& AName) const { return FLocal.path().toStdString() + "/" + AName; }

  TScriptedDialogs Dialogs;
  std::unique_ptr<TFtpServerProcess> FServer;
  std::string User;
  std::string Password;
  QTemporaryDir FLocal;
  std::unique_ptr<TMainForm> Form;
};

} // namespace vo::test
