// A whole LIST reply: split into lines and parsed through the registry, as a directory
// listing is.
#include "voFtpLineFuzz_p.h"
#include "platform/voStringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  vo::TStringList lines;
  lines.SetText(vo::fuzz::AsLine(AData, ASize));
  int32_t reported = 0;
  vo::ParseDirectoryLines(lines, [&](const vo::TvoFtpFileInfo&, const std::string&) { ++reported; });
  if (reported != lines.Count())
    std::abort();
  return 0;
}
