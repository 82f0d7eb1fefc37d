/*
 * Converts decimal text to numbers for the FTP listing parsers, copies proxy settings, and
 * translates between a host with a port and the six comma-separated numbers of PORT and PASV. The
 * Def conversions build on TryTextToInt64, which leaves its output alone on failure, so the
 * default set beforehand survives.
 */
#include "ftp/voFtpUtils.h"

#include "ftp/voFtpUtils_p.h"
#include "net/voIpAddress.h"
#include "platform/voFormat.h"
#include "text/voUtils.h"

#include <charconv>
#include <limits>

namespace vo {

namespace ftp_detail {

bool TryTextToInt64(std::string_view AText, int64_t& AValue) noexcept
{
  size_t start = AText.find_first_not_of(' ');
  if (start == std::string_view::npos)
    return false;
  // from_chars takes a minus sign but no plus sign.
  if (AText[start] == '+') {
    ++start;
    // Without this test "+-5" would pass as -5, since from_chars accepts the minus sign.
    if (start < AText.size() && AText[start] == '-')
      return false;
  }
  int64_t value = 0;
  const char* first = AText.data() + start;
  const char* last = AText.data() + AText.size();
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole text must be used up: "12a" stops before the end and fails.
  if (error != std::errc() || end != last)
    return false;
  AValue = value;
  return true;
}

int64_t TextToInt64Def(std::string_view AText, int64_t ADefault) noexcept
{
  int64_t value = ADefault;
  TryTextToInt64(AText, value);
  return value;
}

int32_t TextToIntDef(std::string_view AText, int32_t ADefault) noexcept
{
  // Read in 64 bits first, so 3000000000 gives ADefault instead of a truncated number.
  const int64_t value = TextToInt64Def(AText, int64_t{ADefault});
  const bool fits = value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
  return fits ? static_cast<int32_t>(value) : ADefault;
}

} // namespace ftp_detail

void TvoFtpProxySettings::Assign(const TPersistent& ASource)
{
  const auto* source = dynamic_cast<const TvoFtpProxySettings*>(&ASource);
  if (!source) {
    TPersistent::Assign(ASource);
    return;
  }
  FProxyType = source->FProxyType;
  FUserName = source->FUserName;
  FPassword = source->FPassword;
  FServer = source->FServer;
  FPort = source->FPort;
}

std::string FormatPortArgument(const std::string& AHost, int32_t APort)
{
  std::string address = ResolveHost(AHost, false);
  for (char& c : address)
    if (c == '.')
      c = ',';
  // Port 5001 becomes "19,137", as 19 * 256 + 137 = 5001.
  return Format("%s,%d,%d", address, APort / 256, APort % 256);
}

void ParseHostPortArgument(std::string_view AText, std::string& AHost, int32_t& APort)
{
  const TCharSet commas(",");
  AHost = ExtractWord(1, AText, commas);
  for (int32_t n = 2; n <= 4; ++n) {
    AHost.push_back('.');
    AHost.append(ExtractWord(n, AText, commas));
  }
  // Held in 64 bits because a word may be as large as an int32_t allows, and multiplying that by
  // 256 would overflow 32 bits before the range check.
  const int64_t high = ftp_detail::TextToIntDef(ExtractWord(5, AText, commas), 0);
  const int64_t low = ftp_detail::TextToIntDef(ExtractWord(6, AText, commas), 0);
  const int64_t port = high * 256 + low;
  APort = port >= 0 && port <= 65535 ? static_cast<int32_t>(port) : 0;
}

} // namespace vo
