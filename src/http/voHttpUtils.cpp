/*
 * Reads the parts of an HTTP status line from a byte buffer and edits header text held as a list
 * of lines. The parse methods share a position owned by the caller: on success each leaves it on
 * the delimiter that ended its text, not after it. The caller therefore steps over the space
 * behind the version before asking for the status code. No state is kept between calls.
 */
#include "http/voHttpUtils.h"

#include "http/voHeaderFieldList.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"

#include <algorithm>
#include <charconv>

namespace vo {

namespace {

/// Index of the first byte AByte at or after AFrom; -1 when none.
int32_t IndexOfByte(const TBytes& ABytes, uint8_t AByte, int32_t AFrom)
{
  // Also catches an empty buffer, and keeps begin() + AFrom inside the range for the search below.
  if (AFrom < 0 || AFrom >= static_cast<int32_t>(ABytes.size()))
    return -1;
  const auto found = std::find(ABytes.begin() + AFrom, ABytes.end(), AByte);
  return found == ABytes.end() ? -1 : static_cast<int32_t>(found - ABytes.begin());
}

/// The bytes of the range as text. Header text is us-ascii, which needs no conversion.
std::string AsciiText(const TBytes& ABytes, int32_t AFrom, int32_t ATo)
{
  return std::string(ABytes.begin() + AFrom, ABytes.begin() + ATo);
}

} // namespace

const char* TvoHttpUtils::VersionText(TvoHttpVersion AVersion) noexcept
{
  return AVersion == TvoHttpVersion::hvHttp1_1 ? "HTTP/1.1" : "HTTP/1.0";
}

TvoHttpVersion TvoHttpUtils::ParseVersion(const TBytes& ABytes, int32_t& APosition, TvoHttpVersion ADefault)
{
  const int32_t space = IndexOfByte(ABytes, ' ', APosition);
  if (space < 0)
    return ADefault;
  const std::string text = Trim(UpperCase(AsciiText(ABytes, APosition, space)));
  // The position moves for an unknown version too, so the caller can go on to the status code.
  APosition = space;
  for (const TvoHttpVersion version : {TvoHttpVersion::hvHttp1_0, TvoHttpVersion::hvHttp1_1})
    if (text == VersionText(version))
      return version;
  return ADefault;
}

int32_t TvoHttpUtils::ParseStatusCode(const TBytes& ABytes, int32_t& APosition)
{
  const int32_t space = IndexOfByte(ABytes, ' ', APosition);
  if (space < 0)
    return 0;
  const std::string text = AsciiText(ABytes, APosition, space);
  APosition = space;
  int32_t code = 0;
  // The whole text must be a number: "200" gives 200, while "20x" and a value too large for
  // int32_t give 0. An empty text, as when APosition is already on the space, gives 0 too.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  return (error == std::errc() && end == text.data() + text.size()) ? code : 0;
}

std::string TvoHttpUtils::ParseReasonPhrase(const TBytes& ABytes, int32_t& APosition)
{
  const int32_t length = static_cast<int32_t>(ABytes.size());
  if (APosition < 0 || APosition > length)
    return {};
  int32_t end = IndexOfByte(ABytes, '\n', APosition);
  if (end < 0)
    end = length;
  std::string text = Trim(AsciiText(ABytes, APosition, end));
  APosition = end;
  return text;
}

TBytes TvoHttpUtils::StreamToBytes(TMemoryStream& AStream)
{
  return AStream.Bytes();
}

void TvoHttpUtils::BytesToLines(TStream& AStream, int32_t ACount, TStringList& ALines)
{
  std::string text(static_cast<size_t>(std::max(ACount, 0)), '\0');
  // A short read cuts the buffer to the bytes received, so its zero filling does not reach ALines.
  text.resize(static_cast<size_t>(AStream.Read(text.data(), static_cast<int64_t>(text.size()))));
  ALines.SetText(text);
}

void TvoHttpUtils::RemoveTrailingEmptyLines(TStringList& ALines)
{
  while (ALines.Count() > 0 && ALines[ALines.Count() - 1].empty())
    ALines.Delete(ALines.Count() - 1);
}

void TvoHttpUtils::RemoveRequestLine(TStringList& ALines)
{
  if (ALines.Count() == 0)
    return;
  const std::string& first = ALines[0];
  const size_t space = first.find(' ');
  const size_t colon = first.find(':');
  if (space != std::string::npos && (colon == std::string::npos || space < colon))
    ALines.Delete(0);
}

void TvoHttpUtils::SetHeaderField(std::string_view AName, std::string_view AValue, TStringList& ALines)
{
  RemoveTrailingEmptyLines(ALines);
  TvoHeaderFieldList fields;
  fields.Parse(0, ALines);
  fields.RemoveField(AName);
  fields.AddField(AName, AValue);
}

} // namespace vo
