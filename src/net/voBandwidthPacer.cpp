/*
 * Turns byte counts into pauses by advancing one due time that carries over from call to call.
 */
#include "net/voBandwidthPacer.h"

#include <algorithm>

namespace vo {

uint32_t TvoBandwidthPacer::PauseAfter(int64_t AByteCount, int32_t ABitsPerSec, TClock::time_point ANow)
{
  const std::chrono::duration<double> cost(static_cast<double>(AByteCount) * 8 / ABitsPerSec);
  // At 65536 bit/s, 8192 bytes cost 1 s; a call 200 ms late pauses 950 ms.
  FDue = (FStarted ? std::max(FDue, ANow - kCatchUp) : ANow) + std::chrono::duration_cast<TClock::duration>(cost);
  FStarted = true;
  if (FDue <= ANow)
    return 0;
  const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(FDue - ANow).count();
  return static_cast<uint32_t>(std::min<int64_t>(pause, UINT32_MAX - 1));
}

} // namespace vo
