/*
 * Cuts a URL into its parts by removing one piece after another from a working copy, and joins
 * path, query and fragment again as an encoded request URI. The order of the cuts matters: each
 * piece removed hides its delimiters from the searches that follow, and what is left at the end is
 * the host. ParseUrl adds the default scheme and port after the split, while the setters store
 * values as given, so the rebuilding step supplies a missing "/" or "?" itself.
 */
#include "http/voUriUtils.h"

#include "http/voPercentEncoder.h"
#include "platform/voTextCase.h"

#include <charconv>

namespace vo {

namespace {

/// Moves the part of ARest from APosition on into AField; ARest keeps what came before.
void TakeFrom(std::string& ARest, size_t APosition, std::string& AField)
{
  AField = ARest.substr(APosition);
  ARest.erase(APosition);
}

} // namespace

void TvoUrlParser::Clear()
{
  FScheme.clear();
  FPath.clear();
  FUser.clear();
  FPassword.clear();
  FQuery.clear();
  FHost.clear();
  FPort = 0;
  FFragment.clear();
}

void TvoUrlParser::Assign(const TvoUrlParser& ASource)
{
  FScheme = ASource.FScheme;
  FPath = ASource.FPath;
  FUser = ASource.FUser;
  FPassword = ASource.FPassword;
  FQuery = ASource.FQuery;
  FHost = ASource.FHost;
  FPort = ASource.FPort;
  FFragment = ASource.FFragment;
}

void TvoUrlParser::SplitUrl(std::string_view AUrl)
{
  Clear();
  std::string rest(AUrl);
  // The fragment goes first because it may contain "?": "a?b#c?d" gives query "?b" and fragment
  // "#c?d".
  if (const size_t hash = rest.find('#'); hash != std::string::npos)
    TakeFrom(rest, hash, FFragment);
  if (const size_t question = rest.find('?'); question != std::string::npos)
    TakeFrom(rest, question, FQuery);

  if (const size_t separator = rest.find("://"); separator != std::string::npos) {
    // Lower case is needed because GetDefaultPortFor compares exactly.
    FScheme = LowerCase(std::string_view(rest).substr(0, separator));
    rest.erase(0, separator + 3);
  } else if (rest.size() > 6 && LowerCase(std::string_view(rest).substr(0, 7)) == "mailto:") {
    FScheme = "mailto";
    rest.erase(0, 7);
  }

  if (size_t slash = rest.find('/'); slash != std::string::npos) {
    // A relative path ("./x", "../x") keeps its dots.
    for (int dots = 0; dots < 2 && slash > 0 && rest[slash - 1] == '.'; ++dots)
      --slash;
    // For "../x" the slash at 2 moves back to 0, so the whole text becomes the path and the host
    // stays empty.
    TakeFrom(rest, slash, FPath);
  }

  if (const size_t at = rest.find('@'); at != std::string::npos) {
    FUser = rest.substr(0, at);
    rest.erase(0, at + 1);
    // Only the first colon splits, so "u:p:q" gives user "u" and password "p:q".
    if (const size_t colon = FUser.find(':'); colon != std::string::npos) {
      FPassword = FUser.substr(colon + 1);
      FUser.erase(colon);
    }
  }

  // The colons of a bracketed IPv6 literal do not start the port.
  const size_t bracket = !rest.empty() && rest[0] == '[' ? rest.find(']') : std::string::npos;
  // In "[::1]:8080" the search starts at the "]" at 4 and finds the colon at 5, leaving host
  // "[::1]" and port 8080.
  if (const size_t colon = rest.find(':', bracket == std::string::npos ? 0 : bracket); colon != std::string::npos) {
    const std::string_view port = std::string_view(rest).substr(colon + 1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error == std::errc() && end == port.data() + port.size())
      FPort = value;
    // Removed even when the number was rejected, so "h:80x" still gives host "h". It must follow
    // the parsing, as port is a view into rest.
    rest.erase(colon);
  }
  FHost = rest;
}

void TvoUrlParser::ParseUrl(std::string_view AUrl)
{
  SplitUrl(AUrl);
  if (FScheme.empty() && !FHost.empty())
    FScheme = "http";
  // A port written as 0 is replaced as well.
  if (FPort == 0)
    FPort = GetDefaultPortFor(FScheme);
}

int32_t TvoUrlParser::GetDefaultPortFor(std::string_view AScheme)
{
  static constexpr struct {
    std::string_view Scheme;
    int32_t Port;
  } Defaults[] = {{"ftp", 21}, {"gopher", 70}, {"http", 80}, {"https", 443}, {"mailto", 25}};
  for (const auto& entry : Defaults)
    if (entry.Scheme == AScheme)
      return entry.Port;
  return 0;
}

std::string TvoUrlParser::GetUrlPath() const
{
  // A path that does not start at the root gets one, except the empty path of a mailto.
  const bool needsRoot = FPath.empty() ? !FHost.empty() && LowerCase(FScheme) != "mailto" : FPath[0] != '/';
  std::string result(needsRoot ? 1 : 0, '/');
  result.append(FPath);
  if (!FQuery.empty() && FQuery[0] != '?')
    result += '?';
  // Path "a b" with query "x=1" becomes "/a%20b?x=1". The fragment is encoded separately below
  // because the encoder would escape its leading "#".
  result = TvoUrlEncoder::UrlEncode(result + FQuery, FCharSet);
  if (!FFragment.empty()) {
    const std::string_view fragment = std::string_view(FFragment).substr(FFragment[0] == '#' ? 1 : 0);
    result.push_back('#');
    result.append(TvoUrlEncoder::UrlEncode(fragment, FCharSet));
  }
  return result;
}

std::string TvoUrlParser::GetRequestUri() const
{
  return FHost == "*" ? FHost : GetUrlPath();
}

} // namespace vo
