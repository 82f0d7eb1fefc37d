#pragma once

#include "platform/voExport.h"

#include <chrono>
#include <cstdint>

namespace vo VOFTP_EXPORT {

/// Keeps a stream's socket calls to a bandwidth limit by a schedule: each call's bytes are
/// due a moment after the previous call's, and the pause lasts until then. Counting from
/// the schedule, not per call, keeps any rate: the time the calls themselves take is
/// paid from it, and a part of a millisecond is carried to the next call instead of being
/// lost. A call that comes late (a slow peer) may catch up only kCatchUp, so a stall is
/// not followed by a burst. Used from one thread.
class TvoBandwidthPacer {
public:
  using TClock = std::chrono::steady_clock;

  /// How late a call may come and still be paid from the schedule.
  static constexpr std::chrono::milliseconds kCatchUp{50};

  /// The pause in ms that should follow a call that asked for AByteCount bytes under a
  /// limit of ABitsPerSec (> 0), made at ANow.
  uint32_t PauseAfter(int64_t AByteCount, int32_t ABitsPerSec, TClock::time_point ANow);
  /// Starts a new schedule with the next call (a new transfer).
  void Reset() noexcept { FStarted = false; }

private:
  bool FStarted = false;
  TClock::time_point FDue;
};

} // namespace VOFTP_EXPORT
