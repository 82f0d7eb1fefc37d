/*
 * Turns one line of a directory listing into a TvoFtpFileInfo and, for the MS-DOS and Unix
 * layouts, an entry back into a line. A parser splits the line into words counted from 1 and reads
 * fixed word positions; date helpers answer 0 for text they cannot read, which is why a ModifiedAt
 * of 0 means "not known". The MS-DOS and AS/400 parsers recognize a line from a few of its words
 * and parse it afterwards. The Unix parser can only tell by parsing the whole line, so its
 * recognition fills an entry and clears it again on failure. What survives from one line to the
 * next is today's date, cached per thread for listings that show no year.
 */
#include "ftp/voFtpFileInfo.h"

#include "ftp/voFtpFileInfo_p.h"
#include "ftp/voFtpUtils_p.h"
#include "platform/voDateTime.h"
#include "platform/voFormat.h"
#include "platform/voTextCase.h"
#include "platform/voTickCount.h"
#include "text/voUtils.h"

#include <algorithm>
#include <array>

namespace vo {

using ftp_detail::TextToInt64Def;
using ftp_detail::TrimView;
using ftp_detail::TWords;
using ftp_detail::TextToIntDef;

namespace {

// The position plus 1 is the month number, for reading as well as for composing, so the order must
// stay.
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

namespace ftp_detail {

// The first character that is not a decimal digit; 0 when there is none. Dates and times
// are split at it, whatever separator the server uses.
char FirstNonDigit(std::string_view AText)
{
  const auto it = std::find_if(AText.begin(), AText.end(), [](char c) { return c < '0' || c > '9'; });
  return it == AText.end() ? '\0' : *it;
}

// "hh:nn[:ss]" with an optional AM or PM after it; 0 when the parts are no time of day.
TDateTime ParseTimeOfDay(std::string_view AText)
{
  // "03:45PM" is cut to "03:45" and gives hour 3, then 15. "12:10AM" gives hour 0, while "12:10PM"
  // stays at 12.
  std::string upper = UpperCase(AText);
  const size_t pm = upper.find("PM");
  const size_t am = upper.find("AM");
  if (pm != std::string::npos)
    upper.resize(pm);
  // The text may already be cut at PM. Without the size check, an AM behind that cut would make
  // resize lengthen the text with NUL characters.
  if (am != std::string::npos && am < upper.size())
    upper.resize(am);
  const std::string_view text = TrimView(upper);

  const TWords parts(text, FirstNonDigit(text));
  int32_t hour = TextToIntDef(parts.Word(1), 0);
  const int32_t minute = TextToIntDef(parts.Word(2), 0);
  const int32_t second = parts.Count() > 2 ? TextToIntDef(parts.Word(3), 0) : 0;
  if (pm != std::string::npos && hour < 12)
    hour += 12;
  if (am != std::string::npos && hour == 12)
    hour = 0;
  TDateTime time = 0;
  return TryEncodeTime(hour, minute, second, 0, time) ? time : 0;
}

// Upper and lower case both count, because the Unix parser passes rights it has upper-cased. Fewer
// than three characters give the empty set.
TvoFtpAccess AccessFromTriplet(std::string_view AText)
{
  TvoFtpAccess access;
  if (AText.size() < 3)
    return access;
  if (LowerChar(AText[0]) == 'r')
    access.Include(TvoFtpAccessRight::faRead);
  if (LowerChar(AText[1]) == 'w')
    access.Include(TvoFtpAccessRight::faWrite);
  if (LowerChar(AText[2]) == 'x')
    access.Include(TvoFtpAccessRight::faExecute);
  return access;
}

// Takes one octal digit of a mode: 6 has the bits 4 and 2 and gives read and write. Higher bits
// are ignored, so a shifted mode needs no mask.
TvoFtpAccess AccessFromModeBits(int32_t ABits)
{
  TvoFtpAccess access;
  if (ABits & 4)
    access.Include(TvoFtpAccessRight::faRead);
  if (ABits & 2)
    access.Include(TvoFtpAccessRight::faWrite);
  if (ABits & 1)
    access.Include(TvoFtpAccessRight::faExecute);
  return access;
}

// AValue changes only on success. "644" runs through 6, 52 and 420. AMaxDigits also bounds the
// value: up to 10 octal digits fit an int32_t.
bool ParseOctal(std::string_view AText, size_t AMaxDigits, int32_t& AValue)
{
  if (AText.empty() || AText.size() > AMaxDigits)
    return false;
  int32_t value = 0;
  for (char c : AText) {
    if (c < '0' || c > '7')
      return false;
    value = value * 8 + (c - '0');
  }
  AValue = value;
  return true;
}

std::string AccessToTriplet(TvoFtpAccess AAccess)
{
  std::string triplet = "---";
  if (AAccess.Contains(TvoFtpAccessRight::faRead))
    triplet[0] = 'r';
  if (AAccess.Contains(TvoFtpAccessRight::faWrite))
    triplet[1] = 'w';
  if (AAccess.Contains(TvoFtpAccessRight::faExecute))
    triplet[2] = 'x';
  return triplet;
}

// The local date, looked up at most once a second on each thread: reading the clock and
// converting to local time cost more than parsing a line does.
TDateTime RecentDate()
{
  thread_local bool known = false;
  thread_local uint32_t lookedUpAt = 0;
  thread_local TDateTime date = 0;
  const uint32_t now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 4294967000 to 500 it is
  // 796, so the cached date still holds. The known flag forces the first lookup, whatever the tick
  // count is then.
  if (!known || now - lookedUpAt >= 1000) {
    date = Date();
    lookedUpAt = now;
    known = true;
  }
  return date;
}

// The year of a month and day shown with a time of day, seen from AToday.
int32_t YearForMonthDay(int32_t ADay, int32_t AMonth, TDateTime AToday)
{
  int32_t year, month, day;
  DecodeDate(AToday, year, month, day);
  // Seen from 15 January 2024, "Dec 31" belongs to 2023, while "Jan 15" is today and stays in
  // 2024.
  return (AMonth > month || (AMonth == month && ADay > day)) ? year - 1 : year;
}

// Answers 1 to 12, or 0 for any other text; unlike MonthNumber it does not accept a numeric month.
int32_t EnglishMonth(std::string_view AText)
{
  for (size_t i = 0; i < kMonthNames.size(); ++i)
    if (SameText(AText, kMonthNames[i]))
      return static_cast<int32_t>(i + 1);
  return 0;
}

// Both halves must be valid: a good date with an impossible time also gives 0, not midnight of
// that day.
TDateTime DateAndTimeOrZero(int32_t AYear, int32_t AMonth, int32_t ADay, int32_t AHour, int32_t AMinute,
                            int32_t ASecond)
{
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(AYear, AMonth, ADay, date) || !TryEncodeTime(AHour, AMinute, ASecond, 0, time))
    return 0;
  return date + time;
}

} // namespace ftp_detail

using ftp_detail::AccessFromTriplet;
using ftp_detail::AccessToTriplet;
using ftp_detail::FirstNonDigit;
using ftp_detail::ParseTimeOfDay;
using ftp_detail::RecentDate;

namespace {

// Longer AS/400 names are cut to this length without notice.
constexpr size_t kMaxAs400NameLength = 10000;

// "mm-dd-yy" (any separator) plus the time of day; 0 when it is no date.
TDateTime ParseMonthDayYear(std::string_view ADateText, std::string_view ATimeText)
{
  const TWords parts(ADateText, FirstNonDigit(ADateText));
  if (parts.Count() < 3)
    return 0;
  const int32_t month = TextToIntDef(parts.Word(1), 0);
  const int32_t day = TextToIntDef(parts.Word(2), 0);
  int32_t year = TextToIntDef(parts.Word(3), 0);
  if (month > 0 && day > 0)
    year = ExpandTwoDigitYear(year);
  TDateTime date = 0;
  // A date of 0 or less is refused because callers take 0 for "no date". An unreadable time does
  // not spoil the date; it adds 0.
  if (!TryEncodeDate(year, month, day, date) || date <= 0)
    return 0;
  return date + ParseTimeOfDay(ATimeText);
}

// Day, month and year in the orders mm/dd/yy, dd/mm/yy and yy/mm/dd; 0 when it is no date.
TDateTime ParseAs400Date(std::string_view AText)
{
  const TWords parts(AText, FirstNonDigit(AText));
  int32_t day = TextToIntDef(parts.Word(1), 0);
  int32_t month = TextToIntDef(parts.Word(2), 0);
  int32_t year = TextToIntDef(parts.Word(3), 0);
  // The first two numbers start out as day and month. "02/23/00" has month 23, so they are swapped
  // to day 23, month 2. Where both fit, as in "05/06/20", the first stays the day.
  if (month > 12)
    std::swap(day, month);
  // "99/12/31" arrives here as day 99 and year 31; the swap makes it day 31, year 99.
  if (day > 31)
    std::swap(day, year);
  // Only now is it known which number is the year.
  year = ExpandTwoDigitYear(year);
  TDateTime date = 0;
  return TryEncodeDate(year, month, day, date) ? date : 0;
}

// Month names are tried first, then a number. Text that is neither gives 0, which TryEncodeDate
// refuses later, and so the column layout being tried is rejected.
int32_t MonthNumber(std::string_view AText)
{
  for (size_t i = 0; i < kMonthNames.size(); ++i)
    if (SameText(AText, kMonthNames[i]))
      return static_cast<int32_t>(i + 1);
  return TextToIntDef(AText, 0);
}

// One column layout with the size in word ASizeWord; false when the words there are no
// size and date. A size read before the date failed stays in the entry.
bool TryUnixColumns(TvoFtpFileInfo& AEntry, const TWords& AWords, int32_t ASizeWord, TDateTime AToday, bool ADevice)
{
  // The usual way out for a wrong guess: the word tried as the size is a month or a group name,
  // and the caller moves on to the next position.
  if (!ftp_detail::TryTextToInt64(AWords.Trimmed(ASizeWord), AEntry.ByteCount))
    return false;
  // "crw-rw-rw- 1 root 1, 3 Jan 15 2023 null": after a major device number, the number
  // read is the minor one, and a device has no size.
  const std::string_view before = AWords.Trimmed(ASizeWord - 1);
  if (ADevice && before.size() > 1 && before.back() == ',')
    AEntry.ByteCount = 0;

  const int32_t month = MonthNumber(AWords.Trimmed(ASizeWord + 1));
  const int32_t day = TextToIntDef(AWords.Trimmed(ASizeWord + 2), 1);
  // "11 października 2022" puts the day first: a numeric month needs a numeric day, or
  // the day would be taken for the month.
  int64_t number = 0;
  if (ftp_detail::TryTextToInt64(AWords.Trimmed(ASizeWord + 1), number) &&
      !ftp_detail::TryTextToInt64(AWords.Trimmed(ASizeWord + 2), number))
    return false;
  const std::string_view yearOrTime = AWords.Trimmed(ASizeWord + 3);
  int32_t year, hour = 0, minute = 0;
  // A colon tells a time from a year. "10:30" takes its year from YearForMonthDay; "2023" leaves
  // the time at midnight. Text that is neither counts as the current year.
  if (yearOrTime.find(':') != std::string_view::npos) {
    const TWords parts(yearOrTime, ':');
    year = ftp_detail::YearForMonthDay(day, month, AToday);
    hour = TextToIntDef(parts.Word(1), 0);
    minute = TextToIntDef(parts.Word(2), 0);
  } else {
    int32_t thisYear, thisMonth, thisDay;
    DecodeDate(AToday, thisYear, thisMonth, thisDay);
    year = TextToIntDef(yearOrTime, thisYear);
  }
  TDateTime date = 0, time = 0;
  // This check confirms the guessed columns: a word that is no month has become month 0 and fails
  // here. ModifiedAt and Name are written only after it.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, 0, 0, time))
    return false;
  AEntry.ModifiedAt = date + time;

  // The name is the rest of the line, so spaces inside it survive. An empty name still returns
  // true; ParseIfRecognized is what turns such a line down.
  const std::string_view name = TrimView(AWords.From(ASizeWord + 4));
  if (!name.empty()) {
    // Only a symbolic link is cut at the first arrow: "link -> /target" becomes "link", while a
    // plain file named "a->b" keeps its full name.
    const size_t arrow = name.find("->");
    AEntry.Name =
      AEntry.IsSymlink && arrow != std::string_view::npos ? TrimRight(name.substr(0, arrow)) : std::string(name);
  }
  return true;
}

// The object types shown as folders; "*DIR" deliberately is not one of them.
bool IsAs400Folder(std::string_view AObjectType)
{
  return AObjectType == "*FILE" || AObjectType == "DIR";
}

// Wider than IsAs400Folder: "*DIR" marks a line as AS/400 but leaves IsFolder false.
bool IsAs400ObjectType(std::string_view AWord)
{
  return (!AWord.empty() && AWord.front() == '*') || AWord == "DIR";
}

} // namespace

// --- TvoFtpFileInfo ---

void TvoFtpFileInfo::Clear() noexcept
{
  IsWriteProtected = false;
  IsFolder = false;
  ByteCount = 0;
  Name.clear();
  ModifiedAt = 0;
  IsSymlink = false;
  OwnerAccess = {};
  OtherAccess = {};
  GroupAccess = {};
  EntryType.clear();
  Permissions.clear();
  // 0 is a possible mode, so "not given" needs a value outside the permission bits.
  UnixMode = -1;
  Owner.clear();
  Group.clear();
  ModifiedAtUtc = 0;
}

// Fields are copied one by one: a field added to the class must be added here and in Clear, or
// entries that are reused or copied carry stale values.
void TvoFtpFileInfo::CopyFrom(const TvoFtpFileInfo* ASource)
{
  if (!ASource) {
    Clear();
    return;
  }
  IsWriteProtected = ASource->IsWriteProtected;
  IsFolder = ASource->IsFolder;
  ByteCount = ASource->ByteCount;
  Name = ASource->Name;
  ModifiedAt = ASource->ModifiedAt;
  IsSymlink = ASource->IsSymlink;
  OwnerAccess = ASource->OwnerAccess;
  OtherAccess = ASource->OtherAccess;
  GroupAccess = ASource->GroupAccess;
  EntryType = ASource->EntryType;
  Permissions = ASource->Permissions;
  UnixMode = ASource->UnixMode;
  Owner = ASource->Owner;
  Group = ASource->Group;
  ModifiedAtUtc = ASource->ModifiedAtUtc;
}

bool TvoFtpFileInfoParser::ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  if (!Recognizes(ALine))
    return false;
  ParseInto(AEntry, ALine);
  return true;
}

