#pragma once

#include "support/voTestProcess.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vo::test {

/// How a test FTP server protects its sessions.
enum class TFtpServerTls {
  stNone,     ///< plain FTP
  stExplicit, ///< AUTH TLS required before the login, protected data connections
  stImplicit  ///< TLS from the first byte, protected data connections
};

/// The FTP servers the tests run.
enum class TFtpServerKind { skVsftpd, skPyFtpd, skProFtpd, skPureFtpd };

/// A real FTP server daemon for one test: a generated configuration in a temporary folder,
/// a free loopback port, a served folder (Root) the tests may fill, run in the foreground
/// as a child process in its own process group and killed with its helpers when this
/// object goes. Every wait is bounded.
class TFtpServerProcess {
public:
  TFtpServerProcess() = default;
  virtual ~TFtpServerProcess();
  TFtpServerProcess(const TFtpServerProcess&) = delete;
  TFtpServerProcess& operator=(const TFtpServerProcess&) = delete;

  /// Starts the server; false with AError set when it cannot run or does not answer in 10 s.
  virtual bool Start(TFtpServerTls ATls, std::string& AError) = 0;
  /// The test user's login.
  virtual const char* UserName() const noexcept = 0;
  virtual const char* Password() const noexcept = 0;

  /// The loopback address the server listens on (127.0.0.1 unless UseStandardPort or
  /// UseIpV6Loopback).
  const std::string& Host() const noexcept { return FHost; }
  uint16_t Port() const noexcept { return FPort; }
  /// Before Start: listen on the standard FTP port 21 of a loopback address of its own
  /// (clients treat port 21 differently, e.g. explicit TLS by default).
  void UseStandardPort() noexcept { FStandardPort = true; }
  /// Before Start: listen on the IPv6 loopback address ::1 instead of 127.0.0.1 (vsftpd
  /// and pyftpdlib).
  void UseIpV6Loopback() noexcept { FIpV6 = true; }
  /// The folder the test user sees as "/".
  const std::string& Root() const noexcept { return FRoot; }
  /// What the server wrote to its log (for failure messages).
  std::string Log() const;
  void Stop() noexcept;
  /// The certificate and key of the TLS variants (default: the test server certificate).
  void SetCertificate(std::string ACertificate, std::string AKey)
  {
    FCertificate = std::move(ACertificate);
    FKey = std::move(AKey);
  }

  /// Whether the TLS variants insist on protected data connections (default true); false
  /// lets a client choose clear data with PROT C while its control connection stays
  /// protected.
  void SetDataProtectionRequired(bool AValue) noexcept { FDataProtectionRequired = AValue; }
  /// Before Start: whether protected data connections must resume the control
  /// connection's TLS session (default true). vsftpd and ProFTPD insist on it by default;
  /// pyftpdlib and pure-ftpd (which never resumes) cannot be told to.
  void SetRequireSslReuse(bool AValue) noexcept { FRequireSslReuse = AValue; }

protected:
  /// Writes the server's configuration for Host(), Port() and the passive range, and sets
  /// the command line that starts it; false with AError set when it cannot.
  using TConfigure = std::function<bool(std::vector<std::string>& AArguments, std::string& AError)>;

  /// The certificate and key to serve (the test server's unless set).
  std::string CertificateFile() const;
  std::string KeyFile() const;
  /// The ports the server may offer for passive data connections.
  uint16_t FirstPassivePort() const noexcept { return static_cast<uint16_t>(FPort + 1); }
  uint16_t LastPassivePort() const noexcept;

  /// Makes the temporary folder with Root in it (owned by AOwnerUid when not -1).
  bool PrepareFolders(const char* APrefix, uid_t AOwnerUid, gid_t AOwnerGid, std::string& AError);
  /// Leases the server's ports, lets AConfigure write its configuration for them and runs
  /// the command line it gives (the output goes to the log) until Port accepts; a server
  /// that loses a port to someone else at start-up is tried again on fresh ports.
  bool Launch(const TConfigure& AConfigure, std::string& AError);

  std::string FFolder;
  std::string FRoot;
  std::string FLogFile;
  /// Further logs the server writes itself (shown by Log after the main one).
  std::vector<std::string> FExtraLogFiles;
  std::string FHost = "127.0.0.1";
  uint16_t FPort = 0;
  bool FStandardPort = false;
  bool FIpV6 = false;
  std::string FCertificate;
  std::string FKey;
  bool FDataProtectionRequired = true;
  bool FRequireSslReuse = true;

private:
  TDaemonProcess FDaemon;
};

