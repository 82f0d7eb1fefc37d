// One listing line through the parsers of the formats beyond MS-DOS, Unix and AS/400 and
// through the registry, on a fixed day for the parsers that date a time of day, so that a
// crash reproduces on any date. A line one of those parsers recognizes gives a named entry.
#include "ftp/voFtpEplfFileInfo.h"
#include "ftp/voFtpMvsFileInfo.h"
#include "ftp/voFtpNetWareFileInfo.h"
#include "ftp/voFtpOs2FileInfo.h"
#include "ftp/voFtpUnixVariantFileInfo.h"
#include "ftp/voFtpVmsFileInfo.h"
#include "platform/voDateTime.h"
#include "voFtpLineFuzz_p.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  static const auto today = [] { return vo::EncodeDate(2024, 6, 15); };
  static const vo::TvoEplfFileInfoParser eplf;
  static const vo::TvoVmsFileInfoParser vms;
  static const vo::TvoMvsFileInfoParser mvs;
  static const vo::TvoNetWareFileInfoParser netWare(today);
  static const vo::TvoOs2FileInfoParser os2;
  static const vo::TvoUnixVariantFileInfoParser unixVariant(today);
  const vo::TvoFtpFileInfoParser* const parsers[] = {&eplf, &vms, &mvs, &netWare, &os2, &unixVariant};

  const std::string_view line = vo::fuzz::AsLine(AData, ASize);
  for (const vo::TvoFtpFileInfoParser* parser : parsers) {
    const vo::TvoFtpFileInfo entry = vo::fuzz::FuzzLine(*parser, line);
    if (parser->Recognizes(line) && entry.Name.empty())
      std::abort();
    parser->StartsTwoLineEntry(line);
  }
  vo::TvoFtpFileInfo entry;
  entry.Parse(line);
  return 0;
}
