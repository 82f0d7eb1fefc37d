#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// One right of a Unix rights triplet (the values are the bits of a TvoFtpAccess).
enum class TvoFtpAccessRight : uint8_t { faRead = 1, faWrite = 2, faExecute = 4 };

/// A set of TvoFtpAccessRight.
class TvoFtpAccess {
public:
  constexpr TvoFtpAccess() noexcept = default;
  constexpr TvoFtpAccess(std::initializer_list<TvoFtpAccessRight> ARights) noexcept
  {
    for (TvoFtpAccessRight right : ARights)
      Include(right);
  }
  constexpr void Include(TvoFtpAccessRight ARight) noexcept { FBits |= static_cast<uint8_t>(ARight); }
  constexpr bool Contains(TvoFtpAccessRight ARight) const noexcept
  {
    return (FBits & static_cast<uint8_t>(ARight)) != 0;
  }
  constexpr bool Empty() const noexcept { return FBits == 0; }
  constexpr uint8_t Bits() const noexcept { return FBits; }
  friend constexpr bool operator==(TvoFtpAccess, TvoFtpAccess) noexcept = default;

private:
  uint8_t FBits = 0;
};

/// One entry of a directory listing. Not thread-safe.
class TvoFtpFileInfo : public TObject {
public:
  TvoFtpFileInfo() noexcept = default;

  /// Every field false, 0, empty or the empty set.
  void Clear() noexcept;
  /// Copies every field of ASource; with no source, Clear.
  virtual void CopyFrom(const TvoFtpFileInfo* ASource);
  /// Clears, then fills the entry from ALine with the first parser of the process-wide
  /// registry (voFtpParserRegistry.h) that recognizes it; a line no parser recognizes
  /// leaves the entry cleared. Never raises for the content of the line.
  void Parse(std::string_view ALine);

  bool IsWriteProtected = false;
  bool IsFolder = false;
  int64_t ByteCount = 0;
  std::string Name;
  /// 0 when not known.
  TDateTime ModifiedAt = 0;
  bool IsSymlink = false;
  TvoFtpAccess OwnerAccess;
  TvoFtpAccess OtherAccess;
  TvoFtpAccess GroupAccess;
  // The facts of machine listings (MLSD, MLST); other formats leave them empty and -1.
  /// The type fact as sent ("file", "dir", "cdir", "pdir", "OS.unix=slink:/target", ...).
  std::string EntryType;
  /// The perm fact as sent ("adfrw", "flcdmpe", ...).
  std::string Permissions;
  /// The permission bits of the unix.mode fact (0644); -1 when not given.
  int32_t UnixMode = -1;
  /// The owner's and the group's name, else their number (unix.ownername, unix.owner,
  /// unix.uid and their group counterparts).
  std::string Owner;
  std::string Group;
  /// The modification time in UTC (ModifiedAt is local time); 0 when the listing does not
  /// say which zone its times are in.
  TDateTime ModifiedAtUtc = 0;
};

/// A listing format: recognizes lines of its layout, reads them into entries and writes
/// entries back as lines. Parsers hold no state that parsing changes, so one instance
/// serves every line. None of the operations raises for the content of a line.
class TvoFtpFileInfoParser : public TObject {
public:
  /// Fills AEntry from ALine (fields the line does not give are left as they are).
  virtual void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const = 0;
  /// A listing line of this format for AEntry.
  virtual std::string ComposeLine(const TvoFtpFileInfo& AEntry) const = 0;
  /// True when ALine is in this format.
  virtual bool Recognizes(std::string_view ALine) const = 0;
  /// Recognizes, then ParseInto when it does; a parser that can only recognize a line by
  /// parsing it overrides this to parse once. AEntry is as before when false.
  virtual bool ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const;
  /// True when ALine, which this format does not recognize alone, is the first line of an
  /// entry it spreads over two lines; a listing then parses it joined by a space with the
  /// next line. False unless a format overrides it.
  virtual bool StartsTwoLineEntry(std::string_view ALine) const;
};

/// The layout of Windows servers: "01-15-24  03:45PM       <DIR>          name" or a size
/// in place of "<DIR>". Words are separated by spaces; the date is month, day and year at
/// its first non-digit character, the time hours, minutes (and seconds) with an optional
/// AM/PM; the name is the rest of the line from the fourth word on.
class TvoMsDosFileInfoParser : public TvoFtpFileInfoParser {
public:
  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
};

/// The Unix long listing: rights, links, owner, group, size, month, day, time or year,
/// name ("-rw-r--r-- 1 ftp ftp 1234 Jan 15 10:30 a file.txt"). A missing owner or group
/// column is found by trying the size in the fifth, fourth, third and second word.
/// Symbolic links lose their "-> target" part.
class TvoUnixFileInfoParser : public TvoFtpFileInfoParser {
public:
  using TTodayFunction = std::function<TDateTime()>;

  /// AToday answers today's date; by default the local clock's. A listing with a time of
  /// day instead of a year is dated relative to it.
  explicit TvoUnixFileInfoParser(TTodayFunction AToday = nullptr);

  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
  /// On a cleared AEntry (the only way the registry calls it).
  bool ParseIfRecognized(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;

  /// The year of a month and day shown with a time of day: last year when that month and
  /// day are still to come this year, otherwise this year.
  int32_t YearForMonthDay(int32_t ADay, int32_t AMonth) const;
  /// True when ADate is not older than six months before today (dates in the future
  /// count as within), so a listing shows its time of day rather than its year.
  bool IsWithinSixMonths(TDateTime ADate) const;

private:
  TDateTime Today() const;

  TTodayFunction FToday;
};

/// The AS/400 layout: owner, size, date, time, object type, name
/// ("QSYS 77824 02/23/00 15:09:55 *DIR QSYS/"), or the short form owner, object type,
/// name for members. The date is day, month and year in any of the orders mm/dd/yy,
/// dd/mm/yy and yy/mm/dd. Lines of this format are not composed: ComposeLine is empty.
class TvoAs400FileInfoParser : public TvoFtpFileInfoParser {
public:
  void ParseInto(TvoFtpFileInfo& AEntry, std::string_view ALine) const override;
  std::string ComposeLine(const TvoFtpFileInfo& AEntry) const override;
  bool Recognizes(std::string_view ALine) const override;
};

/// The handler of every parsed listing line: the entry (valid during the call only; copy
/// it with CopyFrom to keep it) and the raw line.
using TvoDirectoryListingEvent =
  std::function<void(TObject* Sender, const TvoFtpFileInfo& AFileInfo, const std::string& Source)>;

} // namespace VOFTP_EXPORT
