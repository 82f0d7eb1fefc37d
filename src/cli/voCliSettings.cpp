/*
 * Translates the option strings into settings of a TvoFtp before it connects.
 * ApplyConnectionOptions calls one step per topic, and the limits have to come after the HTTP
 * proxy. The proxy steps share ParseEndpoint for their "user:password@host:port" texts, and
 * ProxyRoute parses the same texts again to name the proxy in messages. A malformed value ends in
 * BadValue, which throws a usage error and leaves the client partly set up.
 */
#include "cli/voCliSettings.h"

#include "cli/voCliError.h"
#include "client/voHttpProxy.h"
#include "ftp/voFtp.h"
#include "http/voPercentEncoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vo::cli {
namespace {

[[noreturn]] void BadValue(std::string_view AOption, std::string_view AWhy)
{
  throw ECliError(TCliExit::ceUsage, std::string(AOption) + ": " + std::string(AWhy));
}

// Undoes percent escapes in a login, so that a name or password can hold the separators: "p%40ss"
// becomes "p@ss".
std::string Decoded(std::string_view AText)
{
  const TBytes bytes = TvoPercentEncoder().DecodeToBytes(AText);
  return std::string(bytes.begin(), bytes.end());
}

int32_t ReadPort(std::string_view AText, std::string_view AOption)
{
  int32_t port = 0;
  const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), port);
  // from_chars stops at the first character that is no digit, so the comparison of end refuses
  // "21x". "-5" parses as a number and fails the range test instead.
  if (AText.empty() || error != std::errc() || end != AText.data() + AText.size() || port < 1 || port > 65535)
    BadValue(AOption, "the port must be a number from 1 to 65535");
  return port;
}

std::pair<std::string_view, std::string_view> SplitScheme(std::string_view AText)
{
  const size_t marker = AText.find("://");
  if (marker == std::string_view::npos)
    return {{}, AText};
  return {AText.substr(0, marker), AText.substr(marker + 3)};
}

TvoTlsFlags TlsVersions(const TCliOptions& AOptions)
{
  // The position in this table serves as the rank of a version, so the entries must stay in
  // ascending order.
  static constexpr std::array<std::pair<const char*, TvoTlsFlag>, 4> kVersions = {
    {{"1.0", tfUseTLS}, {"1.1", tfUseTLS11}, {"1.2", tfUseTLS12}, {"1.3", tfUseTLS13}}};
  int low = -1;
  int high = -1;
  for (int i = 0; i < static_cast<int>(kVersions.size()); ++i) {
    if (kDefaultTlsFlags.Contains(kVersions[i].second)) {
      low = low < 0 ? i : low;
      high = i;
    }
    if (AOptions.TlsMin == kVersions[i].first)
      low = i;
    if (AOptions.TlsMax == kVersions[i].first)
      high = i;
  }
  if (!AOptions.TlsMax.empty() && AOptions.TlsMin.empty())
    low = std::min(low, high);
  // With only a minimum given, the range must still hold it: if the defaults end at 1.2,
  // "--tls-min 1.3" raises high from 2 to 3 and yields 1.3 alone.
  if (!AOptions.TlsMin.empty() && AOptions.TlsMax.empty())
    high = std::max(low, high);
  if (low > high)
    BadValue("--tls-min", "is above --tls-max");
  TvoTlsFlags flags;
  for (int i = low; i <= high; ++i)
    flags.Include(kVersions[i].second);
  return flags;
}

void ApplyTls(const TCliOptions& AOptions, const TCliUrl& AUrl, TvoFtp& AFtp)
{
  // An implicit TLS URL wins over the options. --tls-try starts as explicit TLS too;
  // TCliSession::Open turns it off if the server refuses AUTH.
  if (AUrl.ImplicitTls)
    AFtp.SetUseTLS(ctImplicit);
  else if (AUrl.ExplicitTls || AOptions.ExplicitTls || AOptions.TlsIfOffered)
    AFtp.SetUseTLS(ctExplicit);
  if (AOptions.Insecure)
    AFtp.SetCertificateFlags({cfIgnoreChainPolicyErrors});
  if (!AOptions.CaFile.empty())
    AFtp.SetTrustedCAFile(AOptions.CaFile);
  if (!AOptions.CaFolder.empty())
    AFtp.SetTrustedCAFolder(AOptions.CaFolder);
  // Without either option the library's own choice of versions stays untouched.
  if (!AOptions.TlsMin.empty() || !AOptions.TlsMax.empty())
    AFtp.SetTLSFlags(TlsVersions(AOptions));
}

