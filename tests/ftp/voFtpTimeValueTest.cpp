/*
 * Checks the conversion between FTP time values such as 20240115103000.123 and TDateTime in UTC,
 * and the step from UTC to local time. Expected moments are built by At, so the parser and the
 * formatter are each tested against EncodeDate and EncodeTime and then against each other in a
 * round trip. The local time test changes the TZ variable of the whole process and puts it back
 * before it ends.
 */
#include "ftp/voFtpTimeValue.h"

#include "platform/voDateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace vo {
namespace {

TDateTime At(int32_t AYear, int32_t AMonth, int32_t ADay, int32_t AHour, int32_t AMinute, int32_t ASecond,
             int32_t AMs = 0)
{
  return EncodeDate(AYear, AMonth, ADay) + EncodeTime(AHour, AMinute, ASecond, AMs);
}

TEST(ParseFtpTimeValue, ReadsUtcTimesWithOptionalFractions)
{
  struct TCase {
    const char* Text;
    TDateTime Utc;
  };
  const TCase cases[] = {
    {"20240115103000", At(2024, 1, 15, 10, 30, 0)},
    {"19700101000000", At(1970, 1, 1, 0, 0, 0)},
    {"20240229235959", At(2024, 2, 29, 23, 59, 59)},
    {"20240115103000.5", At(2024, 1, 15, 10, 30, 0, 500)},
    {"20240115103000.25", At(2024, 1, 15, 10, 30, 0, 250)},
    {"20240115103000.123", At(2024, 1, 15, 10, 30, 0, 123)},
    // Digits beyond the millisecond are dropped, not rounded into the next second.
    {"20240115103059.9999999", At(2024, 1, 15, 10, 30, 59, 999)},
  };
  for (const TCase& c : cases) {
    // -1 marks the output as untouched, so a parser that returns true without writing a value
    // fails the comparison below.
    TDateTime utc = -1;
    ASSERT_TRUE(ParseFtpTimeValue(c.Text, utc)) << c.Text;
    // TDateTime counts days, so 1e-9 is about 0.09 ms: floating-point noise passes, a result one
    // millisecond off does not.
    EXPECT_NEAR(utc, c.Utc, 1e-9) << c.Text;
  }
}

TEST(ParseFtpTimeValue, RefusesWhatIsNoTimeValue)
{
  for (const char* text :
       {"", "2024", "2024011510300", "202401151030000", "20240115 103000", "2024-01-15T10:30", "20240115103000.",
        "20240115103000.x", "20240115103000,5", "20240115103000.5Z", "20241315103000", "20240230103000",
        "20240115243000", "20240115106000", "00000115103000", "2024011510300a", " 20240115103000", "-2024011510300"}) {
    TDateTime utc = -1;
    EXPECT_FALSE(ParseFtpTimeValue(text, utc)) << text;
    // A refused text must leave the caller's value as it was.
    EXPECT_EQ(utc, -1) << text;
  }
}

TEST(FormatFtpTimeValue, WritesWholeSecondsAndMillisecondsWhenThereAreAny)
{
  EXPECT_EQ(FormatFtpTimeValue(At(2024, 1, 15, 10, 30, 0)), "20240115103000");
  EXPECT_EQ(FormatFtpTimeValue(At(1999, 12, 31, 23, 59, 59)), "19991231235959");
  EXPECT_EQ(FormatFtpTimeValue(At(2024, 1, 15, 10, 30, 0, 7)), "20240115103000.007");
  EXPECT_EQ(FormatFtpTimeValue(At(2024, 1, 15, 10, 30, 0, 7), false), "20240115103000");
  // A value a hair below a whole second is that second, not one before it.
  EXPECT_EQ(FormatFtpTimeValue(At(2024, 1, 15, 10, 30, 0) - 1e-12), "20240115103000");
  for (const char* text : {"20240115103000", "20240229000001.001", "21000101120000.999"}) {
    TDateTime utc = 0;
    ASSERT_TRUE(ParseFtpTimeValue(text, utc));
    EXPECT_EQ(FormatFtpTimeValue(utc), text);
  }
}

TEST(UtcToLocalDateTime, FollowsTheLocalZone)
{
  const char* saved = std::getenv("TZ");
  // The text is copied because setenv may invalidate what getenv returned; from here on saved only
  // tells whether TZ was set at all.
  const std::string previous = saved ? saved : "";
  // POSIX counts offsets westward, so UTC-2 is two hours ahead of UTC: 23:30 on the 15th becomes
  // 01:30 on the 16th.
  setenv("TZ", "UTC-2", 1);
  tzset();
  TDateTime local = 0;
  EXPECT_TRUE(UtcToLocalDateTime(At(2024, 1, 15, 23, 30, 0, 250), local));
  EXPECT_NEAR(local, At(2024, 1, 16, 1, 30, 0, 250), 1e-9);
  if (saved)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

} // namespace
} // namespace vo
