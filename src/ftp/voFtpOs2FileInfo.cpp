/*
 * Reads and composes listing lines made of size, optional attributes, date, time and name. The
 * reading methods all call TryOs2Line, which takes the words from left to right and fills the
 * entry only after every part has passed, so a refused line leaves it unchanged. Recognizes does
 * the same on a throwaway entry.
 */
#include "ftp/voFtpOs2FileInfo.h"

#include "ftp/voFtpFileInfo_p.h"
#include "ftp/voFtpUtils_p.h"
#include "platform/voDateTime.h"
#include "platform/voFormat.h"
#include "text/voUtils.h"

namespace vo {

using ftp_detail::TWords;

namespace {

bool AllDigits(std::string_view AText)
{
  return !AText.empty() && AText.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsAttribute(std::string_view AWord)
{
  return AWord == "DIR" ||
         (!AWord.empty() && AWord.size() <= 4 && AWord.find_first_not_of("ARHS") == std::string_view::npos);
}

// "05-12-97", "04-23-103" (2003) and "05-12-2024"; 0 when it is no date.
TDateTime ParseOs2Date(std::string_view AText)
{
  const TWords parts(AText, '-');
  if (parts.Count() != 3 || !AllDigits(parts.Word(1)) || !AllDigits(parts.Word(2)) || !AllDigits(parts.Word(3)) ||
      parts.Word(3).size() > 4)
    return 0;
  int32_t year = ftp_detail::TextToIntDef(parts.Word(3), 0);
  // The value decides, not the number of digits: "103" is below 1000 and gives 1900 + 103 = 2003,
  // "2024" is kept, and "0097" is treated like "97".
  year = year < 100 ? ExpandTwoDigitYear(year) : year < 1000 ? 1900 + year : year;
  return ftp_detail::DateAndTimeOrZero(year, ftp_detail::TextToIntDef(parts.Word(1), 0),
                                       ftp_detail::TextToIntDef(parts.Word(2), 0), 0, 0, 0);
}

// "16:44"; negative when it is no time of day.
TDateTime ParseOs2Time(std::string_view AText)
{
  const TWords parts(AText, ':');
  if (parts.Count() != 2 || !AllDigits(parts.Word(1)) || !AllDigits(parts.Word(2)))
    return -1;
  TDateTime time = 0;
  return TryEncodeTime(ftp_detail::TextToIntDef(parts.Word(1), -1), ftp_detail::TextToIntDef(parts.Word(2), -1), 0, 0,
                       time)
           ? time
           : -1;
}

bool TryOs2Line(TvoFtpFileInfo& AEntry, std::string_view ALine)
{
  const TWords words(ALine, ' ');
  int64_t size = 0;
  // The least a line can have is size, date, time and name. AllDigits also keeps out a signed
  // size.
  if (words.Count() < 4 || !AllDigits(words.Word(1)) || !ftp_detail::TryTextToInt64(words.Word(1), size))
    return false;
  // The attributes, up to the date.
  int32_t at = 2;
  bool folder = false;
  // Takes up to three attribute words, or none. In "825583 A 05-12-97 16:44 README.TXT" it stops
  // with at = 3, so the date is word 3, the time word 4 and the name starts at word 5.
  while (at < words.Count() && at < 5 && IsAttribute(words.Word(at))) {
    folder = folder || words.Word(at) == "DIR";
    ++at;
  }
  const TDateTime date = ParseOs2Date(words.Word(at));
  const TDateTime time = ParseOs2Time(words.Word(at + 1));
  const std::string_view name = ftp_detail::TrimView(words.From(at + 2));
  // The two tests differ because 0 marks a failed date but is a valid time: a file stamped "00:00"
  // must pass.
  if (date <= 0 || time < 0 || name.empty())
    return false;
  AEntry.ByteCount = size;
  AEntry.IsFolder = folder;
  AEntry.ModifiedAt = date + time;
  AEntry.Name = std::string(name);
  return true;
}

} // namespace

bool TvoOs2FileInfoParser::ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  return TryOs2Line(AEntry, ALine);
}

bool TvoOs2FileInfoParser::Recognizes(std::string_view ALine) const
{
  TvoFtpFileInfo probe;
  return TryOs2Line(probe, ALine);
}

void TvoOs2FileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  TryOs2Line(AEntry, ALine);
}

std::string TvoOs2FileInfoParser::ComposeLine(const TvoFtpFileInfo& AEntry) const
{
  // Parsing keeps no attribute except DIR, so a file is written with a fixed "A".
  return Format("%12d %6s %s  %s  %s", AEntry.IsFolder ? 0 : AEntry.ByteCount, AEntry.IsFolder ? "DIR" : "A",
                FormatDateTime("mm-dd-yy", AEntry.ModifiedAt), FormatDateTime("hh:nn", AEntry.ModifiedAt), AEntry.Name);
}

} // namespace vo
