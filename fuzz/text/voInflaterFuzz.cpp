// The inflater on arbitrary input, raw or zlib-wrapped (first byte), decoded once whole and
// once in pieces with a small output buffer: both runs must agree byte for byte and on the
// error, wherever the pieces are cut.
#include "text/voInflate.h"
#include "text/voZLibBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Output past which an input counts as a bomb: far beyond the 32 KiB window, so every
// way back into it is reached, yet small enough that the run with one-byte output steps
// stays short.
constexpr size_t kMaxOutput = size_t{1} << 20;

struct TOutcome {
  std::vector<uint8_t> Output;
  int32_t Error = 0;
  bool Finished = false;
};

TOutcome Run(const uint8_t* AData, size_t ASize, bool ARaw, size_t APiece, int32_t AOutputStep)
{
  TOutcome outcome;
  vo::TvoInflater inflater(ARaw);
  std::vector<uint8_t> buffer(static_cast<size_t>(AOutputStep));
  try {
    for (size_t at = 0; at < ASize && !inflater.Finished() && !inflater.NeedsDictionary();) {
      const size_t n = ASize - at < APiece ? ASize - at : APiece;
      inflater.SetInput(AData, static_cast<int64_t>(at), static_cast<int64_t>(n));
      at += n;
      for (int32_t got = AOutputStep; got == AOutputStep;) {
        got = inflater.Inflate(buffer.data(), 0, AOutputStep);
        outcome.Output.insert(outcome.Output.end(), buffer.begin(), buffer.begin() + got);
        if (outcome.Output.size() > kMaxOutput)
          return outcome; // a bomb; both runs stop at the same point
      }
      if (!inflater.Finished() && !inflater.NeedsDictionary() && !inflater.NeedsInput())
        std::abort(); // the decoder stopped with input left
    }
  } catch (const vo::EvoZLibError& e) {
    outcome.Error = e.ErrorCode();
  }
  outcome.Finished = inflater.Finished();
  return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize < 2)
    return 0;
  const bool raw = (AData[0] & 1) != 0;
  const size_t piece = 1 + AData[1] % 17;
  const TOutcome whole = Run(AData + 2, ASize - 2, raw, ASize, 1 << 16);
  const TOutcome pieces = Run(AData + 2, ASize - 2, raw, piece, 1 + AData[0] % 300);
  if (whole.Output.size() > kMaxOutput || pieces.Output.size() > kMaxOutput)
    return 0;
  if (whole.Error != pieces.Error || whole.Finished != pieces.Finished)
    std::abort();
  // An error may surface a little later when the data arrives in pieces, so only the bytes
  // both runs produced must agree.
  const size_t common = whole.Output.size() < pieces.Output.size() ? whole.Output.size() : pieces.Output.size();
  if (common > 0 && std::memcmp(whole.Output.data(), pieces.Output.data(), common) != 0)
    std::abort();
  if (whole.Error == 0 && whole.Output != pieces.Output)
    std::abort();
  return 0;
}
