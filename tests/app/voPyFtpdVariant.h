#pragma once

#include "support/voFtpServers.h"

#include <cstdint>
#include <string>

namespace vo::test {

/// pyftpdlib with what the window's tests need beyond the common launcher: a download
/// speed limit (a transfer that lasts), and TLS data connections that present another
/// certificate than the control connection. Same user, folders and ports as
/// TPyFtpdServer.
class TPyFtpdVariantServer : public TFtpServerProcess {
public:
  /// Before Start: bytes per second the server sends on data connections (0: no limit).
  void SetDownloadLimit(int32_t ABytesPerSecond) noexcept { FDownloadLimit = ABytesPerSecond; }
  /// Before Start: the certificate and key of the data connections (default: the
  /// control connection's).
  void SetDataCertificate(std::string ACertificate, std::string AKey)
  {
    FDataCertificate = std::move(ACertificate);
    FDataKey = std::move(AKey);
  }

  bool Start(TFtpServerTls ATls, std::string& AError) override;
  const char* UserName() const noexcept override { return TPyFtpdServer::TestUserName(); }
  const char* Password() const noexcept override { return TPyFtpdServer::TestPassword(); }

private:
  int32_t FDownloadLimit = 0;
  std::string FDataCertificate;
  std::string FDataKey;
};

} // namespace vo::test