void ApplyDataConnections(const TCliOptions& AOptions, TvoFtp& AFtp)
{
  AFtp.SetPassiveMode(AOptions.ActiveAddress.empty());
  if (AOptions.Epsv)
    AFtp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcExtended);
  else if (AOptions.NoEpsv)
    AFtp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcClassic);
  // "true" only selects active mode, which the line for passive mode has done already; any other
  // text is the address to announce.
  if (!AOptions.ActiveAddress.empty() && AOptions.ActiveAddress != "true")
    AFtp.SetDataHost(AOptions.ActiveAddress);
  if (AOptions.PortRange.empty())
    return;
  // "50000-50100" splits into 50000 and 50100. A missing end, as in "50000-", leaves an empty text
  // that ReadPort refuses; equal ends are allowed and give a single port.
  const size_t dash = AOptions.PortRange.find('-');
  if (dash == std::string::npos)
    BadValue("--port-range", "expected LO-HI");
  const int32_t low = ReadPort(std::string_view(AOptions.PortRange).substr(0, dash), "--port-range");
  const int32_t high = ReadPort(std::string_view(AOptions.PortRange).substr(dash + 1), "--port-range");
  if (low > high)
    BadValue("--port-range", "LO is above HI");
  AFtp.SetDataPortBegin(low);
  AFtp.SetDataPortEnd(high);
}

void ApplyFirewall(const TCliOptions& AOptions, TvoFtp& AFtp)
{
  // The tuples hold references to the option strings, not copies, so AOptions must outlive the
  // loop.
  const std::array<std::tuple<const std::string&, TvoFirewallType, const char*>, 3> kinds = {{
    {AOptions.Socks4, TvoFirewallType::ftSocks4, "--socks4"},
    {AOptions.Socks4a, TvoFirewallType::ftSocks4a, "--socks4a"},
    {AOptions.Socks5, TvoFirewallType::ftSocks5, "--socks5"},
  }};
  for (const auto& [text, type, option] : kinds) {
    if (text.empty())
      continue;
    const TCliEndpoint endpoint = ParseEndpoint(text, 1080, option);
    TvoFirewallSettings settings;
    settings.SetFirewallType(type);
    settings.SetServer(endpoint.Host);
    settings.SetPort(endpoint.Port);
    settings.SetUserName(endpoint.User);
    settings.SetPassword(endpoint.Password);
    AFtp.SetFirewallSettings(settings);
  }
}

void ApplyFtpProxy(const TCliOptions& AOptions, TvoFtp& AFtp)
{
  if (AOptions.FtpProxy.empty())
    return;
  static constexpr std::array<std::pair<std::string_view, TvoFtpProxyType>, 6> kSchemes = {{
    {"usersite", TvoFtpProxyType::ptUserSite},
    {"site", TvoFtpProxyType::ptSite},
    {"open", TvoFtpProxyType::ptOpen},
    {"userpass", TvoFtpProxyType::ptUserPass},
    {"transparent", TvoFtpProxyType::ptTransparent},
    {"account", TvoFtpProxyType::ptAccount},
  }};
  const auto [scheme, rest] = SplitScheme(AOptions.FtpProxy);
  const std::string_view wanted = scheme;
  const auto found =
    std::find_if(kSchemes.begin(), kSchemes.end(), [wanted](const auto& AEntry) { return AEntry.first == wanted; });
  if (found == kSchemes.end())
    BadValue("--ftp-proxy", "expected usersite://, site://, open://, userpass://, transparent:// or account://");
  const TCliEndpoint endpoint = ParseEndpoint(rest, 21, "--ftp-proxy");
  TvoFtpProxySettings settings;
  settings.SetProxyType(found->second);
  settings.SetServer(endpoint.Host);
  settings.SetPort(endpoint.Port);
  settings.SetUserName(endpoint.User);
  settings.SetPassword(endpoint.Password);
  AFtp.SetProxySettings(settings);
}

TvoAuthorizationSchemes AllowedProxySchemes(std::string_view AName)
{
  static constexpr std::array<std::pair<std::string_view, TvoAuthorizationScheme>, 4> kSchemes = {{
    {"basic", TvoAuthorizationScheme::asBasic},
    {"digest", TvoAuthorizationScheme::asDigest},
    {"ntlm", TvoAuthorizationScheme::asNtlm},
    {"negotiate", TvoAuthorizationScheme::asNegotiate},
  }};
  for (const auto& [name, scheme] : kSchemes)
    if (name == AName)
      return {scheme};
  // The default "any" is not in the table and ends here, with all schemes allowed.
  return kAllAuthorizationSchemes;
}

