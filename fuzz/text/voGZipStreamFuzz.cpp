// The gzip stream on arbitrary bodies, written whole and in small pieces: both must give the
// same bytes and the same outcome.
#include "platform/voStream.h"
#include "text/voZLibBase.h"
#include "text/voZLibStreams.h"
#include "voPiecewiseWrite.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct TOutcome {
  vo::TBytes Output;
  int32_t Error = 0;
  bool Complete = false;
};

TOutcome Run(const uint8_t* AData, size_t ASize, size_t APiece)
{
  TOutcome outcome;
  vo::TMemoryStream destination;
  vo::TvoGZipInflateStream gzip(destination);
  try {
    WriteInPieces(gzip, AData, ASize, APiece);
  } catch (const vo::EvoZLibError& e) {
    outcome.Error = e.ErrorCode();
  }
  outcome.Complete = gzip.MemberComplete();
  outcome.Output = destination.Bytes();
  return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize < 1)
    return 0;
  const TOutcome whole = Run(AData + 1, ASize - 1, ASize);
  const TOutcome pieces = Run(AData + 1, ASize - 1, 1 + AData[0] % 13);
  if (whole.Error != pieces.Error || whole.Complete != pieces.Complete)
    std::abort();
  if (whole.Error == 0 && whole.Output != pieces.Output)
    std::abort();
  return 0;
}
