/*
 * Reads and writes machine listing lines, and builds the option text that asks a server for the
 * facts used here. ApplyLine splits a line at its first space, passes each fact through
 * ForEachFact to ApplyFact, and settles write protection once all facts are in. Only the form of a
 * line decides whether it is accepted; a value that cannot be read leaves its field alone.
 */
#include "ftp/voFtpMlsd.h"

#include "ftp/voFtpFileInfo_p.h"
#include "ftp/voFtpTimeValue.h"
#include "ftp/voFtpUtils_p.h"
#include "platform/voFormat.h"
#include "platform/voTextCase.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vo {

namespace {

// The facts the parser uses, in the order OPTS MLST asks for them.
constexpr std::array<std::string_view, 11> kUsedFacts = {"type",       "size",           "modify",   "perm",
                                                         "unix.mode",  "unix.owner",     "unix.uid", "unix.ownername",
                                                         "unix.group", "unix.groupname", "unix.gid"};

// How sure a fact is of the owner or group it names: a name beats a number.
enum TNameRank : int32_t { nrNone, nrNumber, nrOwnerFact, nrName };

// What has to be remembered from one fact to the next within a line, because the facts may come in
// any order. It starts afresh for each line.
struct TFactState {
  TNameRank OwnerRank = nrNone;
  TNameRank GroupRank = nrNone;
  bool HasPerm = false;
};

bool StartsWithText(std::string_view AText, std::string_view APrefix) noexcept
{
  return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

void ApplyType(TvoFtpFileInfo& AEntry, std::string_view AValue)
{
  AEntry.EntryType.assign(AValue);
  AEntry.IsFolder = SameText(AValue, "dir") || SameText(AValue, "cdir") || SameText(AValue, "pdir");
  // Compared as a prefix because more text may follow the type, as in "OS.unix=slink:/target".
  AEntry.IsSymlink = StartsWithText(AValue, "OS.unix=slink") || StartsWithText(AValue, "OS.unix=symlink");
}

void ApplyMode(TvoFtpFileInfo& AEntry, std::string_view AValue)
{
  // pyftpdlib writes the octal number as Python does: "0o644".
  if (AValue.size() > 2 && AValue[0] == '0' && (AValue[1] == 'o' || AValue[1] == 'O'))
    AValue.remove_prefix(2);
  int32_t mode = 0;
  // Six digits leave room for the file type bits in front of the rights: "100644" is accepted, and
  // the mask below keeps 0644.
  if (!ftp_detail::ParseOctal(AValue, 6, mode))
    return;
  AEntry.UnixMode = mode & 07777;
  // The shifts bring each digit to the lowest place, the one that is read: 0754 gives 7 for the
  // owner, 5 for the group and 4 for others.
  AEntry.OwnerAccess = ftp_detail::AccessFromModeBits(mode >> 6);
  AEntry.GroupAccess = ftp_detail::AccessFromModeBits(mode >> 3);
  AEntry.OtherAccess = ftp_detail::AccessFromModeBits(mode);
}

void ApplyModify(TvoFtpFileInfo& AEntry, std::string_view AValue)
{
  TDateTime utc = 0;
  TDateTime local = 0;
  // Both times are set or neither, so the UTC and the local time cannot disagree about whether the
  // entry has one.
  if (!ParseFtpTimeValue(AValue, utc) || !UtcToLocalDateTime(utc, local))
    return;
  AEntry.ModifiedAtUtc = utc;
  AEntry.ModifiedAt = local;
}

void ApplyName(std::string& AField, TNameRank& AHeld, TNameRank ARank, std::string_view AValue)
{
  // Makes the result independent of the order of facts: after "unix.owner=bob", a "unix.uid=1000"
  // ranks lower and is ignored, while the reverse order replaces 1000 with bob. At equal rank the
  // later value wins.
  if (AValue.empty() || ARank < AHeld)
    return;
  AField.assign(AValue);
  AHeld = ARank;
}

bool IsNumber(std::string_view AText) noexcept
{
  for (char c : AText)
    if (c < '0' || c > '9')
      return false;
  return !AText.empty();
}

// A size is digits alone: a sign or a blank makes it as malformed as any other text.
void ApplySize(TvoFtpFileInfo& AEntry, std::string_view AValue)
{
  if (IsNumber(AValue))
    ftp_detail::TryTextToInt64(AValue, AEntry.ByteCount);
}

void ApplyFact(TvoFtpFileInfo& AEntry, TFactState& AState, std::string_view AName, std::string_view AValue)
{
  if (SameText(AName, "type"))
    ApplyType(AEntry, AValue);
  else if (SameText(AName, "size"))
    ApplySize(AEntry, AValue);
  else if (SameText(AName, "modify"))
    ApplyModify(AEntry, AValue);
  else if (SameText(AName, "perm")) {
    AEntry.Permissions.assign(AValue);
    AState.HasPerm = true;
  } else if (SameText(AName, "unix.mode"))
    ApplyMode(AEntry, AValue);
  else if (SameText(AName, "unix.ownername"))
    ApplyName(AEntry.Owner, AState.OwnerRank, nrName, AValue);
  else if (SameText(AName, "unix.owner"))
    // Some servers put the number here, others the name.
    ApplyName(AEntry.Owner, AState.OwnerRank, IsNumber(AValue) ? nrNumber : nrOwnerFact, AValue);
  else if (SameText(AName, "unix.uid"))
    ApplyName(AEntry.Owner, AState.OwnerRank, nrNumber, AValue);
  else if (SameText(AName, "unix.groupname"))
    ApplyName(AEntry.Group, AState.GroupRank, nrName, AValue);
  else if (SameText(AName, "unix.group"))
    ApplyName(AEntry.Group, AState.GroupRank, IsNumber(AValue) ? nrNumber : nrOwnerFact, AValue);
  else if (SameText(AName, "unix.gid"))
    ApplyName(AEntry.Group, AState.GroupRank, nrNumber, AValue);
}

// A file is protected without "w" (write) in perm, a folder without "c" (create files)
// and "m" (make folders); with no perm fact, the mode decides.
bool WriteProtected(const TvoFtpFileInfo& AEntry, const TFactState& AState)
{
  // An empty perm still counts as given, and protects the entry. A folder with "el" is protected,
  // one with "cel" is not.
  if (AState.HasPerm)
    return AEntry.Permissions.find_first_of(AEntry.IsFolder ? "cmCM" : "wW") == std::string::npos;
  // A negative mode means that none is known, and the entry then counts as writable. 0444 has no
  // write bit and is protected; 0644 keeps 0200 and is not.
  return AEntry.UnixMode >= 0 && (AEntry.UnixMode & 0222) == 0;
}

// Runs AVisit(name, value) for each fact of AFacts; false when one is malformed.
template <typename TVisit>
bool ForEachFact(std::string_view AFacts, TVisit&& AVisit)
{
  while (!AFacts.empty()) {
    // For a last fact without ";", the end is the end of the text, and the minimum at the loop's
    // foot keeps the removal within it.
    const size_t end = std::min(AFacts.find(';'), AFacts.size());
    const std::string_view fact = AFacts.substr(0, end);
    // The first "=" divides name from value, so "type=OS.unix=slink" has the value
    // "OS.unix=slink".
    const size_t equals = fact.find('=');
    // An empty fact, as between the semicolons of "type=file;;", has no "=" and makes the line
    // malformed; an empty value is allowed.
    if (equals == std::string_view::npos || equals == 0)
      return false;
    AVisit(fact.substr(0, equals), fact.substr(equals + 1));
    AFacts.remove_prefix(std::min(end + 1, AFacts.size()));
  }
  return true;
}

bool IsUsedFact(std::string_view AName)
{
  for (std::string_view used : kUsedFacts)
    if (SameText(AName, used))
      return true;
  return false;
}

} // namespace

namespace {

// The facts of ALine into AEntry, then the name; false (AEntry partly filled) for a line
// that is no machine listing line.
bool ApplyLine(TvoFtpFileInfo& AEntry, std::string_view ALine)
{
  // A line that begins with a space has no facts and is still accepted, with the rest as its name.
  const size_t space = ALine.find(' ');
  if (space == std::string_view::npos || space + 1 == ALine.size())
    return false;
  TFactState state;
  const bool wellFormed = ForEachFact(ALine.substr(0, space), [&](std::string_view AName, std::string_view AValue) {
    ApplyFact(AEntry, state, AName, AValue);
  });
  if (!wellFormed)
    return false;
  // Has to follow the loop: the answer depends on type, perm and mode together, whichever came
  // last.
  AEntry.IsWriteProtected = WriteProtected(AEntry, state);
  AEntry.Name.assign(ALine.substr(space + 1));
  return true;
}

} // namespace

bool ParseMlsdLine(TvoFtpFileInfo& AEntry, std::string_view ALine)
{
  if (ApplyLine(AEntry, ALine))
    return true;
  // The facts before the malformed one have already been stored, so the entry is cleared.
  AEntry.Clear();
  return false;
}

void TvoMlsdFileInfoParser::ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  // Checked first, so that a malformed line leaves the entry as it was.
  if (Recognizes(ALine))
    ApplyLine(AEntry, ALine);
}

