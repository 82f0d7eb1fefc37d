#include "net/voBandwidthPacer.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

using namespace std::chrono_literals;
using TClock = TvoBandwidthPacer::TClock;

// A caller that sleeps exactly each pause it is given, plus AWork per call.
std::chrono::milliseconds PacedTime(TvoBandwidthPacer& APacer, int64_t ATotal, int32_t AChunk, int32_t ABitsPerSec,
                                    TClock::duration AWork)
{
  const TClock::time_point start{};
  TClock::time_point now = start;
  for (int64_t sent = 0; sent < ATotal; sent += AChunk) {
    now += AWork;
    now += std::chrono::milliseconds(APacer.PauseAfter(AChunk, ABitsPerSec, now));
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
}

TEST(BandwidthPacer, AnyRateHoldsOverAWholeTransfer)
{
  struct TCase {
    const char* Name;
    int32_t Chunk;
    int32_t BitsPerSec;
    TClock::duration Work;
    std::chrono::milliseconds Expected;
  };
  // 10 MiB each: a part of a millisecond per chunk must add up, and the work between the
  // pauses is paid from them.
  const TCase cases[] = {
    {"8 MiB/s, less than 1 ms per chunk", 8192, 8 * 8 * 1024 * 1024, 0us, 1250ms},
    {"4 MiB/s, 1.95 ms per chunk", 8192, 4 * 8 * 1024 * 1024, 0us, 2500ms},
    {"200 MiB/s, with work", 8192, 200 * 8 * 1024 * 1024, 20us, 50ms},
    {"1 KiB/s, large chunks", 65536, 8 * 1024, 1ms, 10240000ms},
  };
  for (const TCase& c : cases) {
    TvoBandwidthPacer pacer;
    const std::chrono::milliseconds took = PacedTime(pacer, 10 * 1024 * 1024, c.Chunk, c.BitsPerSec, c.Work);
    EXPECT_NEAR(static_cast<double>(took.count()), static_cast<double>(c.Expected.count()),
                static_cast<double>(c.Expected.count()) * 0.01 + 1)
      << c.Name;
  }
}

TEST(BandwidthPacer, TheFirstCallPaysInFullAndASlowPeerIsNotPausedOrMadeUpFor)
{
  TvoBandwidthPacer pacer;
  TClock::time_point now{};
  // 1000 bytes at 8000 bit/s: one second each.
  EXPECT_EQ(pacer.PauseAfter(1000, 8000, now), 1000u);
  now += 1000ms;
  EXPECT_EQ(pacer.PauseAfter(1000, 8000, now), 1000u);
  // The peer kept the next call waiting 10 s: no pause, and only kCatchUp of credit after it.
  now += 11000ms;
  EXPECT_EQ(pacer.PauseAfter(1000, 8000, now), 1000u - TvoBandwidthPacer::kCatchUp.count());
  // A new transfer starts a new schedule.
  pacer.Reset();
  EXPECT_EQ(pacer.PauseAfter(500, 8000, now), 500u);
}

} // namespace
} // namespace vo
