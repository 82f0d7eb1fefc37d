#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// Splits a URL into its parts and rebuilds the percent-encoded request URI from them:
///   [scheme "://" | "mailto:"] [user [":" password] "@"] host [":" port] [path] ["?" query] ["#" fragment]
/// Path, Query and Fragment keep their leading "/", "?" and "#". A host in brackets (an IPv6
/// literal) keeps its brackets and its colons. Nothing is validated: a part that is missing
/// stays empty, and a port that is not a decimal number is ignored. Not thread-safe.
class TvoUrlParser : public TObject {
public:
  TvoUrlParser() = default;
  /// ACharSet is the character set the request URI is encoded in.
  explicit TvoUrlParser(std::string ACharSet) : FCharSet(std::move(ACharSet)) {}

  const std::string& Scheme() const noexcept { return FScheme; }
  void SetScheme(std::string AValue) { FScheme = std::move(AValue); }
  const std::string& Path() const noexcept { return FPath; }
  void SetPath(std::string AValue) { FPath = std::move(AValue); }
  const std::string& User() const noexcept { return FUser; }
  void SetUser(std::string AValue) { FUser = std::move(AValue); }
  const std::string& Password() const noexcept { return FPassword; }
  void SetPassword(std::string AValue) { FPassword = std::move(AValue); }
  const std::string& Query() const noexcept { return FQuery; }
  void SetQuery(std::string AValue) { FQuery = std::move(AValue); }
  const std::string& Host() const noexcept { return FHost; }
  void SetHost(std::string AValue) { FHost = std::move(AValue); }
  int32_t Port() const noexcept { return FPort; }
  void SetPort(int32_t AValue) noexcept { FPort = AValue; }
  const std::string& CharSet() const noexcept { return FCharSet; }
  void SetCharSet(std::string AValue) { FCharSet = std::move(AValue); }
  const std::string& Fragment() const noexcept { return FFragment; }
  void SetFragment(std::string AValue) { FFragment = std::move(AValue); }

  /// Empties every part but CharSet.
  void Clear();
  /// Copies every part but CharSet.
  void Assign(const TvoUrlParser& ASource);
  /// Splits AUrl; a URL with a host and no scheme is "http", and a missing port is the
  /// scheme's default.
  void ParseUrl(std::string_view AUrl);
  /// ftp 21, gopher 70, http 80, https 443, mailto 25, anything else 0.
  static int32_t GetDefaultPortFor(std::string_view AScheme);
  /// Path, query and fragment, percent-encoded; "/" for a URL with a host and no path.
  std::string GetUrlPath() const;
  /// "*" for the host "*", else GetUrlPath.
  std::string GetRequestUri() const;

private:
  void SplitUrl(std::string_view AUrl);

  std::string FScheme;
  std::string FPath;
  std::string FUser;
  std::string FPassword;
  std::string FQuery;
  std::string FHost;
  int32_t FPort = 0;
  std::string FCharSet;
  std::string FFragment;
};

} // namespace VOFTP_EXPORT
