// One line of an AS/400 listing through the AS/400 parser.
#include "voFtpLineFuzz_p.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const vo::TvoFtpFileInfo entry = vo::fuzz::FuzzLine(vo::TvoAs400FileInfoParser(), vo::fuzz::AsLine(AData, ASize));
  if (entry.Name.size() > 10000)
    std::abort();
  return 0;
}
