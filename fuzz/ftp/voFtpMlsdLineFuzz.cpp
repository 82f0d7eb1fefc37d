// One line of a machine listing (MLSD) through its parser: never raises, a parsed line
// keeps everything after its first space as the name, and a composed line parses back
// to the same name.
#include "voFtpLineFuzz_p.h"

#include "ftp/voFtpMlsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  static const vo::TvoMlsdFileInfoParser parser;
  const std::string_view line = vo::fuzz::AsLine(AData, ASize);
  vo::fuzz::FuzzLine(parser, line);
  vo::TvoFtpFileInfo entry;
  if (!vo::ParseMlsdLine(entry, line))
    return 0;
  if (entry.Name.empty() || entry.Name != line.substr(line.find(' ') + 1))
    std::abort();
  vo::TvoFtpFileInfo again;
  if (!vo::ParseMlsdLine(again, parser.ComposeLine(entry)) || again.Name != entry.Name ||
      again.IsFolder != entry.IsFolder || again.UnixMode != entry.UnixMode)
    std::abort();
  return 0;
}
