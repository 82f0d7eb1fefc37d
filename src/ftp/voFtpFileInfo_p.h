#pragma once

// Word splitting of the listing parsers; not part of the installed headers.

#include "ftp/voFtpFileInfo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vo::ftp_detail {

/// The first character that is not a decimal digit; 0 when there is none.
char FirstNonDigit(std::string_view AText);
/// "hh:nn[:ss]" with an optional AM or PM after it; 0 when the parts are no time of day.
TDateTime ParseTimeOfDay(std::string_view AText);
/// "rwx" (any case, "-" for a missing right) as a set; empty for fewer than three characters.
TvoFtpAccess AccessFromTriplet(std::string_view AText);
std::string AccessToTriplet(TvoFtpAccess AAccess);
/// The rights of the lowest octal digit of a Unix mode: 4 read, 2 write, 1 execute.
TvoFtpAccess AccessFromModeBits(int32_t ABits);
/// The octal number of one to AMaxDigits digits that AText is; false when it is none.
bool ParseOctal(std::string_view AText, size_t AMaxDigits, int32_t& AValue);
/// 1 to 12 for "Jan" to "Dec" in any case; 0 for anything else.
int32_t EnglishMonth(std::string_view AText);
/// A date from year, month and day plus a time of day; 0 when they form none.
TDateTime DateAndTimeOrZero(int32_t AYear, int32_t AMonth, int32_t ADay, int32_t AHour, int32_t AMinute,
                            int32_t ASecond);
/// The local date, looked up at most once a second on each thread.
TDateTime RecentDate();
/// The year of a month and day shown with a time of day, seen from AToday: last year when
/// that month and day are still to come, otherwise AToday's year.
int32_t YearForMonthDay(int32_t ADay, int32_t AMonth, TDateTime AToday);

/// Removes leading and trailing characters at or below the space.
inline std::string_view TrimView(std::string_view AText)
{
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!AText.empty() && blank(AText.front()))
    AText.remove_prefix(1);
  while (!AText.empty() && blank(AText.back()))
    AText.remove_suffix(1);
  return AText;
}

/// The words of a text at one delimiter character, found in a single pass: the maximal
/// runs without the delimiter, as WordCount, ExtractWord and WordPosition count them, so a
/// line is split once instead of once per word asked for. Only the first kKept words can
/// be asked for (every layout reads fewer); all are counted. Views into the text, which
/// must outlive this object.
class TWords {
public:
  static constexpr int32_t kKept = 12;

  TWords(std::string_view AText, char ADelimiter) : FText(AText)
  {
    size_t i = 0;
    while (i < AText.size()) {
      while (i < AText.size() && AText[i] == ADelimiter)
        ++i;
      if (i == AText.size())
        break;
      const size_t start = i;
      while (i < AText.size() && AText[i] != ADelimiter)
        ++i;
      if (FCount < kKept)
        FWords[FCount] = AText.substr(start, i - start);
      ++FCount;
    }
  }

  int32_t Count() const noexcept { return FCount; }
  /// Word AN (from 1); empty when there is none.
  std::string_view Word(int32_t AN) const noexcept { return Kept(AN) ? FWords[AN - 1] : std::string_view(); }
  /// Word AN trimmed.
  std::string_view Trimmed(int32_t AN) const noexcept { return TrimView(Word(AN)); }
  /// The text from the first character of word AN to its end; empty when there is none.
  std::string_view From(int32_t AN) const noexcept
  {
    return Kept(AN) ? FText.substr(static_cast<size_t>(FWords[AN - 1].data() - FText.data())) : std::string_view();
  }

private:
  bool Kept(int32_t AN) const noexcept { return AN >= 1 && AN <= std::min(FCount, kKept); }

  std::string_view FText;
  std::array<std::string_view, kKept> FWords{};
  int32_t FCount = 0;
};

} // namespace vo::ftp_detail
