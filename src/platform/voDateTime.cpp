/*
 * Converts between calendar parts and a double that counts days from 30 December 1899, and formats
 * such values. Dates go through a day count based on 1970, shifted by a constant, while times
 * become whole milliseconds divided by the length of a day. Decoding takes the floor for the date
 * and the rest for the time, so the two halves agree for negative values as well: -0.25 is 18:00
 * on 29 December 1899. FormatDateTime decodes once and then walks the pattern from left to right.
 */
#include "platform/voDateTime.h"

#include "platform/voException.h"

#include <chrono>
#include <cmath>
#include <fmt/format.h>

namespace vo {

namespace {

constexpr int64_t kDaysFrom1899To1970 = 25569;
constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) noexcept
{
  // Years are counted from March, so that the leap day falls at the end. 1 January 1970 becomes
  // year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // The shift by 399 makes the division round down for negative years, which keeps yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence 1
// January, and the year goes up by one to 1970 because January belongs to the March year before.
void CivilFromDays(int64_t z, int32_t& AYear, int32_t& AMonth, int32_t& ADay) noexcept
{
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  ADay = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  AMonth = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  AYear = static_cast<int32_t>(yoe + era * 400 + (AMonth <= 2));
}

int64_t TimeOfDayMs(TDateTime AValue) noexcept
{
  const double frac = AValue - std::floor(AValue);
  const auto ms = static_cast<int64_t>(std::llround(frac * static_cast<double>(kMsPerDay)));
  // A value less than half a millisecond before midnight rounds up to 86400000, which would decode
  // as hour 24; the date is floored separately and takes no carry.
  return ms >= kMsPerDay ? kMsPerDay - 1 : ms;
}

TDateTime FromTm(const std::tm& ATm, int32_t AMilliSecond) noexcept
{
  TDateTime date = 0;
  TDateTime time = 0;
  TryEncodeDate(ATm.tm_year + 1900, ATm.tm_mon + 1, ATm.tm_mday, date);
  // A leap second arrives as 60, which TryEncodeTime refuses; without the cap the whole time would
  // stay 0.
  TryEncodeTime(ATm.tm_hour, ATm.tm_min, std::min(ATm.tm_sec, 59), AMilliSecond, time);
  return date + time;
}

} // namespace

bool IsLeapYear(int32_t AYear) noexcept
{
  return (AYear % 4 == 0) && (AYear % 100 != 0 || AYear % 400 == 0);
}

int32_t DaysInMonth(int32_t AYear, int32_t AMonth) noexcept
{
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (AMonth < 1 || AMonth > 12)
    return 0;
  return kDays[AMonth - 1] + ((AMonth == 2 && IsLeapYear(AYear)) ? 1 : 0);
}

bool TryEncodeDate(int32_t AYear, int32_t AMonth, int32_t ADay, TDateTime& AResult) noexcept
{
  if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1 || ADay > DaysInMonth(AYear, AMonth))
    return false;
  AResult = static_cast<double>(DaysFromCivil(AYear, AMonth, ADay) + kDaysFrom1899To1970);
  return true;
}

bool TryEncodeTime(int32_t AHour, int32_t AMinute, int32_t ASecond, int32_t AMilliSecond, TDateTime& AResult) noexcept
{
  if (AHour < 0 || AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59 || AMilliSecond < 0 ||
      AMilliSecond > 999)
    return false;
  const int64_t ms = ((AHour * 60LL + AMinute) * 60LL + ASecond) * 1000LL + AMilliSecond;
  // 18:00 is 64800000 ms, which gives 0.75.
  AResult = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  return true;
}

TDateTime EncodeDate(int32_t AYear, int32_t AMonth, int32_t ADay)
{
  TDateTime result = 0;
  if (!TryEncodeDate(AYear, AMonth, ADay, result))
    throw EDateTimeError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int32_t AHour, int32_t AMinute, int32_t ASecond, int32_t AMilliSecond)
{
  TDateTime result = 0;
  if (!TryEncodeTime(AHour, AMinute, ASecond, AMilliSecond, result))
    throw EDateTimeError("Invalid argument to time encode");
  return result;
}

