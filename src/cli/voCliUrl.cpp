/*
 * Splits an FTP URL into its parts and offers helpers that recognise URLs, compare servers and cut
 * paths. ParseFtpUrl takes the scheme first, because it sets the default port, then cuts at the
 * first slash into authority and path, and at the authority's last "@" into login and host.
 * Separators are found before percent-decoding, so an escaped one stays part of its field.
 * Malformed raises a usage error, so a TCliUrl is returned only when every part was accepted.
 */
#include "cli/voCliUrl.h"

#include "cli/voCliError.h"
#include "http/voPercentEncoder.h"

#include <charconv>

namespace vo::cli {
namespace {

[[noreturn]] void Malformed(std::string_view AWhy)
{
  throw ECliError(TCliExit::ceUsage, "Malformed URL: " + std::string(AWhy));
}

std::string Decode(std::string_view AText, const char* AWhat)
{
  const TBytes bytes = TvoPercentEncoder().DecodeToBytes(AText);
  std::string text(bytes.begin(), bytes.end());
  // Checked after decoding, since "%0D%0A" turns into a line break only then. The explicit length
  // 3 makes the NUL part of the set.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    Malformed(std::string(AWhat) + " holds a line break or NUL");
  return text;
}

int32_t ParsePort(std::string_view AText)
{
  int32_t port = 0;
  const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), port);
  // from_chars stops at the first character that is no digit, so the end test refuses "21x"; an
  // empty text, as in "host:", is refused too.
  if (AText.empty() || error != std::errc() || end != AText.data() + AText.size() || port < 1 || port > 65535)
    Malformed("the port must be a number from 1 to 65535");
  return port;
}

// host = "[" IPv6 "]" | name-or-IPv4 ; then optionally ":" port
void ParseHostPort(std::string_view AText, TCliUrl& AUrl)
{
  std::string_view rest;
  if (AText.starts_with('[')) {
    const size_t close = AText.find(']');
    if (close == std::string_view::npos)
      Malformed("an IPv6 address lacks its closing bracket");
    AUrl.Host = std::string(AText.substr(1, close - 1));
    rest = AText.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':'))
      Malformed("unexpected text after the IPv6 address");
  } else {
    // Without brackets the first colon starts the port, so a bare "::1" leaves an empty host and
    // is refused below.
    const size_t colon = AText.find(':');
    AUrl.Host = std::string(AText.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : AText.substr(colon);
  }
  if (AUrl.Host.empty())
    Malformed("the host is missing");
  if (AUrl.Host.find_first_of(" \t\r\n%@/") != std::string::npos)
    Malformed("the host holds characters a host name cannot hold");
  // With no port given, the default the scheme set stays.
  if (!rest.empty())
    AUrl.Port = ParsePort(rest.substr(1));
}

void ParseUserInfo(std::string_view AText, TCliUrl& AUrl)
{
  // The first colon splits, so "a:b:c" means user "a" and password "b:c".
  const size_t colon = AText.find(':');
  AUrl.User = Decode(AText.substr(0, colon), "the user name");
  if (colon != std::string_view::npos) {
    AUrl.Password = Decode(AText.substr(colon + 1), "the password");
    AUrl.HasPassword = true;
  }
}

} // namespace

TCliUrl ParseFtpUrl(std::string_view AText)
{
  TCliUrl url;
  std::string_view rest = AText;
  if (rest.starts_with("ftp://")) {
    rest.remove_prefix(6);
  } else if (rest.starts_with("ftps://")) {
    rest.remove_prefix(7);
    url.ImplicitTls = true;
    url.Port = 990;
  } else if (rest.starts_with("ftpes://")) {
    rest.remove_prefix(8);
    url.ExplicitTls = true;
  } else {
    Malformed("expected ftp://host/path, ftps://host/path or ftpes://host/path");
  }
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos)
    url.Path = Decode(rest.substr(slash + 1), "the path");
  // The password may hold "@" only escaped, so the last "@" ends the user part.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos)
    ParseUserInfo(authority.substr(0, at), url);
  ParseHostPort(at == std::string_view::npos ? authority : authority.substr(at + 1), url);
  return url;
}

// Compares the parts exactly, so hosts differing only in case count as different; the path is left
// out.
bool SameServer(const TCliUrl& AFirst, const TCliUrl& ASecond)
{
  return AFirst.ImplicitTls == ASecond.ImplicitTls && AFirst.ExplicitTls == ASecond.ExplicitTls &&
         AFirst.Host == ASecond.Host && AFirst.Port == ASecond.Port && AFirst.User == ASecond.User &&
         AFirst.Password == ASecond.Password && AFirst.HasPassword == ASecond.HasPassword;
}

bool IsFtpUrl(std::string_view AText)
{
  return AText.starts_with("ftp://") || AText.starts_with("ftps://") || AText.starts_with("ftpes://");
}

std::string BaseName(std::string_view APath)
{
  const size_t slash = APath.rfind('/');
  return std::string(slash == std::string_view::npos ? APath : APath.substr(slash + 1));
}

// "a/b/c.txt" gives "a/b/", which together with BaseName's "c.txt" makes up the whole path again.
std::string DirectoryPart(std::string_view APath)
{
  const size_t slash = APath.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(APath.substr(0, slash + 1));
}

} // namespace vo::cli