void ApplyHttpProxy(const TCliOptions& AOptions, TvoFtp& AFtp, std::unique_ptr<TvoHttpProxy>& AHttpProxy)
{
  if (AOptions.HttpProxy.empty())
    return;
  const auto [scheme, rest] = SplitScheme(AOptions.HttpProxy);
  if (!scheme.empty() && scheme != "http")
    BadValue("--proxy", "only http:// proxies tunnel FTP (CONNECT)");
  const TCliEndpoint endpoint = ParseEndpoint(rest, 8080, "--proxy");
  // The caller owns the component while AFtp receives a bare pointer to it, so it must outlive
  // AFtp. In TCliSession, FHttpProxy is declared before FFtp and is therefore destroyed after it.
  AHttpProxy = std::make_unique<TvoHttpProxy>();
  AHttpProxy->SetServer(endpoint.Host);
  AHttpProxy->SetPort(endpoint.Port);
  AHttpProxy->SetUserName(endpoint.User);
  AHttpProxy->SetPassword(endpoint.Password);
  // Only "basic" fixes the type. The other names use detection, narrowed by the allowed schemes:
  // "ntlm" becomes atAutoDetect with asNtlm as the sole candidate.
  AHttpProxy->SetAuthorizationType(AOptions.ProxyAuth == "basic" ? TvoAuthorizationType::atBasic
                                                                 : TvoAuthorizationType::atAutoDetect);
  AHttpProxy->SetAllowedAuthorizationSchemes(AllowedProxySchemes(AOptions.ProxyAuth));
  // The data connections tunnel through the same proxy component, with the same schemes.
  AFtp.SetProxy(AHttpProxy.get());
}

// After the proxy component is assigned: these settings live in the connection, which is
// the proxy's one then.
void ApplyLimits(const TCliOptions& AOptions, TvoFtp& AFtp)
{
  if (AOptions.TimeOutSeconds > 0) {
    // Capped while still a double, since converting a value beyond the int32_t range is undefined
    // behaviour. 1.5 seconds become 1500 ms.
    const double ms = std::min(AOptions.TimeOutSeconds * 1000, double(std::numeric_limits<int32_t>::max()));
    AFtp.SetTimeOut(static_cast<int32_t>(ms));
    AFtp.SetConnectTimeOut(static_cast<int32_t>(ms));
  }
  if (AOptions.MaxTimeSeconds > 0) {
    const double ms = std::min(AOptions.MaxTimeSeconds * 1000, double(std::numeric_limits<int32_t>::max()));
    // A positive limit below one millisecond would be cut to 0; it is raised to 1 instead.
    AFtp.SetOperationTimeOut(std::max(static_cast<int32_t>(ms), 1));
  }
  if (!AOptions.LimitRate.empty()) {
    // The option counts bytes, the library bits: "1M" is 1048576 bytes and 8388608 bits.
    // ParseRate's upper bound keeps the product within int64_t, and the cap below holds "1G" at
    // the int32_t maximum.
    const int64_t bits = ParseRate(AOptions.LimitRate) * 8;
    AFtp.SetBitsPerSec(static_cast<int32_t>(std::min<int64_t>(bits, std::numeric_limits<int32_t>::max())));
  }
  // Tests for presence, not for a value, so an explicit 0 is passed on as well.
  if (AOptions.BatchSize)
    AFtp.SetBatchSize(*AOptions.BatchSize);
}

} // namespace