void DecodeDate(TDateTime AValue, int32_t& AYear, int32_t& AMonth, int32_t& ADay) noexcept
{
  const auto days = static_cast<int64_t>(std::floor(AValue)) - kDaysFrom1899To1970;
  CivilFromDays(days, AYear, AMonth, ADay);
}

void DecodeTime(TDateTime AValue, int32_t& AHour, int32_t& AMinute, int32_t& ASecond, int32_t& AMilliSecond) noexcept
{
  int64_t ms = TimeOfDayMs(AValue);
  AMilliSecond = static_cast<int32_t>(ms % 1000);
  ms /= 1000;
  ASecond = static_cast<int32_t>(ms % 60);
  ms /= 60;
  AMinute = static_cast<int32_t>(ms % 60);
  AHour = static_cast<int32_t>(ms / 60);
}

bool UnixToLocalDateTime(std::time_t AUtc, TDateTime& AResult) noexcept
{
  std::tm local{};
  if (!localtime_r(&AUtc, &local))
    return false;
  AResult = FromTm(local, 0);
  return true;
}

TDateTime Now()
{
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return FromTm(local, static_cast<int32_t>(ms));
}

TDateTime Date()
{
  return std::floor(Now());
}

std::string FormatDateTime(std::string_view AFormat, TDateTime AValue)
{
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int32_t year, month, day, hour, minute, second, ms;
  DecodeDate(AValue, year, month, day);
  DecodeTime(AValue, hour, minute, second, ms);

  // Twelve-hour clock when the pattern has an am/pm part.
  const bool twelveHour =
    AFormat.find("am/pm") != std::string_view::npos || AFormat.find("AM/PM") != std::string_view::npos;
  // Hours 0 and 12 both show as 12, and 15 shows as 3.
  const int32_t shownHour = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;

  std::string out;
  bool afterHour = false;
  size_t i = 0;
  // Counts how often the letter repeats from i on, in either case; the length of the run picks the
  // form written.
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < AFormat.size() && (AFormat[i + n] | 0x20) == c)
      ++n;
    return n;
  };
  while (i < AFormat.size()) {
    const char c = AFormat[i];
    const char lower = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      const size_t end = AFormat.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? AFormat.size() : end;
      // An unclosed quote takes the rest of the pattern, and i then passes the end, which stops
      // the loop.
      out.append(AFormat.substr(i + 1, stop - i - 1));
      i = stop + 1;
      continue;
    }
    // Tested before the single letters, or its m's would be read as month or minute.
    if (AFormat.substr(i, 5) == "am/pm" || AFormat.substr(i, 5) == "AM/PM") {
      const bool upper = c == 'A';
      out += hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    size_t n = 0;
    switch (lower) {
    case 'y':
      n = run('y');
      out += n <= 2 ? fmt::format("{:02}", year % 100) : fmt::format("{:04}", year);
      break;
    case 'm':
      n = run('m');
      // The flag survives separators, so in hh:mm the mm is minutes; the first run of m clears it,
      // and a later mm is the month again.
      if (afterHour && n <= 2)
        out += n == 1 ? fmt::format("{}", minute) : fmt::format("{:02}", minute);
      else if (n >= 3)
        out += kMonths[month - 1];
      else
        out += n == 1 ? fmt::format("{}", month) : fmt::format("{:02}", month);
      afterHour = false;
      break;
    case 'd':
      n = run('d');
      out += n == 1 ? fmt::format("{}", day) : fmt::format("{:02}", day);
      break;
    case 'h':
      n = run('h');
      out += n == 1 ? fmt::format("{}", shownHour) : fmt::format("{:02}", shownHour);
      afterHour = true;
      break;
    case 'n':
      n = run('n');
      out += n == 1 ? fmt::format("{}", minute) : fmt::format("{:02}", minute);
      break;
    case 's':
      n = run('s');
      out += n == 1 ? fmt::format("{}", second) : fmt::format("{:02}", second);
      break;
    case 'z':
      n = run('z');
      // 7 ms is written 007 by zzz and 7 by a shorter run.
      out += n >= 3 ? fmt::format("{:03}", ms) : fmt::format("{}", ms);
      break;
    default:
      out += c;
      n = 1;
      break;
    }
    i += n;
  }
  return out;
}

} // namespace vo
