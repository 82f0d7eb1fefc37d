/*
 * Reads and writes the directory lines of VMS servers, such as "A.TXT;12 2/3 13-JUN-2024 14:20:05
 * [OWNER] (RWED,RWED,RE,)". TryVmsLine serves all three reading methods: it checks the name, the
 * blocks and the date, and only then writes the entry, so a rejected line changes nothing. Owner
 * and rights may be absent and do not decide whether a line is accepted. ComposeLine produces the
 * same layout, with sizes in whole blocks.
 */
#include "ftp/voFtpVmsFileInfo.h"

#include "ftp/voFtpFileInfo_p.h"
#include "ftp/voFtpUtils_p.h"
#include "platform/voDateTime.h"
#include "platform/voFormat.h"
#include "platform/voTextCase.h"

#include <array>

namespace vo {

using ftp_detail::TrimView;
using ftp_detail::TWords;

namespace {

// Bytes in one block; listings give sizes in blocks, so both directions convert with it.
constexpr int64_t kBlockSize = 512;
constexpr std::array<const char*, 12> kVmsMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool AllDigits(std::string_view AText)
{
  return !AText.empty() && AText.find_first_not_of("0123456789") == std::string_view::npos;
}

// "NAME.EXT;12": a name, a semicolon and a version number.
bool IsVersionedName(std::string_view AWord)
{
  // The last semicolon counts, and at least one character must stand before it.
  const size_t semicolon = AWord.rfind(';');
  return semicolon != std::string_view::npos && semicolon > 0 && AllDigits(AWord.substr(semicolon + 1));
}

// "2" or "2/3": the used blocks; false for anything else.
bool TryBlocks(std::string_view AWord, int64_t& AUsed)
{
  const size_t slash = AWord.find('/');
  const std::string_view used = AWord.substr(0, slash);
  // At most 15 digits keep the later multiplication by kBlockSize within 64 bits: 999999999999999
  // * 512 is about 5.1e17.
  if (!AllDigits(used) || used.size() > 15)
    return false;
  // The length includes the slash, so 16 again means 15 digits.
  if (slash != std::string_view::npos && (!AllDigits(AWord.substr(slash + 1)) || AWord.size() - slash > 16))
    return false;
  AUsed = ftp_detail::TextToInt64Def(used, 0);
  return true;
}

// "13-JUN-2024" and "14:20:05" ("14:20", "14:20:05.12", or no time); 0 when invalid.
TDateTime ParseVmsDate(std::string_view ADate, std::string_view ATime)
{
  const TWords parts(ADate, '-');
  // The year needs four digits, so "13-JUN-24" is no date.
  if (parts.Count() != 3 || !AllDigits(parts.Word(1)) || !AllDigits(parts.Word(3)) || parts.Word(3).size() != 4)
    return 0;
  const int32_t month = ftp_detail::EnglishMonth(parts.Word(2));
  const int32_t day = ftp_detail::TextToIntDef(parts.Word(1), 0);
  const int32_t year = ftp_detail::TextToIntDef(parts.Word(3), 0);
  const std::string_view time = ATime.substr(0, ATime.find('.'));
  const TWords clock(time, ':');
  // An empty time is allowed and means midnight. Once there is one, hours and minutes are required
  // and seconds are optional.
  if (!time.empty() &&
      (clock.Count() < 2 || clock.Count() > 3 || !AllDigits(clock.Word(1)) || !AllDigits(clock.Word(2))))
    return 0;
  if (clock.Count() == 3 && !AllDigits(clock.Word(3)))
    return 0;
  return ftp_detail::DateAndTimeOrZero(year, month, day, ftp_detail::TextToIntDef(clock.Word(1), 0),
                                       ftp_detail::TextToIntDef(clock.Word(2), 0),
                                       ftp_detail::TextToIntDef(clock.Word(3), 0));
}

TvoFtpAccess AccessFromVms(std::string_view AText)
{
  TvoFtpAccess access;
  for (char c : AText) {
    switch (UpperChar(c)) {
    case 'R':
      access.Include(TvoFtpAccessRight::faRead);
      break;
    case 'W':
      access.Include(TvoFtpAccessRight::faWrite);
      break;
    case 'E':
      access.Include(TvoFtpAccessRight::faExecute);
      break;
    // Other letters, such as D for delete, have no counterpart in TvoFtpAccess and are passed
    // over.
    default:
      break;
    }
  }
  return access;
}

std::string AccessToVms(TvoFtpAccess AAccess, bool ADelete)
{
  std::string text;
  if (AAccess.Contains(TvoFtpAccessRight::faRead))
    text += 'R';
  if (AAccess.Contains(TvoFtpAccessRight::faWrite))
    text += 'W';
  if (AAccess.Contains(TvoFtpAccessRight::faExecute))
    text += 'E';
  // Delete is not stored in the entry, so it is derived from the write right, and only where the
  // caller asks for it.
  if (ADelete && AAccess.Contains(TvoFtpAccessRight::faWrite))
    text += 'D';
  return text;
}

// "(RWED,RWED,RE,)": system, owner, group, world.
void ReadRights(std::string_view AText, TvoFtpFileInfo& AEntry)
{
  const size_t open = AText.find('(');
  const size_t close = AText.find(')', open);
  // Without a complete pair of parentheses the rights and the write protection stay as they were.
  if (open == std::string_view::npos || close == std::string_view::npos)
    return;
  // Classes start out empty, so one that is missing or blank grants nothing: "(RWED,RWED,RE,)"
  // leaves the world class without rights.
  std::array<std::string_view, 4> classes{};
  std::string_view rest = AText.substr(open + 1, close - open - 1);
  for (size_t i = 0; i < classes.size() && !rest.empty(); ++i) {
    const size_t comma = rest.find(',');
    classes[i] = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  // The system class at index 0 is read only to keep the positions; the entry has no place for it.
  AEntry.OwnerAccess = AccessFromVms(classes[1]);
  AEntry.GroupAccess = AccessFromVms(classes[2]);
  AEntry.OtherAccess = AccessFromVms(classes[3]);
  // The owner's write right alone decides here, unlike the Unix variant parser, where a W in any
  // class is enough.
  AEntry.IsWriteProtected = !AEntry.OwnerAccess.Contains(TvoFtpAccessRight::faWrite);
}

// Fills AEntry from the words of a line; false (AEntry as before) when they are no entry.
bool TryVmsLine(TvoFtpFileInfo& AEntry, std::string_view ALine)
{
  const TWords words(ALine, ' ');
  if (words.Count() < 3)
    return false;
  const std::string_view name = words.Trimmed(1);
  int64_t blocks = 0;
  if (!IsVersionedName(name) || !TryBlocks(words.Trimmed(2), blocks))
    return false;
  const std::string_view fourth = words.Trimmed(4);
  // The time may be missing, and then the fourth word is already the owner in brackets or the
  // rights in parentheses.
  const bool hasTime = !fourth.empty() && fourth.front() != '[' && fourth.front() != '(';
  const TDateTime modified = ParseVmsDate(words.Trimmed(3), hasTime ? fourth : std::string_view());
  if (modified <= 0)
    return false;

  AEntry.ModifiedAt = modified;
  // Used blocks times 512: "2/3" gives 1024 bytes, a figure rounded to blocks, not the exact
  // length.
  AEntry.ByteCount = blocks * kBlockSize;
  const std::string_view bare = name.substr(0, name.rfind(';'));
  // "DOCS.DIR;1" becomes the folder "DOCS", while a file keeps its version, as in "A.TXT;12". More
  // than four characters are required so that a folder's name is not left empty.
  AEntry.IsFolder = bare.size() > 4 && SameText(bare.substr(bare.size() - 4), ".DIR");
  AEntry.Name = AEntry.IsFolder ? std::string(bare.substr(0, bare.size() - 4)) : std::string(name);
  // Starts after the date and time; ReadRights looks for the parenthesis itself and so skips an
  // owner column.
  ReadRights(words.From(hasTime ? 5 : 4), AEntry);
  return true;
}

} // namespace

bool TvoVmsFileInfoParser::ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  return TryVmsLine(AEntry, ALine);
}

bool TvoVmsFileInfoParser::Recognizes(std::string_view ALine) const
{
  TvoFtpFileInfo probe;
  return TryVmsLine(probe, ALine);
}

void TvoVmsFileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  TryVmsLine(AEntry, ALine);
}

