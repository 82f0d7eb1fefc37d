#pragma once

#include "support/voFtpServers.h"
#include "support/voServerFiles.h"
#include "support/voTestProcess.h"

#include <cstdint>
#include <string>

namespace vo::test {

/// A real FTP proxy for one test, in front of a test FTP server that runs already: a
/// generated configuration in a temporary folder, leased loopback ports, run in the
/// foreground in its own process group and stopped with this object. Every wait is
/// bounded.
class TFtpProxyServer {
public:
  enum class TKind {
    /// ProFTPD's mod_proxy as a forward proxy, method "user@host": "USER user@host[:port]"
    /// names the destination, no proxy login.
    fkModProxyUserAtHost,
    /// mod_proxy forward, method "proxyuser,user@host": USER/PASS of ProxyUserName() for
    /// the proxy first, then "USER user@host[:port]" and the user's password.
    fkModProxyProxyLoginThenUserAtHost,
    /// mod_proxy as a reverse proxy: every session goes to the server behind it, the login
    /// passes through unchanged.
    fkModProxyReverse,
    /// Debian's ftp-proxy (the SuSE proxy suite) with "USER user@host[:port]"; plain FTP only.
    fkFtpProxy
  };

  TFtpProxyServer() = default;
  ~TFtpProxyServer() { Stop(); }
  TFtpProxyServer(const TFtpProxyServer&) = delete;
  TFtpProxyServer& operator=(const TFtpProxyServer&) = delete;

  /// True when the proxy of AKind can run here; AMissing says what is not there otherwise.
  static bool Available(TKind AKind, std::string& AMissing);
  static std::string FtpProxyPath() { return "/usr/sbin/ftp-proxy"; }
  /// The proxy's own login (fkModProxyProxyLoginThenUserAtHost only).
  static const char* ProxyUserName() noexcept { return "voftpproxyuser"; }
  static const char* ProxyPassword() noexcept { return "Ftp-Proxy-Pw1"; }

  /// Starts the proxy in front of ABackend, which it talks plain FTP to. With stExplicit
  /// the client talks explicit TLS to the proxy, control and data connections (mod_proxy
  /// only: ftp-proxy has no TLS); false with AError set when the proxy cannot run so or
  /// does not come up in 10 s.
  bool Start(TKind AKind, const TFtpServerProcess& ABackend, TFtpServerTls ATls, std::string& AError);
  void Stop() noexcept;

  const std::string& Host() const noexcept { return FHost; }
  uint16_t Port() const noexcept { return FPort; }
  /// The proxy's logs (for failure messages).
  std::string Log() const;

private:
  bool WriteModProxyConfiguration(TKind AKind, const TFtpServerProcess& ABackend, TFtpServerTls ATls,
                                  const std::string& APath, std::string& AError) const;
  /// Gives the proxy's folder to the user it runs as (when started by root).
  bool HandOverFolder(const TSessionOwner& AOwner, std::string& AError) const;
  bool WriteFtpProxyConfiguration(const TFtpServerProcess& ABackend, const std::string& APath,
                                  std::string& AError) const;

  std::string FFolder;
  std::string FHost = "127.0.0.1";
  uint16_t FPort = 0;
  TDaemonProcess FDaemon;
};

} // namespace vo::test
