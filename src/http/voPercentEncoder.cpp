/*
 * Turns text into percent-encoded text and back, going through bytes in the requested character
 * set. Encoding converts the text to bytes and then escapes them one by one; decoding undoes the
 * escapes first and converts the resulting bytes last, so a multi-byte character spread over
 * several escapes is whole again before conversion. Subclasses steer this through the virtual byte
 * hooks and the special character list, as the URL variant does in its constructor.
 */
#include "http/voPercentEncoder.h"

#include "platform/voTextCase.h"
#include "text/voTranslator.h"

#include <cstddef>

namespace vo {

namespace {

// The value 0 to 15 of a hexadecimal digit in either case, or -1, which callers use to detect a
// broken escape.
int HexValue(char AChar) noexcept
{
  if (AChar >= '0' && AChar <= '9')
    return AChar - '0';
  if (AChar >= 'A' && AChar <= 'F')
    return AChar - 'A' + 10;
  if (AChar >= 'a' && AChar <= 'f')
    return AChar - 'a' + 10;
  return -1;
}

} // namespace

void TvoPercentEncoder::SetSpecialChars(std::string AValue)
{
  if (StoreIfChanged(FSpecialChars, std::move(AValue)))
    FSpecialBytesValid = false;
}

const std::string& TvoPercentEncoder::SpecialBytes() const
{
  // The byte form is built on first use and kept until SetSpecialChars stores a different list.
  // This write inside a const method is why concurrent readers need a lock.
  if (!FSpecialBytesValid) {
    const TBytes bytes = TvoTranslator::GetBytes(FSpecialChars, "us-ascii");
    FSpecialBytes.assign(bytes.begin(), bytes.end());
    FSpecialBytesValid = true;
  }
  return FSpecialBytes;
}

bool TvoPercentEncoder::NeedsEncoding(uint8_t AByte) const
{
  if (FSpecialChars.empty())
    return false;
  return AByte < 32 || AByte >= 127 || SpecialBytes().find(static_cast<char>(AByte)) != std::string::npos;
}

uint8_t TvoPercentEncoder::DecodeChar(uint8_t AByte) const
{
  return AByte;
}
// Applied only to bytes written unescaped; DecodeChar likewise sees only bytes outside an escape.
uint8_t TvoPercentEncoder::EncodeChar(uint8_t AByte) const
{
  return AByte;
}

TBytes TvoPercentEncoder::DecodeToBytes(std::string_view AText) const
{
  TBytes bytes;
  bytes.reserve(AText.size());
  size_t i = 0;
  while (i < AText.size()) {
    const char c = AText[i++];
    if (c != '%') {
      bytes.push_back(DecodeChar(static_cast<uint8_t>(c)));
      continue;
    }
    if (i >= AText.size())
      break;
    const int high = HexValue(AText[i]);
    // The character after "%" is consumed as well, even if it is another "%": "%%41" therefore
    // comes out unchanged instead of as "%A".
    if (high < 0) {
      bytes.push_back('%');
      bytes.push_back(static_cast<uint8_t>(AText[i++]));
      continue;
    }
    if (i + 1 >= AText.size())
      break;
    const int low = HexValue(AText[i + 1]);
    if (low < 0) {
      bytes.push_back('%');
      bytes.push_back(static_cast<uint8_t>(AText[i]));
      bytes.push_back(static_cast<uint8_t>(AText[i + 1]));
    } else {
      // For "%41" the digits are 4 and 1, giving 4 * 16 + 1 = 65, the letter A.
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    i += 2;
  }
  return bytes;
}

std::string TvoPercentEncoder::EncodeBytes(const TBytes& ABytes) const
{
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(ABytes.size());
  for (size_t i = 0; i < ABytes.size(); ++i) {
    const uint8_t b = ABytes[i];
    // Only a complete escape is copied through: "%20" stays, while the "%" of "100%" has no two
    // digits behind it and goes on to NeedsEncoding.
    if (FKeepEscapes && b == '%' && i + 2 < ABytes.size() && HexValue(static_cast<char>(ABytes[i + 1])) >= 0 &&
        HexValue(static_cast<char>(ABytes[i + 2])) >= 0) {
      text.append(ABytes.begin() + static_cast<std::ptrdiff_t>(i), ABytes.begin() + static_cast<std::ptrdiff_t>(i) + 3);
      i += 2;
    } else if (NeedsEncoding(b)) {
      text += '%';
      text += HexDigits[b >> 4];
      text += HexDigits[b & 15];
    } else {
      text += static_cast<char>(EncodeChar(b));
    }
  }
  return text;
}

std::string TvoPercentEncoder::Encode(std::string_view AText, std::string_view ACharSet) const
{
  const TBytes bytes = TvoTranslator::GetBytes(AText, ACharSet);
  return bytes.empty() ? std::string() : EncodeBytes(bytes);
}

std::string TvoPercentEncoder::Decode(std::string_view AText, std::string_view ACharSet) const
{
  const TBytes bytes = DecodeToBytes(AText);
  return bytes.empty() ? std::string() : TvoTranslator::GetString(bytes, ACharSet);
}

TvoUrlEncoder::TvoUrlEncoder()
{
  // A non-empty list also switches on the escaping of control and non-ASCII bytes. With "%" in it,
  // a stray "%" becomes "%25", while KeepEscapes spares complete escapes.
  SetSpecialChars(" <>\"#%{}|\\^~[]`");
  SetKeepEscapes(true);
}

std::string TvoUrlEncoder::Encode(std::string_view AText, std::string_view ACharSet) const
{
  std::string result = TvoPercentEncoder::Encode(AText, ACharSet);
  // An empty result for a non-empty text means the conversion gave no bytes. The fallback escapes
  // nothing but spaces.
  if (!AText.empty() && result.empty()) {
    for (const char c : Trim(AText))
      result += c == ' ' ? std::string("%20") : std::string(1, c);
  }
  return result;
}

std::string TvoUrlEncoder::UrlEncode(std::string_view AText, std::string_view ACharSet)
{
  return TvoUrlEncoder().Encode(AText, ACharSet);
}

} // namespace vo
