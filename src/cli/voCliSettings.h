#pragma once

#include "cli/voCliOptions.h"
#include "cli/voCliUrl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vo {
class TvoFtp;
class TvoHttpProxy;
} // namespace vo

namespace vo::cli {

/// "[user[:password]@]host:port" as the proxy options take it; user and password
/// percent-decoded.
struct TCliEndpoint {
  std::string User;
  std::string Password;
  std::string Host;
  int32_t Port = 0;
};

/// Reads an endpoint; ADefaultPort when the text names none (0: a port is required).
/// Raises ECliError (usage) naming AOption when it is malformed.
TCliEndpoint ParseEndpoint(std::string_view AText, int32_t ADefaultPort, std::string_view AOption);
/// "100", "512K", "1.5M", "2G" (binary multiples) as bytes per second.
int64_t ParseRate(std::string_view AText);

/// Puts the connection options and the URL's server into AFtp: server and port, TLS
/// and its verification, data-connection mode, SOCKS firewall, FTP proxy, time-outs,
/// rate limit, batch size, character set. An HTTP proxy (--proxy) is created into
/// "the SOCKS 5 proxy host:port" (or HTTP, FTP proxy) for the proxy the options name;
/// empty when the connection goes straight to the server.
std::string ProxyRoute(const TCliOptions& AOptions);

/// AHttpProxy and assigned to AFtp. Raises ECliError (usage) for a malformed value.
void ApplyConnectionOptions(const TCliOptions& AOptions, const TCliUrl& AUrl, TvoFtp& AFtp,
                            std::unique_ptr<TvoHttpProxy>& AHttpProxy);

} // namespace vo::cli