// Splits from the outside in: a trailing slash, the login before the last "@", then host and port.
// The login is decoded only after splitting, so escaped separators are not taken for real ones. An
// ADefaultPort of 0 or less makes the port mandatory.
TCliEndpoint ParseEndpoint(std::string_view AText, int32_t ADefaultPort, std::string_view AOption)
{
  TCliEndpoint endpoint;
  std::string_view rest = AText;
  if (!rest.empty() && rest.back() == '/')
    rest.remove_suffix(1);
  // The last "@" ends the login and the first colon within it ends the user name: "u:a:b@c@host"
  // gives user "u", password "a:b@c" and host "host".
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user = rest.substr(0, at);
    const size_t colon = user.find(':');
    endpoint.User = Decoded(user.substr(0, colon));
    if (colon != std::string_view::npos)
      endpoint.Password = Decoded(user.substr(colon + 1));
    rest = rest.substr(at + 1);
  }
  std::string_view port;
  // The brackets keep the colons of an IPv6 address apart from the port's: "[::1]:1080" gives host
  // "::1" and port ":1080".
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos)
      BadValue(AOption, "an IPv6 address lacks its closing bracket");
    endpoint.Host = std::string(rest.substr(1, close - 1));
    port = rest.substr(close + 1);
  } else {
    const size_t colon = rest.find(':');
    endpoint.Host = std::string(rest.substr(0, colon));
    port = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  if (endpoint.Host.empty())
    BadValue(AOption, "the host is missing");
  // The port text still has its colon here. That tells "host", which gets the default, from
  // "host:", whose empty number is refused; "[::1]x" falls through to the last branch.
  if (!port.empty() && port.front() == ':')
    endpoint.Port = ReadPort(port.substr(1), AOption);
  else if (port.empty() && ADefaultPort > 0)
    endpoint.Port = ADefaultPort;
  else
    BadValue(AOption, "expected [user:password@]host:port");
  return endpoint;
}

int64_t ParseRate(std::string_view AText)
{
  char* end = nullptr;
  // strtod needs a terminated string, which a view does not promise; end and suffix point into
  // this copy.
  const std::string text(AText);
  const double value = std::strtod(text.c_str(), &end);
  double factor = 1;
  const std::string_view suffix(end);
  if (suffix == "k" || suffix == "K")
    factor = 1024;
  else if (suffix == "m" || suffix == "M")
    factor = 1024.0 * 1024;
  else if (suffix == "g" || suffix == "G")
    factor = 1024.0 * 1024 * 1024;
  else if (!suffix.empty())
    BadValue("--limit-rate", "expected a number with an optional K, M or G");
  const double bytes = value * factor;
  // Written as a negated comparison so that NaN, which strtod accepts as a number, is refused too.
  // Infinity fails the upper bound.
  if (end == text.c_str() || !(bytes >= 1) || bytes > 1e15)
    BadValue("--limit-rate", "expected at least 1 byte per second");
  return static_cast<int64_t>(std::llround(bytes));
}

std::string ProxyRoute(const TCliOptions& AOptions)
{
  // The default ports must match those of ApplyFirewall and ApplyHttpProxy, or messages would name
  // a port that is not used.
  const std::array<std::tuple<const std::string&, const char*, int32_t, const char*>, 4> kinds = {{
    {AOptions.Socks4, "SOCKS 4", 1080, "--socks4"},
    {AOptions.Socks4a, "SOCKS 4a", 1080, "--socks4a"},
    {AOptions.Socks5, "SOCKS 5", 1080, "--socks5"},
    {AOptions.HttpProxy, "HTTP", 8080, "--proxy"},
  }};
  for (const auto& [text, kind, port, option] : kinds) {
    if (text.empty())
      continue;
    const TCliEndpoint endpoint = ParseEndpoint(SplitScheme(text).second, port, option);
    return std::string("the ") + kind + " proxy " + endpoint.Host + ":" + std::to_string(endpoint.Port);
  }
  if (AOptions.FtpProxy.empty())
    return {};
  const TCliEndpoint endpoint = ParseEndpoint(SplitScheme(AOptions.FtpProxy).second, 21, "--ftp-proxy");
  return "the FTP proxy " + endpoint.Host + ":" + std::to_string(endpoint.Port);
}

void ApplyConnectionOptions(const TCliOptions& AOptions, const TCliUrl& AUrl, TvoFtp& AFtp,
                            std::unique_ptr<TvoHttpProxy>& AHttpProxy)
{
  AFtp.SetServer(AUrl.Host);
  AFtp.SetPort(AUrl.Port);
  ApplyTls(AOptions, AUrl, AFtp);
  ApplyDataConnections(AOptions, AFtp);
  ApplyFirewall(AOptions, AFtp);
  ApplyFtpProxy(AOptions, AFtp);
  ApplyHttpProxy(AOptions, AFtp, AHttpProxy);
  ApplyLimits(AOptions, AFtp);
  // Without --ascii the transfer type is not touched.
  if (AOptions.Ascii)
    AFtp.SetTransferType(TvoFtpTransferType::ttAscii);
  if (!AOptions.CharSet.empty()) {
    AFtp.SetCharSet(AOptions.CharSet);
    AFtp.SetFileNameEncoding(TvoFtpFileNameEncoding::feUseCharSet);
  }
}

} // namespace vo::cli
