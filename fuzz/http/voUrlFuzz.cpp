// Feeds arbitrary bytes to the URL parser and the percent coders. Besides not crashing,
// escaping with "%" among the special characters must decode back to the same bytes.
#include "http/voPercentEncoder.h"
#include "http/voUriUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  using namespace vo;
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  for (const char* charSet : {"", "utf-8", "koi8-r"}) {
    TvoUrlParser url(charSet);
    url.ParseUrl(text);
    url.GetRequestUri();
    TvoUrlEncoder encoder;
    encoder.Decode(text, charSet);
  }

  TvoPercentEncoder encoder;
  encoder.SetSpecialChars("% ");
  const TBytes bytes(AData, AData + ASize);
  if (encoder.DecodeToBytes(encoder.EncodeBytes(bytes)) != bytes)
    std::abort();
  return 0;
}
