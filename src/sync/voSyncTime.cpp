/*
 * Converts between TDateTime and Unix seconds and turns a server's listing entry into the state
 * that the sync policy compares.
 */
#include "sync/voSyncTime.h"

#include "ftp/voFtpFileInfo.h"
#include "platform/voDateTime.h"

#include <cmath>

namespace vo {
namespace {

// TDateTime counts days from 30 December 1899; the Unix epoch is day 25569.
constexpr double kUnixEpochDay = 25569;

bool LocalToUnix(TDateTime AValue, std::time_t& AResult)
{
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeDate(AValue, year, month, day);
  DecodeTime(AValue, hour, minute, second, millisecond);
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // -1 lets mktime work out whether daylight saving time applied on that date in the process's
  // time zone.
  parts.tm_isdst = -1;
  AResult = std::mktime(&parts);
  return AResult != static_cast<std::time_t>(-1);
}

} // namespace

std::time_t SyncUtcToUnix(TDateTime AValue)
{
  // Rounded, because a fraction of a day is seldom exact in a double and truncation could lose a
  // second. 25569.5 gives 43200, noon on the first day.
  return static_cast<std::time_t>(std::llround((AValue - kUnixEpochDay) * 86400));
}

TDateTime SyncUnixToUtc(std::time_t AValue)
{
  return kUnixEpochDay + static_cast<double>(AValue) / 86400;
}

TvoSyncFileState RemoteStateOf(const TvoFtpFileInfo& AInfo)
{
  TvoSyncFileState state;
  // The link test comes first, so an entry marked as both link and folder counts as a link.
  state.Kind = AInfo.IsSymlink  ? TvoSyncEntryKind::ekLink
               : AInfo.IsFolder ? TvoSyncEntryKind::ekFolder
                                : TvoSyncEntryKind::ekFile;
  state.Size = AInfo.ByteCount;
  // A value of 0 means no time. The UTC time is preferred; if neither can be used, Precision stays
  // tpNone and Time must not be relied on, as a failed conversion leaves -1 there.
  if (AInfo.ModifiedAtUtc != 0) {
    state.Time = SyncUtcToUnix(AInfo.ModifiedAtUtc);
    state.Precision = TvoSyncTimePrecision::tpExact;
  } else if (AInfo.ModifiedAt != 0 && LocalToUnix(AInfo.ModifiedAt, state.Time)) {
    state.Precision = TvoSyncTimePrecision::tpListing;
  }
  return state;
}

} // namespace vo
