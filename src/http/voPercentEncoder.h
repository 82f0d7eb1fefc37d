#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// Converts between text and percent-encoded text ("%" and two hexadecimal digits per
/// byte) in a given character set. Only the bytes NeedsEncoding selects are escaped.
/// Not thread-safe.
class TvoPercentEncoder : public TObject {
public:
  TvoPercentEncoder() = default;

  const std::string& SpecialChars() const noexcept { return FSpecialChars; }
  void SetSpecialChars(std::string AValue);
  bool KeepEscapes() const noexcept { return FKeepEscapes; }
  void SetKeepEscapes(bool AValue) noexcept { FKeepEscapes = AValue; }

  /// False while SpecialChars is empty; otherwise true for the special characters, for the
  /// bytes below 32 and for 127 and above.
  virtual bool NeedsEncoding(uint8_t AByte) const;
  virtual uint8_t DecodeChar(uint8_t AByte) const;
  virtual uint8_t EncodeChar(uint8_t AByte) const;
  /// Every "%" with two hexadecimal digits becomes the byte they spell. A broken escape is
  /// kept as written; one cut off by the end of the text is dropped.
  virtual TBytes DecodeToBytes(std::string_view AText) const;
  /// Escapes the bytes NeedsEncoding selects; with KeepEscapes an existing escape stays.
  virtual std::string EncodeBytes(const TBytes& ABytes) const;
  /// The text's bytes in ACharSet, escaped.
  virtual std::string Encode(std::string_view AText, std::string_view ACharSet) const;
  /// The unescaped bytes read as text in ACharSet.
  virtual std::string Decode(std::string_view AText, std::string_view ACharSet) const;

private:
  const std::string& SpecialBytes() const;

  std::string FSpecialChars;
  mutable std::string FSpecialBytes;
  mutable bool FSpecialBytesValid = false;
  bool FKeepEscapes = false;
};

/// The percent encoder for URLs: escapes space, < > " # % { } | \ ^ ~ [ ] ` and the control
/// and non-ASCII bytes, and keeps escapes that are already there.
class TvoUrlEncoder : public TvoPercentEncoder {
public:
  TvoUrlEncoder();

  /// As the base; a text that yields no bytes in ACharSet comes back trimmed with every space
  /// written as %20.
  std::string Encode(std::string_view AText, std::string_view ACharSet) const override;

  /// Encodes AText with a temporary URL encoder.
  static std::string UrlEncode(std::string_view AText, std::string_view ACharSet);
};

} // namespace VOFTP_EXPORT
