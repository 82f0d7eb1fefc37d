/*
 * Checks the text TCliProgressBar produces and how often it redraws. The bar takes its time from a
 * callback, so the tests move a fake clock by hand and get exact rates and durations without
 * sleeping. Output goes to a temporary file or nowhere, and Line() gives the current text.
 */
#include "cli/voCliProgress.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vo::cli {
namespace {

using namespace std::chrono_literals;

TEST(CliProgress, FormatsBytesAndDurations)
{
  EXPECT_EQ(TCliProgressBar::FormatBytes(0), "0 B");
  EXPECT_EQ(TCliProgressBar::FormatBytes(1023), "1023 B");
  EXPECT_EQ(TCliProgressBar::FormatBytes(1536), "1.5 KiB");
  // Shifted as int64_t because the value does not fit in 32 bits.
  EXPECT_EQ(TCliProgressBar::FormatBytes(int64_t{5} << 30), "5.0 GiB");
  EXPECT_EQ(TCliProgressBar::FormatBytes(int64_t{3} << 40), "3.0 TiB");
  EXPECT_EQ(TCliProgressBar::FormatDuration(0), "0:00");
  EXPECT_EQ(TCliProgressBar::FormatDuration(65), "1:05");
  EXPECT_EQ(TCliProgressBar::FormatDuration(3723), "1:02:03");
  EXPECT_EQ(TCliProgressBar::FormatDuration(-1), "--:--");
}

struct TFakeClock {
  std::chrono::steady_clock::time_point Now{};
};

TEST(CliProgress, ShowsPercentRateAndTimeLeftAboveFourGiB)
{
  TFakeClock clock;
  std::FILE* sink = std::tmpfile();
  // The callback holds the clock by reference, so each change to Now is seen by the next Update.
  TCliProgressBar bar(sink, true, 100, [&clock] { return clock.Now; });
  const int64_t total = int64_t{6} << 30;
  bar.Start("huge.iso", 0, total);
  clock.Now += 10s;
  // Half of 6 GiB in 10 s is 3072 MiB / 10 = 307.2 MiB/s, and the other half needs 10 s more.
  bar.Update(total / 2);
  const std::string line = bar.Line();
  EXPECT_NE(line.find(" 50% "), std::string::npos) << line;
  EXPECT_NE(line.find("3.0 GiB / 6.0 GiB"), std::string::npos) << line;
  EXPECT_NE(line.find("307.2 MiB/s"), std::string::npos) << line;
  EXPECT_NE(line.find("0:10 left"), std::string::npos) << line;
  EXPECT_LE(line.size(), 99u);
  std::fclose(sink);
}

TEST(CliProgress, RedrawsAtMostTenTimesASecond)
{
  TFakeClock clock;
  std::FILE* sink = std::tmpfile();
  TCliProgressBar bar(sink, true, 80, [&clock] { return clock.Now; });
  bar.Start("f", 0, 1000);
  // 100 updates 10 ms apart span one second, so about ten may draw; the bounds leave one either
  // way.
  for (int i = 1; i <= 100; ++i) {
    clock.Now += 10ms;
    bar.Update(i * 10);
  }
  // A stream that was just written must be flushed or repositioned before it is read.
  std::fflush(sink);
  std::rewind(sink);
  int redraws = 0;
  for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink))
    redraws += c == '\r';
  EXPECT_GE(redraws, 9);
  EXPECT_LE(redraws, 11);
  std::fclose(sink);
}

TEST(CliProgress, UnknownSizeShowsBytesAndTimeSoFar)
{
  TFakeClock clock;
  TCliProgressBar bar(nullptr, false, 80, [&clock] { return clock.Now; });
  // A total of 0 stands for an unknown size, so no percentage can be shown.
  bar.Start("stream", 0, 0);
  clock.Now += 2s;
  bar.Update(2048);
  const std::string line = bar.Line();
  EXPECT_EQ(line.find('%'), std::string::npos) << line;
  EXPECT_NE(line.find("2.0 KiB"), std::string::npos) << line;
  EXPECT_NE(line.find("0:02"), std::string::npos) << line;
}

} // namespace
} // namespace vo::cli
