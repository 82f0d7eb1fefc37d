#include "tls/voCryptUtils.h"

#include "platform/voFormat.h"
#include "tls/voCryptAPI.h"

namespace vo {

void RaiseCryptError(std::string_view AFunctionName)
{
  const uint32_t code = TakeCryptoLibraryError();
  std::string text = CryptoLibraryErrorText(code);
  if (text.empty())
    text = Format("%s error - %d", std::string(AFunctionName), static_cast<int32_t>(code));
  throw EvoCryptError(text, static_cast<int32_t>(code));
}

std::string HexOfBytes(const uint8_t* ABytes, size_t ACount, bool ALowerCase)
{
  const char* digits = ALowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  text.reserve(ACount * 2);
  for (size_t i = 0; i < ACount; ++i) {
    text += digits[ABytes[i] >> 4];
    text += digits[ABytes[i] & 0x0F];
  }
  return text;
}

} // namespace vo
