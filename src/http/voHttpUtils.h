#pragma once

#include "platform/voExport.h"
#include "platform/voStringList.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

class TMemoryStream;
class TStream;

enum class TvoHttpVersion { hvHttp1_0, hvHttp1_1 };

/// Reading of HTTP status lines from raw bytes and moving of header text between byte
/// buffers and line lists. Positions are 0-based byte offsets, passed in and out.
class TvoHttpUtils {
public:
  TvoHttpUtils() = delete;

  /// "HTTP/1.0" or "HTTP/1.1".
  static const char* VersionText(TvoHttpVersion AVersion) noexcept;
  /// The version text from APosition up to the next space; APosition moves to that space.
  /// No space: ADefault with APosition unchanged; an unknown version: ADefault.
  static TvoHttpVersion ParseVersion(const TBytes& ABytes, int32_t& APosition, TvoHttpVersion ADefault);
  /// The decimal number from APosition up to the next space (0 when there is no space or no
  /// number); APosition moves to that space.
  static int32_t ParseStatusCode(const TBytes& ABytes, int32_t& APosition);
  /// The trimmed text from APosition up to the next LF (or the end); APosition moves there.
  static std::string ParseReasonPhrase(const TBytes& ABytes, int32_t& APosition);
  /// The whole content of AStream; its position is kept.
  static TBytes StreamToBytes(TMemoryStream& AStream);
  /// Reads ACount bytes from AStream's position and sets them as the text of ALines.
  static void BytesToLines(TStream& AStream, int32_t ACount, TStringList& ALines);
  static void RemoveTrailingEmptyLines(TStringList& ALines);
  /// Deletes a first line that is a request or status line: it has a space, and either no
  /// ":" or the space before its first ":".
  static void RemoveRequestLine(TStringList& ALines);
  /// Replaces the first field called AName by "AName: AValue" at the end of the header.
  static void SetHeaderField(std::string_view AName, std::string_view AValue, TStringList& ALines);
};

} // namespace VOFTP_EXPORT
