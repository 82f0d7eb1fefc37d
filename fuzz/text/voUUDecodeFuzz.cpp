// UU decoding of arbitrary text, and the round trip of arbitrary bytes.
#include "voDecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  return FuzzDecoder(vo::TvoEncodeMethod::cmUUEncode, AData, ASize);
}
