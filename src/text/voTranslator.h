#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

class TStream;

/// Conversions between local text and a named character set: "utf-8", one of the
/// single-byte tables (ISO-8859-1, ISO-8859-2, Windows-1250, ibm866, ISO-8859-5, koi8-r,
/// koi8-u, KOI8-WIN, WIN-KOI8, Windows-1251, x-mac-cyrillic, Latin1), or for any other name
/// no conversion. Names are compared ignoring case. Nothing here raises.
///
/// Local text is in the local code page (the locale's character set unless set with
/// SetLocalCodePage). Each table produces text in the Windows code page it was made for;
/// when the local code page is another one, that text is re-encoded into it.
/// Thread-safe, except SetLocalCodePage, which should run before other threads use it.
class TvoTranslator {
public:
  TvoTranslator() = delete;

  static int32_t GetByteCount(std::string_view AText, std::string_view ACharSet);
  static TBytes GetBytes(std::string_view AText, std::string_view ACharSet);
  /// The text's bytes unconverted.
  static TBytes GetBytes(std::string_view AText);
  /// Encodes and copies at most AMaxCount bytes into ABuffer; returns the count copied.
  static int32_t GetBytesInto(std::string_view AText, uint8_t* ABuffer, std::string_view ACharSet, int32_t AMaxCount);

  static std::string GetString(const TBytes& ABytes, std::string_view ACharSet);
  /// ACount <= 0 (or an index outside the bytes) gives an empty text.
  static std::string GetString(const TBytes& ABytes, int32_t AIndex, int32_t ACount, std::string_view ACharSet);
  static std::string GetString(const uint8_t* ABytes, int32_t ACount, std::string_view ACharSet);

  /// Table conversions only (no conversion for "utf-8" or unknown names).
  static std::string TranslateTo(std::string_view ACharSet, std::string_view AText);
  static std::string TranslateFrom(std::string_view ACharSet, std::string_view AText);
  /// The same on whole streams, read and written from position 0; both positions restored.
  static void TranslateStreamTo(std::string_view ACharSet, TStream& ASource, TStream& ADestination);
  static void TranslateStreamFrom(std::string_view ACharSet, TStream& ASource, TStream& ADestination);

  /// True when the bytes hold at least one non-ASCII byte and are well-formed UTF-8.
  static bool IsUtf8(const TBytes& ABytes);
  static bool IsUtf8Range(const uint8_t* ABytes, int32_t ASize, int32_t AStart, int32_t ACount);
  /// The bytes from the stream's position to its end; the position is restored.
  static bool IsUtf8Stream(TStream& AStream);

  /// Conversions through the system's converter (wide text into a UTF-8 local code page
  /// without it, to the same result); an empty ACodePage means the local code page.
  /// Characters the target cannot hold become '?' (wide → local) or U+FFFD.
  static std::string WideToLocal(std::u16string_view AText, std::string_view ACodePage = {});
  static std::u16string LocalToWide(std::string_view AText, std::string_view ACodePage = {});

  /// UTF-8 coders working one 16-bit unit at a time (a surrogate pair gives two three-byte
  /// sequences; four-byte sequences are not recognised; a bad byte gives U+0080, or a space).
  static TBytes Utf8Encode(std::u16string_view AText);
  static std::u16string Utf8Decode(const uint8_t* ABytes, size_t ASize);
  static std::u16string Utf8Decode(const TBytes& ABytes) { return Utf8Decode(ABytes.data(), ABytes.size()); }

  /// The local code page (an iconv name such as "UTF-8" or "CP1252").
  static std::string LocalCodePage();
  /// Sets the local code page; empty goes back to the locale's.
  static void SetLocalCodePage(std::string_view ACodePage);
};

} // namespace VOFTP_EXPORT
