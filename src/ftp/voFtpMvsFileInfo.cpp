#include "ftp/voFtpMvsFileInfo.h"

#include "ftp/voFtpFileInfo_p.h"
#include "ftp/voFtpUtils_p.h"
#include "platform/voTextCase.h"
#include "text/voUtils.h"

#include <algorithm>
#include <array>

namespace vo {

using ftp_detail::TWords;

namespace {

bool AllOf(std::string_view AText, std::string_view ACharacters)
{
  // Empty text is refused explicitly, as the search alone would accept it; callers rely on this
  // for missing words, which come back empty.
  return !AText.empty() && AText.find_first_not_of(ACharacters) == std::string_view::npos;
}

bool AllDigits(std::string_view AText)
{
  return AllOf(AText, "0123456789");
}

bool IsOneOf(std::string_view AWord, std::initializer_list<std::string_view> AChoices)
{
  return std::find(AChoices.begin(), AChoices.end(), AWord) != AChoices.end();
}

// "2024/06/13"; 0 when it is no date.
TDateTime ParseSlashDate(std::string_view AText)
{
  const TWords parts(AText, '/');
  // The year needs exactly four digits, while month and day may be shorter. Whether they form a
  // real date is left to DateAndTimeOrZero, so callers only compare the result with 0.
  if (parts.Count() != 3 || parts.Word(1).size() != 4 || !AllDigits(parts.Word(1)) || !AllDigits(parts.Word(2)) ||
      !AllDigits(parts.Word(3)))
    return 0;
  return ftp_detail::DateAndTimeOrZero(ftp_detail::TextToIntDef(parts.Word(1), 0),
                                       ftp_detail::TextToIntDef(parts.Word(2), 0),
                                       ftp_detail::TextToIntDef(parts.Word(3), 0), 0, 0, 0);
}

// "2024/06/13", or "07/16/97" (month, day, two-digit year) of older servers; 0 when it is
// no date.
TDateTime ParseReferredDate(std::string_view AText)
{
  const TWords parts(AText, '/');
  if (parts.Count() == 3 && parts.Word(1).size() == 2 && parts.Word(2).size() == 2 && parts.Word(3).size() == 2 &&
      AllDigits(parts.Word(1)) && AllDigits(parts.Word(2)) && AllDigits(parts.Word(3)))
    return ftp_detail::DateAndTimeOrZero(ExpandTwoDigitYear(ftp_detail::TextToIntDef(parts.Word(3), 0)),
                                         ftp_detail::TextToIntDef(parts.Word(1), 0),
                                         ftp_detail::TextToIntDef(parts.Word(2), 0), 0, 0, 0);
  return ParseSlashDate(AText);
}

// A data set name as listed, without the quotes of a fully qualified one.
std::string DatasetName(std::string_view AWord)
{
  // Longer than two, so that a bare pair of quotes is not reduced to an empty name.
  if (AWord.size() > 2 && AWord.front() == '\'' && AWord.back() == '\'')
    AWord = AWord.substr(1, AWord.size() - 2);
  return std::string(AWord);
}

bool IsDatasetOrganization(std::string_view AWord)
{
  return IsOneOf(AWord, {"PS", "PO", "PO-E", "DA", "IS", "VS", "VSAM"});
}

bool IsVolumeSerial(std::string_view AWord)
{
  return AWord.size() <= 6 && AllOf(AWord, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$#@");
}

// "3390", or "3380D" of older servers.
bool IsUnit(std::string_view AWord)
{
  return AWord.size() >= 4 && AWord.size() <= 5 && AllDigits(AWord.substr(0, 4)) &&
         (AWord.size() == 4 || (AWord[4] >= 'A' && AWord[4] <= 'Z'));
}

// The data set lines, their columns read from the left as far as they are there:
//   [volume [unit]] [referred [ext used recfm lrecl blksz]] dsorg dsname
// "WYOSPT 3390 2024/06/13 3 150 FB 80 27920 PO SOURCE.CNTL" as most servers list them,
// without the unit ("WYOSPT 2024/06/13 3 150 FB 80 27920 PO SOURCE.CNTL", LISTLEVEL 2),
// with "**NONE**" as the date of a data set never referenced, "?" for unknown record
// attributes, and VSAM clusters and their components with their columns left blank
// ("VSAM USER.KSDS", "WYOSPT 3390 VSAM USER.KSDS.DATA"). A date column that holds no
// date makes the line no data set.
bool TryDataset(TvoFtpFileInfo& AEntry, const TWords& AWords)
{
  const int32_t count = AWords.Count();
  if (count < 2 || count > 10 || !IsDatasetOrganization(AWords.Word(count - 1)))
    return false;
  const std::string_view organization = AWords.Word(count - 1);
  const bool vsam = organization == "VSAM" || organization == "VS";
  const int32_t columns = count - 2;
  int32_t at = 1;
  if (columns > 0) {
    if (!IsVolumeSerial(AWords.Word(at++)))
      return false;
    if (at <= columns && IsUnit(AWords.Word(at)))
      ++at;
  }
  TDateTime date = 0;
  const bool dated = at <= columns;
  if (dated) {
    const std::string_view referred = AWords.Word(at++);
    date = ParseReferredDate(referred);
    if (date <= 0 && referred != "**NONE**")
      return false;
  }
  // Extents, tracks, record format, length and block size follow the date; only a VSAM
  // line leaves the date out.
  if (columns - at + 1 > 5 || (!dated && !vsam))
    return false;
  AEntry.ModifiedAt = date;
  AEntry.IsFolder = organization.substr(0, 2) == "PO";
  AEntry.Name = DatasetName(AWords.Word(count));
  return true;
}

// "Migrated  OLD.ARCHIVE", "Pseudo Directory  USER.PROCLIB" and
// "ARCIVE Not Direct Access Device  KJ.IOP998.ERROR.PL".
bool TryNameOnlyDataset(TvoFtpFileInfo& AEntry, const TWords& AWords)
{
  const int32_t count = AWords.Count();
  const bool migrated = count == 2 && AWords.Word(1) == "Migrated";
  const bool pseudo = count == 3 && AWords.Word(1) == "Pseudo" && AWords.Word(2) == "Directory";
  // The first word is left unchecked, since it is the volume and differs from line to line.
  const bool tape = count == 6 && AWords.Word(2) == "Not" && AWords.Word(3) == "Direct" && AWords.Word(4) == "Access" &&
                    AWords.Word(5) == "Device";
  if (!migrated && !pseudo && !tape)
    return false;
  AEntry.IsFolder = pseudo;
  AEntry.Name = DatasetName(AWords.Word(count));
  return true;
}

bool IsMemberName(std::string_view AWord)
{
  // The length has only an upper bound here; an empty word fails in AllOf.
  return AWord.size() <= 8 && AllOf(AWord, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$#@");
}

// "MEMBER1   01.03 2022/01/15 2024/06/13 14:20    45    40     5 USERID" (the time may
// carry seconds; the user id may be missing).
bool TryMemberWithStatistics(TvoFtpFileInfo& AEntry, const TWords& AWords)
{
  if (AWords.Count() < 8 || AWords.Count() > 9 || !IsMemberName(AWords.Word(1)))
    return false;
  const std::string_view version = AWords.Word(2);
  const size_t dot = version.find('.');
  if (dot == std::string_view::npos || !AllDigits(version.substr(0, dot)) || !AllDigits(version.substr(dot + 1)))
    return false;
  // The creation date and the three counts only confirm the layout and are not stored.
  if (ParseSlashDate(AWords.Word(3)) <= 0 || !AllDigits(AWords.Word(6)) || !AllDigits(AWords.Word(7)) ||
      !AllDigits(AWords.Word(8)))
    return false;
  const TDateTime changed = ParseSlashDate(AWords.Word(4));
  const TDateTime time = ftp_detail::ParseTimeOfDay(AWords.Word(5));
  // A time of 0 may be midnight or a failed parse, so the text is checked instead of the value:
  // "00:00" must pass.
  if (changed <= 0 || AWords.Word(5).find(':') == std::string_view::npos || !AllOf(AWords.Word(5), "0123456789:"))
    return false;
  AEntry.ModifiedAt = changed + time;
  AEntry.Name = std::string(AWords.Word(1));
  return true;
}

// "IEFBR14   000008   00000A          00 FO             RN RU            31    ANY": a
// load module, its size in hexadecimal bytes, ending with its addressing and residence
// modes.
bool TryLoadModule(TvoFtpFileInfo& AEntry, const TWords& AWords)
{
  const int32_t count = AWords.Count();
  constexpr std::string_view kHex = "0123456789ABCDEF";
  // The size may have up to eight hexadecimal digits, which always fit the 64-bit sum below; the
  // third column must have exactly six.
  if (count < 6 || !IsMemberName(AWords.Word(1)) || !AllOf(AWords.Word(2), kHex) || AWords.Word(2).size() > 8 ||
      !AllOf(AWords.Word(3), kHex) || AWords.Word(3).size() != 6)
    return false;
  // Taken from the end because the attribute columns before them vary in number. In the sample
  // above, "31" and "ANY" are the last two words.
  if (!IsOneOf(AWords.Word(count - 1), {"24", "31", "64", "ANY"}) || !IsOneOf(AWords.Word(count), {"24", "ANY"}))
    return false;
  int64_t size = 0;
  // The digits were checked against kHex, so each find succeeds and its position is the digit's
  // value: "00001A" gives 1 * 16 + 10 = 26.
  for (char c : AWords.Word(2))
    size = size * 16 + static_cast<int64_t>(kHex.find(c));
  AEntry.ByteCount = size;
  AEntry.Name = std::string(AWords.Word(1));
  return true;
}

// "JOB01234", "J0123456", "TSU01236", "STC00042" and their seven-digit forms.
bool IsJobId(std::string_view AWord)
{
  // Three letters and five digits here, one letter and seven digits below; both forms are eight
  // characters long.
  for (std::string_view prefix : {"JOB", "TSU", "STC"})
    if (AWord.size() == 8 && AWord.substr(0, 3) == prefix && AllDigits(AWord.substr(3)))
      return true;
  return AWord.size() == 8 && (AWord[0] == 'J' || AWord[0] == 'T' || AWord[0] == 'S') && AllDigits(AWord.substr(1));
}

bool IsJobStatus(std::string_view AWord)
{
  return IsOneOf(AWord, {"OUTPUT", "ACTIVE", "INPUT", "HELD"});
}

// "JOBNAME1 JOB01234 USERID   OUTPUT A        RC=0000 3 spool files", and the shorter
// lines of servers with the first JES interface level: "IBMUSER1  JOB01906  OUTPUT    3
// Spool Files", "IBMUSER1  JOB01907  ACTIVE".
bool TryJob(TvoFtpFileInfo& AEntry, const TWords& AWords)
{
  if (AWords.Count() < 3 || !IsJobId(AWords.Word(2)))
    return false;
  const bool levelTwo = AWords.Count() >= 4 && IsJobStatus(AWords.Word(4));
  const bool levelOne =
    IsJobStatus(AWords.Word(3)) &&
    (AWords.Count() == 3 || (AWords.Count() == 6 && AllDigits(AWords.Word(4)) && SameText(AWords.Word(5), "Spool") &&
                             SameText(AWords.Word(6), "Files")));
  if (!levelTwo && !levelOne)
    return false;
  AEntry.Name = std::string(AWords.Word(2));
  return true;
}

bool TryMvsLine(TvoFtpFileInfo& AEntry, std::string_view ALine)
{
  const TWords words(ALine, ' ');
  // Words beyond the kept ones read as empty, and several layouts look at the last word, so a
  // longer line is refused at once.
  if (words.Count() > TWords::kKept)
    return false;
  // The order matters only where a line could fit two layouts; the earlier one then wins.
  return TryDataset(AEntry, words) || TryNameOnlyDataset(AEntry, words) || TryMemberWithStatistics(AEntry, words) ||
         TryLoadModule(AEntry, words) || TryJob(AEntry, words);
}

} // namespace

bool TvoMvsFileInfoParser::ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  return TryMvsLine(AEntry, ALine);
}

bool TvoMvsFileInfoParser::Recognizes(std::string_view ALine) const
{
  TvoFtpFileInfo probe;
  return TryMvsLine(probe, ALine);
}

void TvoMvsFileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  TryMvsLine(AEntry, ALine);
}

std::string TvoMvsFileInfoParser::ComposeLine(const TvoFtpFileInfo&) const
{
  // No line is composed for this format; the result is empty for every entry.
  return {};
}

} // namespace vo
