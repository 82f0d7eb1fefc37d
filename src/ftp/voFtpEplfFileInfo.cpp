/*
 * Reads and writes directory lines made of a plus sign, comma-separated facts, a tab and a name.
 * ParseInto checks the line with Recognizes, then hands the facts one by one to ReadFact, which
 * fills the entry. ComposeLine goes the other way and turns the entry's local time back into UTC
 * seconds.
 */
#include "ftp/voFtpEplfFileInfo.h"

#include "ftp/voFtpFileInfo_p.h"
#include "ftp/voFtpUtils_p.h"
#include "platform/voDateTime.h"

#include <cmath>
#include <ctime>

namespace vo {

namespace {

// The rights of an octal mode such as "644" or "0755"; false when it is none.
bool TryOctalRights(std::string_view AText, TvoFtpFileInfo& AEntry)
{
  int32_t mode = 0;
  if (!ftp_detail::ParseOctal(AText, 4, mode))
    return false;
  // Each shift brings one octal digit to the lowest three bits: for 644 these are 6, then 4, then
  // 4 unshifted.
  AEntry.OwnerAccess = ftp_detail::AccessFromModeBits(mode >> 6);
  AEntry.GroupAccess = ftp_detail::AccessFromModeBits(mode >> 3);
  AEntry.OtherAccess = ftp_detail::AccessFromModeBits(mode);
  AEntry.IsWriteProtected = !AEntry.OwnerAccess.Contains(TvoFtpAccessRight::faWrite);
  return true;
}

// 1 January 1970 as a TDateTime.
constexpr TDateTime kUnixEpochDate = 25569;

// The m fact counts seconds since 1970 in UTC: the entry gets the time in UTC and in
// local time. A time that is no date leaves both 0.
void ApplyUnixSeconds(int64_t ASeconds, TvoFtpFileInfo& AEntry)
{
  TDateTime local = 0;
  // The range is tested before the cast to time_t, and both fields are set only once the
  // conversion has succeeded.
  if (ASeconds < 0 || ASeconds >= (int64_t{1} << 40) || !UnixToLocalDateTime(static_cast<std::time_t>(ASeconds), local))
    return;
  AEntry.ModifiedAt = local;
  // Days are the unit, so 86400 seconds give 25569 + 1 = 25570.
  AEntry.ModifiedAtUtc = kUnixEpochDate + static_cast<double>(ASeconds) / 86400.0;
}

// The first character selects the fact and the rest is its value. Unknown facts are skipped, so
// they do not spoil the line.
void ReadFact(std::string_view AFact, TvoFtpFileInfo& AEntry)
{
  if (AFact.empty())
    return;
  const std::string_view value = AFact.substr(1);
  switch (AFact.front()) {
  case '/':
    AEntry.IsFolder = true;
    break;
  case 's':
    ftp_detail::TryTextToInt64(value, AEntry.ByteCount);
    break;
  case 'm': {
    int64_t seconds = 0;
    if (ftp_detail::TryTextToInt64(value, seconds))
      ApplyUnixSeconds(seconds, AEntry);
    break;
  }
  case 'u':
    // For "up644" the value is "p644", and "644" goes on as the mode.
    if (value.size() > 1 && value.front() == 'p')
      TryOctalRights(value.substr(1), AEntry);
    break;
  default:
    break;
  }
}

} // namespace

bool TvoEplfFileInfoParser::Recognizes(std::string_view ALine) const
{
  const size_t tab = ALine.find('\t');
  // The last test demands at least one character of name after the tab.
  return ALine.size() > 2 && ALine.front() == '+' && tab != std::string_view::npos && tab + 1 < ALine.size();
}

void TvoEplfFileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  if (!Recognizes(ALine))
    return;
  const size_t tab = ALine.find('\t');
  // In "+/,\tpub" the tab is at 3, so the facts are the two characters "/,". Only the first tab
  // separates; later ones stay in the name.
  std::string_view facts = ALine.substr(1, tab - 1);
  while (!facts.empty()) {
    const size_t comma = facts.find(',');
    ReadFact(facts.substr(0, comma), AEntry);
    facts = comma == std::string_view::npos ? std::string_view() : facts.substr(comma + 1);
  }
  AEntry.Name = ALine.substr(tab + 1);
}

std::string TvoEplfFileInfoParser::ComposeLine(const TvoFtpFileInfo& AEntry) const
{
  std::string line = AEntry.IsFolder ? "+/," : "+r,s" + std::to_string(AEntry.ByteCount) + ",";
  if (AEntry.ModifiedAt > 0) {
    // Local time back to seconds since 1970 in UTC.
    int32_t year, month, day, hour, minute, second, milliSecond;
    DecodeDate(AEntry.ModifiedAt, year, month, day);
    DecodeTime(AEntry.ModifiedAt, hour, minute, second, milliSecond);
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative flag lets mktime work out whether daylight saving time applied; 0 would shift
    // summer times.
    local.tm_isdst = -1;
    const std::time_t utc = std::mktime(&local);
    // A negative result is either mktime's failure value or a time before 1970, which
    // ApplyUnixSeconds would not accept either; the fact is then left out.
    if (utc >= 0) {
      line.push_back('m');
      line.append(std::to_string(static_cast<int64_t>(utc)));
      line.push_back(',');
    }
  }
  line.push_back('\t');
  line.append(AEntry.Name);
  return line;
}

} // namespace vo