bool TvoFtpFileInfoParser::StartsTwoLineEntry(std::string_view) const
{
  return false;
}

// --- MS-DOS ---

bool TvoMsDosFileInfoParser::Recognizes(std::string_view ALine) const
{
  const TWords words(ALine, ' ');
  // The date alone decides. Four words are needed because the name starts at the fourth.
  return words.Count() > 3 && ParseMonthDayYear(words.Trimmed(1), words.Trimmed(2)) > 0;
}

void TvoMsDosFileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  const TWords words(ALine, ' ');
  if (words.Count() < 4)
    return;
  AEntry.ModifiedAt = ParseMonthDayYear(words.Trimmed(1), words.Trimmed(2));
  const std::string_view sizeOrDir = words.Trimmed(3);
  AEntry.IsFolder = SameText(sizeOrDir, "<DIR>");
  // A folder leaves ByteCount as it was, and a size that is no number becomes 0.
  if (!AEntry.IsFolder)
    AEntry.ByteCount = TextToInt64Def(sizeOrDir, 0);
  AEntry.Name = TrimView(words.From(4));
}

std::string TvoMsDosFileInfoParser::ComposeLine(const TvoFtpFileInfo& AEntry) const
{
  std::string line = FormatDateTime("mm-dd-yy  hh:nnAM/PM", AEntry.ModifiedAt);
  if (AEntry.IsFolder) {
    line += "       <DIR>         ";
  } else {
    const std::string size = std::to_string(AEntry.ByteCount);
    // Sizes are right-aligned to 21 characters, the width of the "<DIR>" text above, so names line
    // up: 1234 gets 17 spaces. The comparison keeps the unsigned subtraction from wrapping for
    // longer numbers.
    line.append(size.size() < 21 ? 21 - size.size() : 0, ' ');
    line += size;
  }
  return line + " " + AEntry.Name;
}

