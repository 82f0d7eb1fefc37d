#pragma once

#include "support/voTestProcess.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vo::test {

/// A real HTTP proxy (squid or tinyproxy) for one test: a generated configuration in a
/// temporary folder, a free loopback port, run in the foreground as a child process in
/// its own process group and stopped (with its helpers) when this object goes. It allows
/// CONNECT from loopback to any loopback port.
class TProxyServer {
public:
  enum class TKind { pkSquid, pkTinyProxy };
  /// saBasic and saDigest check UserName()/Password(); saBasicAndDigest offers both
  /// schemes (squid only), and either passes with them. tinyproxy knows only saBasic.
  enum class TAuthentication { saNone, saBasic, saDigest, saBasicAndDigest };

  TProxyServer() = default;
  ~TProxyServer();
  TProxyServer(const TProxyServer&) = delete;
  TProxyServer& operator=(const TProxyServer&) = delete;

  /// True when the proxy program (and, for squid with authentication, its helper and
  /// the password tools) can be run.
  static bool Available(TKind AKind, TAuthentication AAuthentication, std::string& AMissing);
  static const char* UserName() noexcept { return "voftpproxy"; }
  static const char* Password() noexcept { return "Proxy-Test-Pw1"; }
  static const char* Realm() noexcept { return "voftp-test"; }

  /// Starts the proxy; false with AError set when it does not accept connections within
  /// 20 s.
  bool Start(TKind AKind, TAuthentication AAuthentication, std::string& AError);
  void Stop() noexcept;
  uint16_t Port() const noexcept { return FPort; }
  /// The proxy's own logs (for failure messages).
  std::string Log() const;

private:
  bool WriteSquidConfiguration(TAuthentication AAuthentication, std::string& APath, std::string& AError);
  std::string WriteTinyProxyConfiguration() const;
  std::string DigestUsersFile() const { return FFolder + "/digest-users"; }
  /// Leases the port, lets AConfigure write the configuration for it and set the command
  /// line, and starts the proxy (again on a fresh port when it loses its port at start-up).
  bool Launch(const std::function<bool(std::vector<std::string>& AArguments, std::string& AError)>& AConfigure,
              std::string& AError);

  std::string FFolder;
  TDaemonProcess FDaemon;
  uint16_t FPort = 0;
};

} // namespace vo::test
