#pragma once

// Shared body of the decoder fuzz targets: decoding arbitrary text under both error
// settings must not crash; then the input taken as plain bytes must survive an
// encode/decode round trip.
#include "platform/voStream.h"
#include "text/voEncoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline int FuzzDecoder(vo::TvoEncodeMethod AMethod, const uint8_t* AData, size_t ASize)
{
  vo::TvoEncoder encoder;
  encoder.SetEncodeMethod(AMethod);
  encoder.SetBatchSize(ASize > 0 ? 1 + AData[0] % 64 : 1);
  vo::TMemoryStream source;
  source.WriteBuffer(AData, static_cast<int64_t>(ASize));
  for (const auto processing : {vo::TvoEncodeErrorProcessing::epStop, vo::TvoEncodeErrorProcessing::epContinue}) {
    encoder.SetErrorProcessing(processing);
    source.SetPosition(0);
    vo::TMemoryStream decoded;
    try {
      encoder.Decode(source, decoded);
    } catch (const vo::EvoEncoderError&) {
    }
  }
  encoder.SetCharsPerLine(ASize > 1 ? AData[1] : 76);
  source.SetPosition(0);
  vo::TMemoryStream encoded;
  encoder.Encode(source, encoded);
  encoded.SetPosition(0);
  vo::TMemoryStream decoded;
  encoder.Decode(encoded, decoded);
  if (decoded.Bytes() != source.Bytes())
    std::abort();
  return 0;
}