// --- Unix ---

TvoUnixFileInfoParser::TvoUnixFileInfoParser(TTodayFunction AToday) : FToday(std::move(AToday)) {}

TDateTime TvoUnixFileInfoParser::Today() const
{
  return FToday ? FToday() : RecentDate();
}

bool TvoUnixFileInfoParser::Recognizes(std::string_view ALine) const
{
  // The parsed probe is thrown away, so calling Recognizes and then ParseInto parses the line
  // twice; ParseIfRecognized does it once.
  TvoFtpFileInfo probe;
  return ParseIfRecognized(probe, ALine);
}

bool TvoUnixFileInfoParser::ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  if (ALine.empty())
    return false;
  // A cheap test of the first character turns foreign lines away before any word is split.
  const char type = UpperChar(ALine.front());
  if (type != '-' && type != 'C' && type != 'D' && type != 'L')
    return false;
  ParseInto(AEntry, ALine);
  // ParseInto reports no failure, so success is read from the entry: both a name and a date must
  // be there. A name and date left from an earlier line would pass as a result, hence the need for
  // a cleared entry.
  if (!AEntry.Name.empty() && AEntry.ModifiedAt > 0)
    return true;
  // A failed attempt may have set flags, rights or a size; clearing them keeps the next parser
  // from inheriting them.
  AEntry.Clear();
  return false;
}

void TvoUnixFileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  const TWords words(ALine, ' ');
  // Six words are the shortest layout: rights, size, month, day, year or time, name.
  if (words.Count() < 6)
    return;
  const std::string rights = UpperCase(words.Trimmed(1));
  const char type = rights.empty() ? '\0' : rights.front();
  AEntry.IsFolder = type == 'D';
  AEntry.IsSymlink = type == 'L';
  // Write permission for anyone, be it owner, group or others, makes the entry count as not
  // write-protected.
  AEntry.IsWriteProtected = rights.find('W') == std::string::npos;
  // The first character is the type, so the triplets start at 1, 4 and 7. The length check keeps
  // those positions inside the text, as substr throws when it starts behind the end.
  if (rights.size() >= 9) {
    const std::string_view view(rights);
    AEntry.OwnerAccess = AccessFromTriplet(view.substr(1, 3));
    AEntry.GroupAccess = AccessFromTriplet(view.substr(4, 3));
    AEntry.OtherAccess = AccessFromTriplet(view.substr(7, 3));
  }
  // Servers that leave out the owner or the group shift the columns to the left.
  const TDateTime today = Today();
  // In "-rw-r--r-- 1 ftp 1234 Jan 15 10:30 a.txt" word 5 is "Jan" and fails; word 4 is 1234 with a
  // valid date behind it and wins. When no position fits, the date and name stay unset.
  for (int32_t sizeWord = 5; sizeWord >= 2; --sizeWord)
    if (TryUnixColumns(AEntry, words, sizeWord, today, type == 'C'))
      return;
}

