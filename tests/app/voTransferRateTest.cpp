// Speed and time left of a transfer, in words.
#include "app/voTransferRate.h"
#include "voScriptedDialogs.h"

#include <gtest/gtest.h>

namespace vo::test {
namespace {

constexpr int64_t kMiB = 1 << 20;

TEST(TransferRate, FollowsTheLastSecondsAndSaysWhatItCanTell)
{
  TvoTransferRate rate;
  rate.Start();
  rate.Note(0, 1000);
  EXPECT_EQ(ProgressInWords(0, 16 * kMiB, rate), QStringLiteral("0 bytes of 16.0 MiB")) << "no speed yet";
  rate.Note(kMiB, 1200);
  EXPECT_EQ(rate.BytesPerSecond(), 0) << "too short a time to tell";
  // 1 MiB a second for 4 s: 12 MiB left take 12 s.
  for (int64_t s = 1; s <= 4; ++s)
    rate.Note(s * kMiB, 1000 + s * 1000);
  EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), static_cast<double>(kMiB));
  EXPECT_EQ(ProgressInWords(4 * kMiB, 16 * kMiB, rate), QStringLiteral("4.0 MiB of 16.0 MiB, 1.0 MiB/s, 12 s left"));
  // It slows to a quarter: after a whole window at that pace the speed is that pace alone.
  int64_t position = 4 * kMiB;
  for (int64_t s = 5; s <= 12; ++s)
    rate.Note(position += kMiB / 4, 1000 + s * 1000);
  EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), static_cast<double>(kMiB) / 4);
  EXPECT_EQ(rate.SecondsLeft(16 * kMiB), 40);
  // An unknown total has no time left; a position behind the last one starts anew.
  EXPECT_EQ(ProgressInWords(position, -1, rate), QStringLiteral("6.0 MiB, 256.0 KiB/s"));
  rate.Note(0, 20000);
  EXPECT_EQ(rate.BytesPerSecond(), 0);
}

TEST(TransferRate, DurationsReadAsPeopleSayThem)
{
  const struct {
    int64_t Seconds;
    const char* Words;
  } cases[] = {{0, "0 s"},         {59, "59 s"},        {60, "1 min 0 s"},
               {185, "3 min 5 s"}, {3600, "1 h 0 min"}, {7530, "2 h 5 min"}};
  for (const auto& c : cases)
    EXPECT_EQ(DurationInWords(c.Seconds), QLatin1String(c.Words)) << c.Seconds;
}

} // namespace
} // namespace vo::test
