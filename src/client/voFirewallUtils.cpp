/*
 * Copies SOCKS firewall settings field by field between two objects, handing a source of a
 * different type to the base class's Assign.
 */
#include "client/voFirewallUtils.h"

namespace vo {

void TvoFirewallSettings::Assign(const TPersistent& ASource)
{
  const auto* source = dynamic_cast<const TvoFirewallSettings*>(&ASource);
  if (!source) {
    TPersistent::Assign(ASource);
    return;
  }
  FFirewallType = source->FFirewallType;
  FUserName = source->FUserName;
  FPassword = source->FPassword;
  FServer = source->FServer;
  FPort = source->FPort;
  FNeedResolveIP = source->FNeedResolveIP;
}

} // namespace vo