int32_t TvoUnixFileInfoParser::YearForMonthDay(int32_t ADay, int32_t AMonth) const
{
  return ftp_detail::YearForMonthDay(ADay, AMonth, Today());
}

bool TvoUnixFileInfoParser::IsWithinSixMonths(TDateTime ADate) const
{
  int32_t year, month, day;
  DecodeDate(Today(), year, month, day);
  // The limit is compared as year, month and day. On 15 March 2024 it is 15 September 2023, which
  // is still within; the 14th is not. On 31 August it is "31 February", which needs no valid date:
  // February falls outside, 1 March inside.
  const int32_t cutYear = month > 6 ? year : year - 1;
  const int32_t cutMonth = month > 6 ? month - 6 : month + 6;
  int32_t dateYear, dateMonth, dateDay;
  DecodeDate(ADate, dateYear, dateMonth, dateDay);
  if (dateYear != cutYear)
    return dateYear > cutYear;
  if (dateMonth != cutMonth)
    return dateMonth > cutMonth;
  return dateDay >= day;
}

std::string TvoUnixFileInfoParser::ComposeLine(const TvoFtpFileInfo& AEntry) const
{
  char type = '-';
  int64_t size = AEntry.ByteCount;
  // An entry marked both folder and link is written as a folder. Either way the size is written as
  // 0.
  if (AEntry.IsFolder || AEntry.IsSymlink) {
    type = AEntry.IsFolder ? 'd' : 'l';
    size = 0;
  }

  std::string owner, group, other;
  // With no rights known at all, a triplet is made up from IsWriteProtected and used for all
  // three. A single known right is enough to have the real sets written instead.
  if (!AEntry.OwnerAccess.Empty() || !AEntry.GroupAccess.Empty() || !AEntry.OtherAccess.Empty()) {
    owner = AccessToTriplet(AEntry.OwnerAccess);
    group = AccessToTriplet(AEntry.GroupAccess);
    other = AccessToTriplet(AEntry.OtherAccess);
  } else {
    owner = group = other = AEntry.IsWriteProtected ? "r-x" : "rwx";
  }
  // The link count and the words "owner" and "group" are fixed fillers that keep the size in the
  // fifth word, where ParseInto looks first; the entry's Owner and Group are not written.
  const std::string columns =
    Format("%3s%3s%3s   1 %8s %8s     %8d", owner, group, other, "owner   ", "group   ", size);

  int32_t year, month, day;
  DecodeDate(AEntry.ModifiedAt, year, month, day);
  // The month comes from the English table that MonthNumber reads back. The clamp keeps the index
  // inside the table whatever month was decoded.
  std::string date(kMonthNames[static_cast<size_t>(std::clamp(month, 1, 12) - 1)]);
  date += FormatDateTime(" dd", AEntry.ModifiedAt);
  date += FormatDateTime(IsWithinSixMonths(AEntry.ModifiedAt) ? " hh:nn" : " yyyy", AEntry.ModifiedAt);

  return type + columns + " " + date + " " + AEntry.Name;
}

