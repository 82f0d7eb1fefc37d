// A whole LIST reply: split into lines and parsed through the registry, as a directory
// listing is. Every line is reported once, alone or joined with the next one (the two
// lines of a VMS entry), in order.
#include "ftp/voFtpFileInfo_p.h"
#include "ftp/voFtpParserRegistry.h"
#include "platform/voStringList.h"
#include "voFtpLineFuzz_p.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  vo::TStringList lines;
  lines.SetText(vo::fuzz::AsLine(AData, ASize));
  int32_t next = 0;
  vo::ParseDirectoryLines(lines, [&](const vo::TvoFtpFileInfo&, const std::string& ASource) {
    if (next < lines.Count() && ASource == lines[next]) {
      ++next;
      return;
    }
    if (next + 1 >= lines.Count())
      std::abort();
    std::string joined(vo::ftp_detail::TrimView(lines[next]));
    joined += ' ';
    joined += vo::ftp_detail::TrimView(lines[next + 1]);
    if (ASource != joined)
      std::abort();
    next += 2;
  });
  if (next != lines.Count())
    std::abort();
  return 0;
}