/// vsftpd with a local test user; the passive ports are a small range next to the control
/// port. TLS variants use the test certificates (TestCertificates()).
class TVsftpdServer : public TFtpServerProcess {
public:
  static const char* ProgramPath() noexcept { return "/usr/sbin/vsftpd"; }
  static bool Available();
  static const char* TestUserName() noexcept { return "voftpuser"; }
  static const char* TestPassword() noexcept { return "Ftp-Test-Pw1"; }

  bool Start(TFtpServerTls ATls, std::string& AError) override;
  const char* UserName() const noexcept override { return TestUserName(); }
  const char* Password() const noexcept override { return TestPassword(); }
  /// Before Start: the seconds a session may stay idle before vsftpd sends "421 Timeout."
  /// and hangs up (its own default, 300, when 0).
  void SetIdleSessionTimeOut(int ASeconds) noexcept { FIdleSessionTimeOut = ASeconds; }

private:
  int FIdleSessionTimeOut = 0;
};

/// pyftpdlib (Debian's python3-pyftpdlib) with one virtual user; announces UTF8 in FEAT.
class TPyFtpdServer : public TFtpServerProcess {
public:
  static const char* InterpreterPath() noexcept { return "/usr/bin/python3"; }
  static bool Available();
  static const char* TestUserName() noexcept { return "pyuser"; }
  static const char* TestPassword() noexcept { return "Py-Test-Pw1"; }

  bool Start(TFtpServerTls ATls, std::string& AError) override;
  const char* UserName() const noexcept override { return TestUserName(); }
  const char* Password() const noexcept override { return TestPassword(); }
};

/// The folder the test set-up (scripts/setup.sh tests) unpacks the servers' Debian
/// packages into, as the root of a file system ("<folder>/usr/sbin/proftpd").
std::string UnpackedServersFolder();

/// ProFTPD (unpacked by the test set-up, mod_tls from its crypto package) with one virtual
/// user from a password file of its own; chrooted into Root when run as root. As ProFTPD
/// does by default, protected data connections must resume the control connection's TLS
/// session (SetRequireSslReuse).
class TProFtpdServer : public TFtpServerProcess {
public:
  static std::string ProgramPath();
  static std::string ModuleFolder();
  static bool Available();
  static const char* TestUserName() noexcept { return "prouser"; }
  static const char* TestPassword() noexcept { return "Pro-Test-Pw1"; }

  bool Start(TFtpServerTls ATls, std::string& AError) override;
  const char* UserName() const noexcept override { return TestUserName(); }
  const char* Password() const noexcept override { return TestPassword(); }
  /// Whether the unpacked ProFTPD has mod_digest (HASH and the X checksum commands).
  static bool DigestModuleAvailable();
  /// Before Start: load mod_digest.
  void LoadDigestModule() noexcept { FDigestModule = true; }
  /// Writes AFolder/passwd and AFolder/group for the one virtual user AUser (crypt hash
  /// AHash, home AHome), who runs as SessionOwner(); false when that fails.
  static bool WriteUserFiles(const std::string& AFolder, const std::string& AUser, const std::string& AHash,
                             const std::string& AHome);
  /// The settings a test configuration has after its server name: bound to AHost:APort
  /// only, its state and logs in AFolder, sessions as SessionOwner(), users from the files
  /// WriteUserFiles wrote to AFolder, no controls, DNS lookups or login delays.
  static std::string BaseConfiguration(const std::string& AHost, int32_t APort, const std::string& AFolder);

private:
  bool WriteConfiguration(TFtpServerTls ATls, const std::string& APath, std::string& AError) const;

  bool FDigestModule = false;
};

/// pure-ftpd (unpacked by the test set-up) with one virtual user in a PureDB of its own;
/// chrooted into Root when run as root. Never resumes TLS sessions on data connections.
/// Debian builds it without implicit TLS, so Start refuses stImplicit.
class TPureFtpdServer : public TFtpServerProcess {
public:
  static std::string ProgramPath();
  static std::string PasswordToolPath();
  static bool Available();
  static const char* TestUserName() noexcept { return "pureuser"; }
  static const char* TestPassword() noexcept { return "Pure-Test-Pw1"; }

  bool Start(TFtpServerTls ATls, std::string& AError) override;
  const char* UserName() const noexcept override { return TestUserName(); }
  const char* Password() const noexcept override { return TestPassword(); }
};

/// A server of AKind, not started yet; empty with AMissing saying what is not installed
/// when it cannot run here.
std::unique_ptr<TFtpServerProcess> NewFtpServer(TFtpServerKind AKind, std::string& AMissing);

} // namespace vo::test