// --- AS/400 ---

bool TvoAs400FileInfoParser::Recognizes(std::string_view ALine) const
{
  const TWords words(ALine, ' ');
  // Lines of six or more words are judged by the fifth word alone, with no second look at the
  // short form. ParseInto branches on the same counts, so the two must change together.
  if (words.Count() >= 6)
    return IsAs400ObjectType(words.Trimmed(5));
  if (words.Count() >= 3)
    return IsAs400ObjectType(words.Trimmed(2));
  return false;
}

void TvoAs400FileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  const TWords words(ALine, ' ');
  if (words.Count() >= 6) {
    AEntry.ByteCount = TextToInt64Def(words.Trimmed(2), 0);
    AEntry.ModifiedAt = ParseAs400Date(words.Trimmed(3)) + ParseTimeOfDay(words.Trimmed(4));
    AEntry.IsFolder = IsAs400Folder(words.Trimmed(5));
    AEntry.Name = std::string(words.From(6).substr(0, kMaxAs400NameLength));
  } else if (words.Count() >= 3) {
    // The short form carries no size or date; those fields keep what the caller had in them.
    AEntry.IsFolder = IsAs400Folder(words.Trimmed(2));
    AEntry.Name = std::string(words.From(3).substr(0, kMaxAs400NameLength));
  }
}

std::string TvoAs400FileInfoParser::ComposeLine(const TvoFtpFileInfo&) const
{
  return {};
}

} // namespace vo
