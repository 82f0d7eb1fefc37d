// One line of a Windows-style listing through the MS-DOS parser.
#include "voFtpLineFuzz_p.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  vo::fuzz::FuzzLine(vo::TvoMsDosFileInfoParser(), vo::fuzz::AsLine(AData, ASize));
  return 0;
}
