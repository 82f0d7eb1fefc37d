#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// Date-time values: days since 30 December 1899 (local time), time of day as the fraction.

/// False (and AResult untouched) when the parts do not form a valid date / time.
bool TryEncodeDate(int32_t AYear, int32_t AMonth, int32_t ADay, TDateTime& AResult) noexcept;
bool TryEncodeTime(int32_t AHour, int32_t AMinute, int32_t ASecond, int32_t AMilliSecond, TDateTime& AResult) noexcept;
/// As the Try forms, raising EDateTimeError "Invalid argument to date encode" /
/// "Invalid argument to time encode".
TDateTime EncodeDate(int32_t AYear, int32_t AMonth, int32_t ADay);
TDateTime EncodeTime(int32_t AHour, int32_t AMinute, int32_t ASecond, int32_t AMilliSecond);

void DecodeDate(TDateTime AValue, int32_t& AYear, int32_t& AMonth, int32_t& ADay) noexcept;
void DecodeTime(TDateTime AValue, int32_t& AHour, int32_t& AMinute, int32_t& ASecond, int32_t& AMilliSecond) noexcept;
bool IsLeapYear(int32_t AYear) noexcept;
int32_t DaysInMonth(int32_t AYear, int32_t AMonth) noexcept;

/// The current local date and time / date.
TDateTime Now();
TDateTime Date();

/// A UTC time_t as local date-time; false when the conversion to local time fails.
bool UnixToLocalDateTime(std::time_t AUtc, TDateTime& AResult) noexcept;

/// Formats with the patterns yyyy, yy, m, mm, mmm, d, dd, h, hh, n, nn, s, ss, zzz, am/pm,
/// AM/PM, and text in double or single quotes; other characters are copied.
/// After h or hh, m and mm mean minutes.
std::string FormatDateTime(std::string_view AFormat, TDateTime AValue);

} // namespace VOFTP_EXPORT
