#include "ftp/voFtpUnixVariantFileInfo.h"

#include "ftp/voFtpFileInfo_p.h"
#include "ftp/voFtpUtils_p.h"
#include "platform/voDateTime.h"
#include "platform/voFormat.h"
#include "platform/voTextCase.h"

#include <array>
#include <utility>

namespace vo {

using ftp_detail::TWords;

namespace {

// Month names of the languages GNU ls and BSD ls print, lower-cased, without a final
// dot: English, German (also Austrian), French, Spanish, Italian, Dutch, Portuguese,
// Swedish, Danish, Norwegian, Polish, Russian and Chinese; the abbreviations first, then
// the full names (Polish and Russian also in the form that stands alone, "styczeń",
// "январь"). None stands for two months.
constexpr std::pair<std::string_view, int32_t> kMonthWords[] = {
  {"jan", 1},           {"feb", 2},        {"mar", 3},       {"apr", 4},        {"may", 5},       {"jun", 6},
  {"jul", 7},           {"aug", 8},        {"sep", 9},       {"oct", 10},       {"nov", 11},      {"dec", 12},
  {"mär", 3},           {"mrz", 3},        {"mai", 5},       {"okt", 10},       {"dez", 12},      {"jän", 1},
  {"janv", 1},          {"févr", 2},       {"fevr", 2},      {"mars", 3},       {"avr", 4},       {"juin", 6},
  {"juil", 7},          {"août", 8},       {"aout", 8},      {"sept", 9},       {"déc", 12},      {"ene", 1},
  {"abr", 4},           {"ago", 8},        {"dic", 12},      {"gen", 1},        {"mag", 5},       {"giu", 6},
  {"lug", 7},           {"set", 9},        {"ott", 10},      {"mrt", 3},        {"mei", 5},       {"fev", 2},
  {"out", 10},          {"maj", 5},        {"des", 12},      {"sty", 1},        {"lut", 2},       {"kwi", 4},
  {"cze", 6},           {"lip", 7},        {"sie", 8},       {"wrz", 9},        {"paź", 10},      {"lis", 11},
  {"gru", 12},          {"янв", 1},        {"фев", 2},       {"мар", 3},        {"апр", 4},       {"май", 5},
  {"мая", 5},           {"июн", 6},        {"июл", 7},       {"авг", 8},        {"сен", 9},       {"окт", 10},
  {"ноя", 11},          {"дек", 12},       {"january", 1},   {"february", 2},   {"march", 3},     {"april", 4},
  {"june", 6},          {"july", 7},       {"august", 8},    {"september", 9},  {"october", 10},  {"november", 11},
  {"december", 12},     {"januar", 1},     {"februar", 2},   {"märz", 3},       {"juni", 6},      {"juli", 7},
  {"oktober", 10},      {"dezember", 12},  {"jänner", 1},    {"janvier", 1},    {"février", 2},   {"avril", 4},
  {"juillet", 7},       {"septembre", 9},  {"octobre", 10},  {"novembre", 11},  {"décembre", 12}, {"fevrier", 2},
  {"decembre", 12},     {"enero", 1},      {"febrero", 2},   {"marzo", 3},      {"abril", 4},     {"mayo", 5},
  {"junio", 6},         {"julio", 7},      {"agosto", 8},    {"septiembre", 9}, {"octubre", 10},  {"noviembre", 11},
  {"diciembre", 12},    {"gennaio", 1},    {"febbraio", 2},  {"aprile", 4},     {"maggio", 5},    {"giugno", 6},
  {"luglio", 7},        {"settembre", 9},  {"ottobre", 10},  {"dicembre", 12},  {"januari", 1},   {"februari", 2},
  {"maart", 3},         {"augustus", 8},   {"janeiro", 1},   {"fevereiro", 2},  {"março", 3},     {"maio", 5},
  {"junho", 6},         {"julho", 7},      {"setembro", 9},  {"outubro", 10},   {"novembro", 11}, {"dezembro", 12},
  {"augusti", 8},       {"marts", 3},      {"desember", 12}, {"stycznia", 1},   {"lutego", 2},    {"marca", 3},
  {"kwietnia", 4},      {"maja", 5},       {"czerwca", 6},   {"lipca", 7},      {"sierpnia", 8},  {"września", 9},
  {"października", 10}, {"listopada", 11}, {"grudnia", 12},  {"styczeń", 1},    {"luty", 2},      {"marzec", 3},
  {"kwiecień", 4},      {"czerwiec", 6},   {"lipiec", 7},    {"sierpień", 8},   {"wrzesień", 9},  {"październik", 10},
  {"listopad", 11},     {"grudzień", 12},  {"января", 1},    {"февраля", 2},    {"марта", 3},     {"апреля", 4},
  {"июня", 6},          {"июля", 7},       {"августа", 8},   {"сентября", 9},   {"октября", 10},  {"ноября", 11},
  {"декабря", 12},      {"январь", 1},     {"февраль", 2},   {"март", 3},       {"апрель", 4},    {"июнь", 6},
  {"июль", 7},          {"август", 8},     {"сентябрь", 9},  {"октябрь", 10},   {"ноябрь", 11},   {"декабрь", 12},
  {"一月", 1},          {"二月", 2},       {"三月", 3},      {"四月", 4},       {"五月", 5},      {"六月", 6},
  {"七月", 7},          {"八月", 8},       {"九月", 9},      {"十月", 10},      {"十一月", 11},   {"十二月", 12},
};

// False for an empty text. Callers test with it before TextToIntDef, which by itself would also
// take a sign or leading spaces, as in "+5".
bool AllDigits(std::string_view AText)
{
  return !AText.empty() && AText.find_first_not_of("0123456789") == std::string_view::npos;
}

// 1 to 12 for a month word ("Mär", "janv.", "1月", "1월"); 0 for anything else.
int32_t MonthOfWord(std::string_view AWord)
{
  for (std::string_view suffix : {"月", "월"}) {
    const std::string_view number = AWord.substr(0, AWord.size() - std::min(AWord.size(), suffix.size()));
    if (AWord.size() > suffix.size() && AWord.substr(number.size()) == suffix && AllDigits(number)) {
      const int32_t month = ftp_detail::TextToIntDef(number, 0);
      return month >= 1 && month <= 12 ? month : 0;
    }
  }
  if (!AWord.empty() && AWord.back() == '.')
    AWord.remove_suffix(1);
  const std::string lower = LowerCase(AWord);
  for (const auto& [word, month] : kMonthWords)
    if (lower == word)
      return month;
  return 0;
}

// A day of the month, "15" or "15."; 0 when it is none.
int32_t DayOfWord(std::string_view AWord)
{
  if (!AWord.empty() && AWord.back() == '.')
    AWord.remove_suffix(1);
  for (std::string_view suffix : {"日", "일"})
    if (AWord.size() > suffix.size() && AWord.substr(AWord.size() - suffix.size()) == suffix)
      AWord.remove_suffix(suffix.size());
  // At most two digits, so a year or a size such as "2023" is not taken for a day.
  const int32_t day = AllDigits(AWord) && AWord.size() <= 2 ? ftp_detail::TextToIntDef(AWord, 0) : 0;
  return day >= 1 && day <= 31 ? day : 0;
}

// A size, also with thousands separators; false when it is none.
bool TrySize(std::string_view AWord, int64_t& ASize)
{
  // Collects the digits without their separators while checking the grouping. "1,234,567" passes
  // as 1234567; "1234,567" fails because its first group has four digits, and "12,34" because its
  // last has two. The kind of separator is not compared from one group to the next.
  std::string digits;
  size_t group = 0;
  bool separated = false;
  size_t i = 0;
  while (i < AWord.size()) {
    const char c = AWord[i];
    size_t separator = 0;
    if (c == ',' || c == '.' || c == '\'')
      separator = 1;
    else if (AWord.substr(i, 2) == "\xC2\xA0")
      separator = 2;
    else if (AWord.substr(i, 3) == "\xE2\x80\xAF" || AWord.substr(i, 3) == "\xE2\x80\x89")
      separator = 3;
    // The no-break and thin spaces take two or three bytes in UTF-8, hence the step by the
    // separator's length.
    if (separator) {
      // Groups of three digits after the first group, which has one to three.
      if (digits.empty() || (separated ? group != 3 : group > 3))
        return false;
      separated = true;
      group = 0;
      i += separator;
    } else if (c >= '0' && c <= '9') {
      digits += c;
      ++group;
      ++i;
    } else {
      return false;
    }
  }
  // The last group has no separator after it to trigger the check in the loop, so it is checked
  // here.
  if (digits.empty() || (separated && group != 3))
    return false;
  return ftp_detail::TryTextToInt64(digits, ASize);
}

// "10:30" (hour and minute) or "2020" (a year); false for anything else.
bool TryTimeOrYear(std::string_view AWord, int32_t& AYear, int32_t& AHour, int32_t& AMinute)
{
  for (std::string_view suffix : {"年", "년"})
    if (AWord.size() > suffix.size() && AWord.substr(AWord.size() - suffix.size()) == suffix)
      AWord.remove_suffix(suffix.size());
  const size_t colon = AWord.find(':');
  // Without a colon just a four-digit year counts; the time of day is then midnight.
  if (colon == std::string_view::npos) {
    if (!AllDigits(AWord) || AWord.size() != 4)
      return false;
    AYear = ftp_detail::TextToIntDef(AWord, 0);
    AHour = AMinute = 0;
    return true;
  }
  // The distance from the colon to the end must be 3, the colon and two minute digits: in "10:30"
  // that is 5 - 2. The hour may have one digit. Ranges are not checked here; the numbers go on to
  // DateAndTimeOrZero.
  if (!AllDigits(AWord.substr(0, colon)) || !AllDigits(AWord.substr(colon + 1)) || AWord.size() - colon != 3)
    return false;
  // Year 0 tells DateInWordsAt that the line shows no year and that it must be worked out from
  // today's date.
  AYear = 0;
  AHour = ftp_detail::TextToIntDef(AWord.substr(0, colon), -1);
  AMinute = ftp_detail::TextToIntDef(AWord.substr(colon + 1), -1);
  return true;
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.fraction"; false for anything else.
bool TryClock(std::string_view AWord, int32_t& AHour, int32_t& AMinute, int32_t& ASecond)
{
  // The fraction is cut off first, so "10:30:05.123456789" is read as "10:30:05".
  AWord = AWord.substr(0, AWord.find('.'));
  const TWords parts(AWord, ':');
  // The count is tested first, so back() and front() are not reached for an empty word.
  if (parts.Count() < 2 || parts.Count() > 3 || AWord.back() == ':' || AWord.front() == ':')
    return false;
  for (int32_t n = 1; n <= parts.Count(); ++n)
    if (!AllDigits(parts.Word(n)) || parts.Word(n).size() != 2)
      return false;
  AHour = ftp_detail::TextToIntDef(parts.Word(1), -1);
  AMinute = ftp_detail::TextToIntDef(parts.Word(2), -1);
  ASecond = ftp_detail::TextToIntDef(parts.Word(3), 0);
  return true;
}

bool IsHexNumber(std::string_view AWord)
{
  return AWord.size() > 2 && AWord[0] == '0' && (AWord[1] == 'x' || AWord[1] == 'X') &&
         AWord.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos;
}

// The device numbers of a block or character device that end at word ALast, in place of a
// size: "1, 3" (two words), "8,19456" or "0x9000003" (one word). The number of their
// words; 0 when they are none.
int32_t DeviceNumberWordsEndingAt(const TWords& AWords, int32_t ALast)
{
  const std::string_view last = AWords.Word(ALast);
  const size_t comma = last.find(',');
  if (IsHexNumber(last) ||
      (comma != std::string_view::npos && AllDigits(last.substr(0, comma)) && AllDigits(last.substr(comma + 1))))
    return 1;
  const std::string_view major = AWords.Word(ALast - 1);
  if (ALast > 2 && AllDigits(last) && major.size() > 1 && major.back() == ',' &&
      AllDigits(major.substr(0, major.size() - 1)))
    return 2;
  return 0;
}

// A sign and four digits, such as "+0100". The word is only counted as part of the date; its
// offset is not applied to the time.
bool IsTimeZone(std::string_view AWord)
{
  return AWord.size() == 5 && (AWord[0] == '+' || AWord[0] == '-') && AllDigits(AWord.substr(1));
}

// Where a date starts at word AAt: its value and the number of its words; 0 words when
// none starts there.
struct TDateAt {
  TDateTime Value = 0;
  int32_t Words = 0;
};

// Takes the digits and then AUnit (年, 月, 日 or its Korean counterpart) from the front of
// AText; -1 when AText does not start so.
int32_t TakeCjkNumber(std::string_view& AText, std::initializer_list<std::string_view> AUnits)
{
  const size_t digits = std::min(AText.find_first_not_of("0123456789"), AText.size());
  for (std::string_view unit : AUnits)
    if (digits > 0 && digits <= 4 && AText.substr(digits, unit.size()) == unit) {
      const int32_t value = ftp_detail::TextToIntDef(AText.substr(0, digits), -1);
      AText.remove_prefix(digits + unit.size());
      return value;
    }
  return -1;
}

// "2023年3月15日", "3月15日" (blanks already removed) and their Korean forms, the
// year only when AWithYear; false for anything else.
bool TryCjkDate(std::string_view AText, bool AWithYear, int32_t& AYear, int32_t& AMonth, int32_t& ADay)
{
  AYear = AWithYear ? TakeCjkNumber(AText, {"年", "년"}) : 0;
  AMonth = TakeCjkNumber(AText, {"月", "월"});
  ADay = TakeCjkNumber(AText, {"日", "일"});
  return AText.empty() && (AWithYear ? AYear >= 1000 : AYear == 0) && AMonth >= 1 && AMonth <= 12 && ADay >= 1 &&
         ADay <= 31;
}

// The Chinese and Korean forms with 年, 月 and 日 (년, 월, 일) that other languages do not
// share, whose parts ls pads with blanks so that they may take one, two or three words:
// "2023年 3月15日", "2024年 3月 5日", "2022年12月 1日" (a year, no time), "12月15日 10:30"
// (month and day, then the time or the year).
TDateAt CjkDateInWordsAt(const TWords& AWords, int32_t AAt, TDateTime AToday)
{
  std::string joined;
  for (int32_t words = 1; words <= 3 && AAt + words - 1 <= std::min(AWords.Count(), TWords::kKept); ++words) {
    joined += AWords.Word(AAt + words - 1);
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (TryCjkDate(joined, true, year, month, day))
      return {ftp_detail::DateAndTimeOrZero(year, month, day, 0, 0, 0), words};
    if (TryCjkDate(joined, false, year, month, day) && TryTimeOrYear(AWords.Word(AAt + words), year, hour, minute)) {
      if (year == 0)
        year = ftp_detail::YearForMonthDay(day, month, AToday);
      return {ftp_detail::DateAndTimeOrZero(year, month, day, hour, minute, 0), words + 1};
    }
  }
  return {};
}

TDateAt DateInWordsAt(const TWords& AWords, int32_t AAt, TDateTime AToday)
{
  const std::string_view first = AWords.Word(AAt);
  const std::string_view second = AWords.Word(AAt + 1);
  int32_t year = 0, hour = 0, minute = 0, second_ = 0;

  // ISO: "2024-03-15 10:30[:05[.fraction]] [+0100]", "2024-03-15" alone, "03-15 10:30".
  const TWords iso(first, '-');
  if (first.find('-') != std::string_view::npos && iso.Count() >= 2 && iso.Count() <= 3) {
    for (int32_t n = 1; n <= iso.Count(); ++n)
      if (!AllDigits(iso.Word(n)))
        return {};
    const bool withYear = iso.Count() == 3;
    if (withYear && iso.Word(1).size() != 4)
      return {};
    const int32_t month = ftp_detail::TextToIntDef(iso.Word(withYear ? 2 : 1), 0);
    const int32_t day = ftp_detail::TextToIntDef(iso.Word(withYear ? 3 : 2), 0);
    const bool clock = TryClock(second, hour, minute, second_);
    if (!withYear && !clock)
      return {};
    year = withYear ? ftp_detail::TextToIntDef(iso.Word(1), 0) : ftp_detail::YearForMonthDay(day, month, AToday);
    if (!clock)
      hour = minute = second_ = 0;
    const int32_t words = !clock ? 1 : IsTimeZone(AWords.Word(AAt + 2)) ? 3 : 2;
    return {ftp_detail::DateAndTimeOrZero(year, month, day, hour, minute, second_), words};
  }

  // "2023年 3月15日", "12月15日 10:30".
  if (const TDateAt cjk = CjkDateInWordsAt(AWords, AAt, AToday); cjk.Words > 0)
    return cjk;

  // "Mär 15 10:30" or "15. Mär 2023".
  int32_t month = MonthOfWord(first);
  int32_t day = DayOfWord(second);
  if (month == 0 || day == 0) {
    day = DayOfWord(first);
    month = MonthOfWord(second);
  }
  if (month == 0 || day == 0 || !TryTimeOrYear(AWords.Word(AAt + 2), year, hour, minute))
    return {};
  if (year == 0)
    year = ftp_detail::YearForMonthDay(day, month, AToday);
  return {ftp_detail::DateAndTimeOrZero(year, month, day, hour, minute, 0), 3};
}

} // namespace

TvoUnixVariantFileInfoParser::TvoUnixVariantFileInfoParser(TTodayFunction AToday) : FToday(std::move(AToday)) {}

bool TvoUnixVariantFileInfoParser::TryLine(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  if (ALine.empty())
    return false;
  const char type = UpperChar(ALine.front());
  const bool device = type == 'B' || type == 'C';
  if (type != '-' && type != 'D' && type != 'L' && !device)
    return false;
  const TWords words(ALine, ' ');
  const std::string_view rights = words.Word(1);
  if (rights.size() < 10 || words.Count() < 5)
    return false;
  const TDateTime today = FToday ? FToday() : ftp_detail::RecentDate();
  // The size is at least the second word (no link count), the date follows it. A device
  // has its numbers there and no size.
  for (int32_t at = 3; at + 1 <= std::min(words.Count(), TWords::kKept - 1); ++at) {
    int64_t size = 0;
    if (device ? DeviceNumberWordsEndingAt(words, at - 1) == 0 : !TrySize(words.Word(at - 1), size))
      continue;
    const TDateAt date = DateInWordsAt(words, at, today);
    if (date.Words == 0 || date.Value <= 0)
      continue;
    std::string_view name = ftp_detail::TrimView(words.From(at + date.Words));
    const size_t arrow = name.find("->");
    if (type == 'L' && arrow != std::string_view::npos)
      name = ftp_detail::TrimView(name.substr(0, arrow));
    if (name.empty())
      return false;
    const std::string upper = UpperCase(rights.substr(0, 10));
    AEntry.IsFolder = type == 'D';
    AEntry.IsSymlink = type == 'L';
    AEntry.IsWriteProtected = upper.find('W') == std::string::npos;
    AEntry.OwnerAccess = ftp_detail::AccessFromTriplet(rights.substr(1, 3));
    AEntry.GroupAccess = ftp_detail::AccessFromTriplet(rights.substr(4, 3));
    AEntry.OtherAccess = ftp_detail::AccessFromTriplet(rights.substr(7, 3));
    AEntry.ByteCount = size;
    AEntry.ModifiedAt = date.Value;
    AEntry.Name = std::string(name);
    return true;
  }
  return false;
}

bool TvoUnixVariantFileInfoParser::ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  return TryLine(AEntry, ALine);
}

// Runs the full parse into a throwaway entry, so it accepts exactly the lines that ParseInto can
// read.
bool TvoUnixVariantFileInfoParser::Recognizes(std::string_view ALine) const
{
  TvoFtpFileInfo probe;
  return TryLine(probe, ALine);
}

// The result is dropped: a line that is not recognized leaves AEntry unchanged.
void TvoUnixVariantFileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  TryLine(AEntry, ALine);
}

std::string TvoUnixVariantFileInfoParser::ComposeLine(const TvoFtpFileInfo& AEntry) const
{
  // A folder takes precedence over a link, and a link is written without its target.
  const char type = AEntry.IsFolder ? 'd' : AEntry.IsSymlink ? 'l' : '-';
  std::string rights;
  // When no class has a right, the rights are taken as unknown and made up from the write
  // protection alone.
  if (!AEntry.OwnerAccess.Empty() || !AEntry.GroupAccess.Empty() || !AEntry.OtherAccess.Empty())
    rights = ftp_detail::AccessToTriplet(AEntry.OwnerAccess) + ftp_detail::AccessToTriplet(AEntry.GroupAccess) +
             ftp_detail::AccessToTriplet(AEntry.OtherAccess);
  else
    rights = AEntry.IsWriteProtected ? "r-xr-xr-x" : "rwxrwxrwx";
  // Seconds are not written, so a time read back from this line is cut to the minute.
  return Format("%c%s 1 owner group %d %s %s", type, rights, AEntry.ByteCount,
                FormatDateTime("yyyy-mm-dd hh:nn", AEntry.ModifiedAt), AEntry.Name);
}

} // namespace vo