bool TvoMlsdFileInfoParser::Recognizes(std::string_view ALine) const
{
  // These tests must stay the same as those in ApplyLine: ParseInto ignores the result of
  // ApplyLine and relies on this check alone.
  const size_t space = ALine.find(' ');
  if (space == std::string_view::npos || space + 1 == ALine.size())
    return false;
  return ForEachFact(ALine.substr(0, space), [](std::string_view, std::string_view) {});
}

bool TvoMlsdFileInfoParser::ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const
{
  // Goes through the line once, where ParseInto does so twice; the price is that a failure clears
  // the entry.
  return ParseMlsdLine(AEntry, ALine);
}

std::string TvoMlsdFileInfoParser::ComposeLine(const TvoFtpFileInfo& AEntry) const
{
  std::string line = "type=";
  // The stored type comes first, so that a type other than a file, folder or link is written back
  // as it was read.
  if (!AEntry.EntryType.empty())
    line += AEntry.EntryType;
  else
    line += AEntry.IsFolder ? "dir" : AEntry.IsSymlink ? "OS.unix=slink" : "file";
  line += ";";
  if (!AEntry.IsFolder)
    line += "size=" + std::to_string(AEntry.ByteCount) + ";";
  // Zero stands for no known time, and the fact is then left out.
  if (AEntry.ModifiedAtUtc != 0)
    line += "modify=" + FormatFtpTimeValue(AEntry.ModifiedAtUtc) + ";";
  if (!AEntry.Permissions.empty())
    line += "perm=" + AEntry.Permissions + ";";
  if (AEntry.UnixMode >= 0) {
    line += Format("unix.mode=%04o;", AEntry.UnixMode & 07777);
  }
  return line + " " + AEntry.Name;
}

std::string MlstOptionsFor(std::string_view AFeature)
{
  std::string_view facts = AFeature;
  const size_t space = facts.find(' ');
  // Skips the word before the first space; without a space no facts are offered and the result is
  // empty.
  facts = space == std::string_view::npos ? std::string_view() : facts.substr(space + 1);
  std::string wanted;
  bool differs = false;
  while (!facts.empty()) {
    const size_t end = std::min(facts.find(';'), facts.size());
    std::string_view name = ftp_detail::TrimView(facts.substr(0, end));
    facts.remove_prefix(std::min(end + 1, facts.size()));
    const bool enabled = !name.empty() && name.back() == '*';
    if (enabled)
      name.remove_suffix(1);
    const bool used = !name.empty() && IsUsedFact(name);
    if (used)
      wanted += std::string(name) + ";";
    // A fact counts as different when it is used but not sent, or sent but not used.
    // "size*;perm;unique*;" differs twice and gives "size;perm;", while "size*;perm*;unique;"
    // differs nowhere and gives an empty text.
    differs = differs || used != enabled;
  }
  return differs ? wanted : std::string();
}

} // namespace vo
