// The chunked decoder on arbitrary bodies, written whole and in small pieces: both must pass
// on the same payload and agree on completion and on failure.
#include "platform/voStream.h"
#include "text/voStreams.h"
#include "voPiecewiseWrite.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct TOutcome {
  vo::TBytes Payload;
  bool Failed = false;
  bool Completed = false;
};

TOutcome Run(const uint8_t* AData, size_t ASize, size_t APiece)
{
  TOutcome outcome;
  vo::TMemoryStream destination;
  vo::TvoChunkedStream chunked(destination);
  try {
    WriteInPieces(chunked, AData, ASize, APiece);
  } catch (const vo::EvoStreamError&) {
    outcome.Failed = true;
  }
  outcome.Completed = chunked.Completed();
  outcome.Payload = destination.Bytes();
  return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize < 1)
    return 0;
  const TOutcome whole = Run(AData + 1, ASize - 1, ASize);
  const TOutcome pieces = Run(AData + 1, ASize - 1, 1 + AData[0] % 7);
  if (whole.Failed != pieces.Failed || whole.Completed != pieces.Completed || whole.Payload != pieces.Payload)
    std::abort();
  if (whole.Payload.size() > ASize)
    std::abort();
  return 0;
}
