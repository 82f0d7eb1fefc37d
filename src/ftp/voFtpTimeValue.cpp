/*
 * Converts between FTP time texts and TDateTime, and from UTC to local time. Parsing checks the
 * characters before any arithmetic and sets its result last. The other two conversions first round
 * to whole milliseconds and then split with integers, so that a rounding carry reaches the
 * seconds, the hours and the date alike.
 */
#include "ftp/voFtpTimeValue.h"

#include "platform/voDateTime.h"
#include "platform/voFormat.h"

#include <cmath>
#include <cstdint>

namespace vo {

namespace {

constexpr size_t kDigits = 14;
constexpr int64_t kMsPerDay = 86400000;
// Days from the TDateTime origin (30 December 1899) to the Unix epoch.
constexpr int64_t kUnixEpochDays = 25569;

bool AllDigits(std::string_view AText) noexcept
{
  for (char c : AText)
    if (c < '0' || c > '9')
      return false;
  return !AText.empty();
}

// AText must be digits only and short enough for int32_t: the caller has checked it with AllDigits
// and passes at most four.
int32_t Number(std::string_view AText) noexcept
{
  int32_t value = 0;
  for (char c : AText)
    value = value * 10 + (c - '0');
  return value;
}

// The fraction's digits as milliseconds: ".5" is 500, ".1234" 123.
int32_t Milliseconds(std::string_view ADigits) noexcept
{
  int32_t ms = 0;
  for (size_t i = 0; i < 3; ++i)
    ms = ms * 10 + (i < ADigits.size() ? ADigits[i] - '0' : 0);
  return ms;
}

// Whole milliseconds of a TDateTime, so that 12:00:00 is never 11:59:59.999.
int64_t TotalMilliseconds(TDateTime AValue) noexcept
{
  return std::llround(AValue * static_cast<double>(kMsPerDay));
}

// Rounds down, not toward zero, for a positive divisor, so that the remainder is never negative:
// -0.25 is -21600000 ms, which gives day -1 and 64800000 ms, 18:00 on 29 December 1899.
int64_t FloorDiv(int64_t AValue, int64_t ADivisor) noexcept
{
  const int64_t quotient = AValue / ADivisor;
  return AValue % ADivisor < 0 ? quotient - 1 : quotient;
}

} // namespace

bool ParseFtpTimeValue(std::string_view AText, TDateTime& AUtc) noexcept
{
  const std::string_view whole = AText.substr(0, kDigits);
  if (whole.size() != kDigits || !AllDigits(whole))
    return false;
  int32_t ms = 0;
  if (AText.size() > kDigits) {
    // The size check above keeps the start within the text, so substr cannot throw in this
    // noexcept function. A bare final point leaves an empty fraction, which AllDigits refuses.
    const std::string_view fraction = AText.substr(kDigits + 1);
    if (AText[kDigits] != '.' || !AllDigits(fraction))
      return false;
    ms = Milliseconds(fraction);
  }
  TDateTime date = 0;
  TDateTime time = 0;
  if (!TryEncodeDate(Number(whole.substr(0, 4)), Number(whole.substr(4, 2)), Number(whole.substr(6, 2)), date) ||
      !TryEncodeTime(Number(whole.substr(8, 2)), Number(whole.substr(10, 2)), Number(whole.substr(12, 2)), ms, time))
    return false;
  AUtc = date + time;
  return true;
}

std::string FormatFtpTimeValue(TDateTime AUtc, bool AWithMilliseconds)
{
  const int64_t total = TotalMilliseconds(AUtc);
  const int64_t days = FloorDiv(total, kMsPerDay);
  const int64_t ofDay = total - days * kMsPerDay;
  int32_t year, month, day;
  DecodeDate(static_cast<TDateTime>(days), year, month, day);
  const int64_t seconds = ofDay / 1000;
  const int64_t ms = ofDay % 1000;
  std::string text =
    Format("%04d%02d%02d%02d%02d%02d", year, month, day, seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (ms != 0 && AWithMilliseconds)
    text += Format(".%03d", ms);
  return text;
}

bool UtcToLocalDateTime(TDateTime AUtc, TDateTime& ALocal) noexcept
{
  const int64_t total = TotalMilliseconds(AUtc);
  const int64_t seconds = FloorDiv(total, 1000);
  TDateTime local = 0;
  // The conversion takes whole seconds, and the remaining 0 to 999 ms are added back below: 1
  // January 1970 00:00:00.250 passes 0 and adds 250 ms.
  if (!UnixToLocalDateTime(static_cast<std::time_t>(seconds - kUnixEpochDays * 86400), local))
    return false;
  ALocal = local + static_cast<double>(total - seconds * 1000) / static_cast<double>(kMsPerDay);
  return true;
}

} // namespace vo
