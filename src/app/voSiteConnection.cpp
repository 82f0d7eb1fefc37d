/*
 * Carries a stored site's proxy and file name encoding over to an FTP object. The proxy fields are
 * written on every call, so a server left from an earlier site is cleared.
 */
#include "app/voSiteConnection.h"

#include "app/voSiteStore.h"
#include "client/voFirewallUtils.h"
#include "ftp/voFtp.h"

namespace vo {

namespace {

TvoFirewallType FirewallTypeFor(TvoSiteProxyType AType)
{
  switch (AType) {
  case TvoSiteProxyType::Socks4:
    return TvoFirewallType::ftSocks4;
  case TvoSiteProxyType::Socks4a:
    return TvoFirewallType::ftSocks4a;
  // None lands here too; its type goes with an empty server name.
  default:
    return TvoFirewallType::ftSocks5;
  }
}

} // namespace

void ApplySiteConnection(TvoFtp& AFtp, const TvoStoredSite& ASite)
{
  TvoFirewallSettings& firewall = AFtp.FirewallSettings();
  // A proxy type without a host counts as no proxy: SOCKS 5 with an empty host clears server and
  // user.
  const bool proxy = ASite.ProxyType != TvoSiteProxyType::None && !ASite.ProxyHost.isEmpty();
  firewall.SetServer(proxy ? ASite.ProxyHost.toStdString() : std::string());
  firewall.SetPort(ASite.ProxyPort);
  firewall.SetUserName(proxy ? ASite.ProxyUser.toStdString() : std::string());
  firewall.SetFirewallType(FirewallTypeFor(ASite.ProxyType));
  if (ASite.Encoding.isEmpty()) {
    AFtp.SetFileNameEncoding(TvoFtpFileNameEncoding::feAutoDetect);
  } else if (ASite.Encoding.compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0) {
    AFtp.SetFileNameEncoding(TvoFtpFileNameEncoding::feUseUtf8);
  } else {
    AFtp.SetCharSet(ASite.Encoding.toStdString());
    AFtp.SetFileNameEncoding(TvoFtpFileNameEncoding::feUseCharSet);
  }
}

} // namespace vo
