// One line of a Unix long listing through the Unix parser, on a fixed day so that a
// crash reproduces on any date.
#include "platform/voDateTime.h"
#include "voFtpLineFuzz_p.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  static const vo::TvoUnixFileInfoParser parser([] { return vo::EncodeDate(2024, 6, 15); });
  const std::string_view line = vo::fuzz::AsLine(AData, ASize);
  const vo::TvoFtpFileInfo entry = vo::fuzz::FuzzLine(parser, line);
  // Recognizing means a name and a date were found.
  if (parser.Recognizes(line) && (entry.Name.empty() || entry.ModifiedAt <= 0))
    std::abort();
  return 0;
}
