#pragma once

#include "platform/voComponent.h"
#include "platform/voExport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// The login scheme of an FTP proxy (stored value: the member's position, from 0).
enum class TvoFtpProxyType {
  ptNone,
  ptUserSite,
  ptSite,
  ptOpen,
  ptUserPass,
  ptTransparent,
  ptCustomProxy,
  ptAccount,
  ptHttpConnect
};

/// The FTP proxy through which a session connects and logs in; the proxy is used only when
/// `Server` is not empty. Owned by its component, copied on assignment. Not thread-safe.
class TvoFtpProxySettings : public TPersistent {
public:
  TvoFtpProxyType ProxyType() const noexcept { return FProxyType; }
  void SetProxyType(TvoFtpProxyType AValue) noexcept { FProxyType = AValue; }
  const std::string& UserName() const noexcept { return FUserName; }
  void SetUserName(std::string AValue) { FUserName = std::move(AValue); }
  const std::string& Password() const noexcept { return FPassword; }
  void SetPassword(std::string AValue) { FPassword = std::move(AValue); }
  const std::string& Server() const noexcept { return FServer; }
  void SetServer(std::string AValue) { FServer = std::move(AValue); }
  int32_t Port() const noexcept { return FPort; }
  void SetPort(int32_t AValue) noexcept { FPort = AValue; }

  /// Copies all five settings from another TvoFtpProxySettings; any other source raises
  /// EConvertError "Cannot assign a X to a TvoFtpProxySettings.".
  void Assign(const TPersistent& ASource) override;

private:
  TvoFtpProxyType FProxyType = TvoFtpProxyType::ptNone;
  std::string FUserName;
  std::string FPassword;
  std::string FServer;
  int32_t FPort = 21;
};

/// The argument of PORT for a host and a port: "h1,h2,h3,h4,p1,p2", the host's address
/// (ResolveHost, IPv4 preferred) with its dots turned into commas, then port div 256 and
/// port mod 256. A host that cannot be resolved raises EvoSocketError.
std::string FormatPortArgument(const std::string& AHost, int32_t APort);

/// Reads the six numbers of a PASV reply or PORT argument, "h1,h2,h3,h4,p1,p2".
/// Words are the runs between commas (empty ones do not count). AHost := words 1 to 4
/// joined by "." (missing words are empty); APort := word 5 * 256 + word 6, a word that
/// is not a number counting as 0. A result outside 0..65535 gives APort 0, so that no
/// connection is made to some other port than the one announced. Never raises.
void ParseHostPortArgument(std::string_view AText, std::string& AHost, int32_t& APort);

} // namespace VOFTP_EXPORT
