/*
 * Converts between the library's day-based date-times and Unix seconds, and reads, sets and
 * compares local file times.
 */
#include "cli/voCliFileTime.h"

#include "platform/voDateTime.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>

namespace vo::cli {

std::optional<std::time_t> ToUnixTime(TDateTime AValue)
{
  if (AValue == 0)
    return std::nullopt;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeDate(AValue, year, month, day);
  DecodeTime(AValue, hour, minute, second, millisecond);
  // The tm fields count years from 1900 and months from 0, so January 2024 becomes 124 and 0.
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applied on that date.
  parts.tm_isdst = -1;
  const std::time_t result = std::mktime(&parts);
  if (result == static_cast<std::time_t>(-1))
    return std::nullopt;
  return result;
}

// TDateTime counts days from 30 December 1899; the Unix epoch is day 25569.
constexpr double kUnixEpochDay = 25569;

std::optional<std::time_t> UtcToUnixTime(TDateTime AValue)
{
  if (AValue == 0)
    return std::nullopt;
  // Rounding absorbs the error of a day fraction held in a double: 45306.4375 is 19737.4375 days
  // after the epoch, which gives 1705314600.
  return static_cast<std::time_t>(std::llround((AValue - kUnixEpochDay) * 86400));
}

TDateTime UnixToUtcDateTime(std::time_t AValue)
{
  return kUnixEpochDay + static_cast<double>(AValue) / 86400;
}

std::optional<std::time_t> LocalModificationTime(const std::string& APath)
{
  struct stat info {};
  if (stat(APath.c_str(), &info) != 0)
    return std::nullopt;
  return info.st_mtime;
}

bool SetLocalModificationTime(const std::string& APath, std::time_t ATime)
{
  const timespec times[2] = {{ATime, 0}, {ATime, 0}};
  return utimensat(AT_FDCWD, APath.c_str(), times, 0) == 0;
}

bool SameListingTime(std::time_t ALocal, std::time_t AListed)
{
  if (ALocal == AListed)
    return true;
  // A listed 10:30:00 matches a local 10:30:42 but not 10:31:00. A listed time with non-zero
  // seconds must match exactly.
  return AListed % 60 == 0 && ALocal > AListed && ALocal < AListed + 60;
}

} // namespace vo::cli
