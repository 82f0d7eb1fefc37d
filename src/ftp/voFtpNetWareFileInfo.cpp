/*
 * Turns a listing line with bracketed rights into a file entry, and an entry back into such a
 * line. The reading methods share TryLine, which checks the whole line before it writes the entry,
 * so a refused line changes nothing. FToday, or RecentDate when none was given, is the reference
 * date both for supplying a missing year and for choosing between time and year in a composed
 * line.
 */
#include "ftp/voFtpNetWareFileInfo.h"

#include "ftp/voFtpFileInfo_p.h"
#include "ftp/voFtpUtils_p.h"
#include "platform/voDateTime.h"
#include "platform/voFormat.h"

#include <algorithm>

namespace vo {

using ftp_detail::TWords;

namespace {

constexpr std::string_view kRightLetters = "SRWCEMFA-";

// Needs at least one letter between the brackets, so "[]" is refused; order and repetition do not
// matter.
bool IsRightsWord(std::string_view AWord)
{
  return AWord.size() >= 3 && AWord.front() == '[' && AWord.back() == ']' &&
         AWord.substr(1, AWord.size() - 2).find_first_not_of(kRightLetters) == std::string_view::npos;
}

} // namespace

TvoNetWareFileInfoParser::TvoNetWareFileInfoParser(TTodayFunction AToday) : FToday(std::move(AToday)) {}

bool TvoNetWareFileInfoParser::TryLine(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  const TWords words(ALine, ' ');
  const std::string_view type = words.Word(1);
  if (words.Count() < 8 || (type != "d" && type != "-") || !IsRightsWord(words.Word(2)))
    return false;
  int64_t size = 0;
  if (!ftp_detail::TryTextToInt64(words.Word(4), size) || size < 0)
    return false;
  const int32_t month = ftp_detail::EnglishMonth(words.Word(5));
  const int32_t day = ftp_detail::TextToIntDef(words.Word(6), 0);
  const std::string_view yearOrTime = words.Word(7);
  int32_t year = 0, hour = 0, minute = 0;
  // A colon means a time such as "15:27": the line shows no year, and YearForMonthDay supplies it.
  // Otherwise the word is the year and the time stays midnight.
  if (yearOrTime.find(':') != std::string_view::npos) {
    const TWords clock(yearOrTime, ':');
    year = ftp_detail::YearForMonthDay(day, month, FToday ? FToday() : ftp_detail::RecentDate());
    // The default is -1 because 0 is a valid hour or minute and would make a bad word look like a
    // real time.
    hour = ftp_detail::TextToIntDef(clock.Word(1), -1);
    minute = ftp_detail::TextToIntDef(clock.Word(2), -1);
  } else {
    year = ftp_detail::TextToIntDef(yearOrTime, 0);
  }
  const TDateTime modified = ftp_detail::DateAndTimeOrZero(year, month, day, hour, minute, 0);
  const std::string_view name = ftp_detail::TrimView(words.From(8));
  if (modified <= 0 || name.empty())
    return false;

  const std::string_view rights = words.Word(2);
  AEntry.IsFolder = type == "d";
  AEntry.ByteCount = size;
  AEntry.ModifiedAt = modified;
  AEntry.Name = std::string(name);
  // Cleared first, as the entry may still hold rights from an earlier line; "[R----F--]" then
  // leaves just faRead and sets IsWriteProtected.
  AEntry.OwnerAccess = {};
  if (rights.find('R') != std::string_view::npos)
    AEntry.OwnerAccess.Include(TvoFtpAccessRight::faRead);
  if (rights.find('W') != std::string_view::npos)
    AEntry.OwnerAccess.Include(TvoFtpAccessRight::faWrite);
  AEntry.IsWriteProtected = rights.find('W') == std::string_view::npos;
  return true;
}

bool TvoNetWareFileInfoParser::ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  return TryLine(AEntry, ALine);
}

bool TvoNetWareFileInfoParser::Recognizes(std::string_view ALine) const
{
  TvoFtpFileInfo probe;
  return TryLine(probe, ALine);
}

void TvoNetWareFileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  TryLine(AEntry, ALine);
}

std::string TvoNetWareFileInfoParser::ComposeLine(const TvoFtpFileInfo& AEntry) const
{
  const bool writable =
    AEntry.OwnerAccess.Empty() ? !AEntry.IsWriteProtected : AEntry.OwnerAccess.Contains(TvoFtpAccessRight::faWrite);
  const std::string rights = writable ? "[RWCEAFMS]" : "[R----F--]";
  // The time of day within six months before today, as the server shows it; else the year.
  const TDateTime age = (FToday ? FToday() : ftp_detail::RecentDate()) - AEntry.ModifiedAt;
  // Counted from midnight today, a file changed today at 15:27 has an age of -0.64; the bound of
  // -1 lets it still show its time.
  const std::string date = FormatDateTime(age > -1 && age < 182 ? "mmm dd hh:nn" : "mmm dd  yyyy", AEntry.ModifiedAt);
  return Format("%s %s %-16s %10d %s %s", AEntry.IsFolder ? "d" : "-", rights, "owner",
                AEntry.IsFolder ? 512 : AEntry.ByteCount, date, AEntry.Name);
}

} // namespace vo
