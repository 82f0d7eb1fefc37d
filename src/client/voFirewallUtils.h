#pragma once

#include "platform/voComponent.h"
#include "platform/voExport.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

/// The SOCKS protocol version spoken with the firewall.
enum class TvoFirewallType { ftSocks4, ftSocks5, ftSocks4a };

/// The SOCKS firewall a client connects through; none while Server is empty. Owned by
/// its client component and copied on assignment. Not thread-safe.
class TvoFirewallSettings : public TPersistent {
public:
  /// Copies all six settings from another TvoFirewallSettings; any other source raises
  /// EConvertError.
  void Assign(const TPersistent& ASource) override;

  TvoFirewallType FirewallType() const noexcept { return FFirewallType; }
  void SetFirewallType(TvoFirewallType AValue) noexcept { FFirewallType = AValue; }
  const std::string& UserName() const noexcept { return FUserName; }
  void SetUserName(std::string AValue) { FUserName = std::move(AValue); }
  const std::string& Password() const noexcept { return FPassword; }
  void SetPassword(std::string AValue) { FPassword = std::move(AValue); }
  /// SOCKS server host; empty means no firewall.
  const std::string& Server() const noexcept { return FServer; }
  void SetServer(std::string AValue) { FServer = std::move(AValue); }
  int32_t Port() const noexcept { return FPort; }
  void SetPort(int32_t AValue) noexcept { FPort = AValue; }
  /// True: the target host goes to the firewall as given (the firewall resolves it);
  /// false: the client resolves it and hands over the address.
  bool NeedResolveIP() const noexcept { return FNeedResolveIP; }
  void SetNeedResolveIP(bool AValue) noexcept { FNeedResolveIP = AValue; }

private:
  TvoFirewallType FFirewallType = TvoFirewallType::ftSocks4;
  std::string FUserName;
  std::string FPassword;
  std::string FServer;
  int32_t FPort = 1080;
  bool FNeedResolveIP = true;
};

} // namespace VOFTP_EXPORT
