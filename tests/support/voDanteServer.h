#pragma once

#include "support/voTestProcess.h"

#include <cstdint>
#include <string>

namespace vo::test {

/// A dante SOCKS server (danted) for one test suite: a generated configuration in a
/// temporary folder, a free loopback port, run in the foreground as a child process and
/// killed (with the helpers it forks) when this object goes. It accepts SOCKS 4 and 5
/// CONNECT requests from loopback to any address (IPv4 and IPv6 loopback destinations).
class TDanteServer {
public:
  enum class TAuthentication {
    /// No authentication (SOCKS 5 method 0x00; SOCKS 4 as well).
    daNone,
    /// SOCKS 5 user name/password (method 0x02) checked against a system user.
    daUserName
  };

  TDanteServer() = default;
  ~TDanteServer();
  TDanteServer(const TDanteServer&) = delete;
  TDanteServer& operator=(const TDanteServer&) = delete;

  static const char* ProgramPath() noexcept { return "/usr/sbin/danted"; }
  /// True when danted can be run.
  static bool Available();
  /// The system user that daUserName accepts, and its password.
  static const char* TestUserName() noexcept { return "voftpsocks"; }
  static const char* TestPassword() noexcept { return "Socks-Test-Pw1"; }
  /// Creates TestUserName when it does not exist and sets TestPassword; false with AError
  /// set when not running as root (dante's password check needs root as well).
  static bool EnsureTestUser(std::string& AError);

  /// Starts danted; false with AError set when it does not accept connections within 10 s.
  bool Start(TAuthentication AAuthentication, std::string& AError);
  void Stop() noexcept;
  uint16_t Port() const noexcept { return FPort; }
  /// danted's own log (for failure messages).
  std::string Log() const;

private:
  std::string WriteConfiguration(TAuthentication AAuthentication) const;

  std::string FFolder;
  TDaemonProcess FDaemon;
  uint16_t FPort = 0;
};

} // namespace vo::test
