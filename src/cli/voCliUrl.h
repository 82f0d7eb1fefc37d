#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vo::cli {

/// An FTP location given on the command line.
struct TCliUrl {
  /// True for ftps:// (TLS from the first byte).
  bool ImplicitTls = false;
  /// True for ftpes:// (explicit TLS, AUTH TLS, required).
  bool ExplicitTls = false;
  std::string User;
  std::string Password;
  /// True when the URL holds a password (possibly empty, "user:@host").
  bool HasPassword = false;
  /// Without the brackets of an IPv6 literal.
  std::string Host;
  /// 21 for ftp://, 990 for ftps:// unless the URL names one.
  int32_t Port = 21;
  /// The decoded path after the host's "/", relative to the login folder ("" for that
  /// folder; a path that starts with "/" after decoding, written "%2F" or "//", is
  /// absolute). A trailing "/" is kept: it marks a folder.
  std::string Path;
};

/// Reads "ftp[s]://" or "ftpes://[user[:password]@]host[:port][/path]". User, password and path are
/// percent-decoded; the host may be an IPv6 literal in brackets. Raises ECliError
/// (usage) for another scheme, an empty or malformed host, a port outside 1..65535, or
/// a decoded part holding CR, LF or NUL (they would end a command line early).
TCliUrl ParseFtpUrl(std::string_view AText);

/// Whether AFirst and ASecond name the same server, way in and login.
bool SameServer(const TCliUrl& AFirst, const TCliUrl& ASecond);
/// Whether AText starts with a scheme ParseFtpUrl reads.
bool IsFtpUrl(std::string_view AText);

/// The last component of a path ("" when it ends with "/").
std::string BaseName(std::string_view APath);
/// The path up to and including its last "/" ("" when it holds none).
std::string DirectoryPart(std::string_view APath);

} // namespace vo::cli