// True for a line that holds nothing but a versioned name, as when a long name stands alone and
// its other columns are on the next line.
bool TvoVmsFileInfoParser::StartsTwoLineEntry(std::string_view ALine) const
{
  const std::string_view word = TrimView(ALine);
  return word.find(' ') == std::string_view::npos && IsVersionedName(word);
}

std::string TvoVmsFileInfoParser::ComposeLine(const TvoFtpFileInfo& AEntry) const
{
  // Mirrors TryVmsLine, which strips ".DIR" and the version from a folder; a file without a
  // version gets ";1", as the name would not be recognized otherwise.
  std::string name = AEntry.IsFolder ? AEntry.Name + ".DIR;1" : AEntry.Name;
  if (!IsVersionedName(name))
    name += ";1";
  // Rounds up to whole blocks: 1025 bytes give 1536 / 512 = 3 blocks, 1024 bytes give 2 and an
  // empty file 0.
  const int64_t blocks = AEntry.IsFolder ? 1 : (AEntry.ByteCount + kBlockSize - 1) / kBlockSize;
  int32_t year, month, day;
  DecodeDate(AEntry.ModifiedAt, year, month, day);
  const std::string date =
    Format("%d-%s-%.4d", day, kVmsMonths[static_cast<size_t>(std::clamp(month, 1, 12) - 1)], year) +
    FormatDateTime(" hh:nn:ss", AEntry.ModifiedAt);
  const bool anyRights = !AEntry.OwnerAccess.Empty() || !AEntry.GroupAccess.Empty() || !AEntry.OtherAccess.Empty();
  // With no rights known, only the owner's are made up from the write protection; group and world
  // stay empty.
  const TvoFtpAccess owner =
    anyRights ? AEntry.OwnerAccess
    : AEntry.IsWriteProtected
      ? TvoFtpAccess{TvoFtpAccessRight::faRead, TvoFtpAccessRight::faExecute}
      : TvoFtpAccess{TvoFtpAccessRight::faRead, TvoFtpAccessRight::faWrite, TvoFtpAccessRight::faExecute};
  const std::string rights = "(RWED," + AccessToVms(owner, true) + "," + AccessToVms(AEntry.GroupAccess, false) + "," +
                             AccessToVms(AEntry.OtherAccess, false) + ")";
  // The entry has just one size, so used and allocated blocks are written alike.
  const std::string size = std::to_string(blocks) + "/" + std::to_string(blocks);
  return Format("%-19s %-12s %s  [OWNER]  %s", name, size, date, rights);
}

} // namespace vo
