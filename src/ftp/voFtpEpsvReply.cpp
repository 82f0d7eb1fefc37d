#include "ftp/voFtpEpsvReply.h"

namespace vo {

namespace {

constexpr size_t kMaxPortDigits = 5;

bool IsDigit(char AChar) noexcept
{
  return AChar >= '0' && AChar <= '9';
}

// Printable ASCII without the space; a digit would run into the port.
bool IsDelimiter(char AChar) noexcept
{
  return AChar >= '!' && AChar <= '~' && !IsDigit(AChar);
}

// "d d d port d )" from AText's start.
bool ParseGroup(std::string_view AText, int32_t& APort) noexcept
{
  if (AText.size() < 6 || !IsDelimiter(AText[0]))
    return false;
  const char delimiter = AText[0];
  if (AText[1] != delimiter || AText[2] != delimiter)
    return false;
  size_t i = 3;
  int32_t port = 0;
  while (i < AText.size() && IsDigit(AText[i]) && i - 3 < kMaxPortDigits)
    port = port * 10 + (AText[i++] - '0');
  if (i == 3 || i + 1 >= AText.size() || AText[i] != delimiter || AText[i + 1] != ')')
    return false;
  if (port < 1 || port > 65535)
    return false;
  APort = port;
  return true;
}

} // namespace

bool ParseEpsvReply(std::string_view AReply, int32_t& APort) noexcept
{
  for (size_t open = AReply.find('('); open != std::string_view::npos; open = AReply.find('(', open + 1))
    if (ParseGroup(AReply.substr(open + 1), APort))
      return true;
  return false;
}

} // namespace vo
