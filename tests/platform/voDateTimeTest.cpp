/*
 * Pins date encoding, text formatting, error number translation and tick arithmetic to fixed
 * values. A TDateTime counts whole days and keeps the time as a fraction of a day, so a date and a
 * time are encoded apart and added. Socket and resolver failures are mapped to WinSock numbers,
 * which FormatSystemMessage then turns into text.
 */
#include "platform/voDateTime.h"

#include "platform/voException.h"
#include "platform/voFormat.h"
#include "platform/voSystemError.h"
#include "platform/voTickCount.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netdb.h>

namespace vo {
namespace {

TEST(DateTime, EncodesDaysSince1899)
{
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  TDateTime value = 0;
  // The Try forms answer false for an impossible date or time, where the plain forms throw.
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, value));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, value));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, value));
  EXPECT_THROW(EncodeDate(2024, 13, 1), EDateTimeError);
  EXPECT_THROW(EncodeTime(1, 60, 0, 0), EDateTimeError);
}

TEST(DateTime, DecodesWhatItEncodes)
{
  const TDateTime value = EncodeDate(2024, 1, 15) + EncodeTime(15, 45, 30, 250);
  int32_t y, m, d, h, n, s, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, s, ms);
  EXPECT_EQ(std::vector<int32_t>({y, m, d, h, n, s, ms}), std::vector<int32_t>({2024, 1, 15, 15, 45, 30, 250}));
}

TEST(DateTime, FormatsThePatternsInUse)
{
  const TDateTime value = EncodeDate(2024, 3, 5) + EncodeTime(15, 7, 9, 0);
  EXPECT_EQ(FormatDateTime(" dd", value), " 05");
  EXPECT_EQ(FormatDateTime(" hh:nn", value), " 15:07");
  EXPECT_EQ(FormatDateTime(" yyyy", value), " 2024");
  // The AM/PM marker switches hh to the twelve-hour clock, so 15 becomes 03. After an hour, mm
  // means minutes; here it leads and means the month.
  EXPECT_EQ(FormatDateTime("mm-dd-yy  hh:nnAM/PM", value), "03-05-24  03:07PM");
  EXPECT_EQ(FormatDateTime("mmm d, h:mm:ss", value), "Mar 5, 15:07:09");
  EXPECT_EQ(FormatDateTime("\"at\" hh", value), "at 15");
}

TEST(Format, PrintfStyle)
{
  EXPECT_EQ(Format("=%2.2X", 10), "=0A");
  EXPECT_EQ(Format("%3s|%8d|%-4s|", "ab", 42, "x"), " ab|      42|x   |");
}

TEST(SystemError, KeepsWinSockNumbersAndTheSystemsText)
{
  EXPECT_EQ(ErrorCodeFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(ErrorCodeFromErrno(EAGAIN), 10035);
  EXPECT_EQ(ErrorCodeFromErrno(EPIPE), 10053);
  // A number without a WinSock counterpart passes through unchanged.
  EXPECT_EQ(ErrorCodeFromErrno(ENOENT), ENOENT);
  EXPECT_EQ(ErrorCodeFromResolver(EAI_NONAME), 11001);
  // EAI_SYSTEM says the real cause is in errno, so the second argument decides the result.
  EXPECT_EQ(ErrorCodeFromResolver(EAI_SYSTEM, ETIMEDOUT), 10060);
  EXPECT_EQ(FormatSystemMessage(10061), "Connection refused");
  EXPECT_EQ(FormatSystemMessage(10053), "Software caused connection abort");
  EXPECT_EQ(FormatSystemMessage(ENOENT), "No such file or directory");
  EXPECT_FALSE(FormatSystemMessage(11001).empty());
}

TEST(TickCount, DifferencesWorkAcrossTheWrap)
{
  const uint32_t before = 0xFFFFFFF0u;
  const uint32_t after = 0x10u;
  // Unsigned subtraction wraps modulo 2^32: 16 ticks up to the wrap and 16 after it give 0x20.
  EXPECT_EQ(after - before, 0x20u);
  const uint32_t start = GetTickCount();
  EXPECT_LT(TicksSince(start), 1000u);
}

} // namespace
} // namespace vo
