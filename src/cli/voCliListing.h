#pragma once

#include "platform/voTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vo {
class TvoFtp;
class TvoFtpFileInfo;
} // namespace vo

namespace vo::cli {

/// One entry of a remote folder as the program uses it.
struct TCliRemoteEntry {
  std::string Name;
  bool IsFolder = false;
  bool IsSymlink = false;
  int64_t Size = 0;
  /// Local time; 0 when the listing gives none.
  TDateTime Modified = 0;
  /// UTC, to the second, from a machine listing (MLSD); 0 when the listing gives none.
  TDateTime ModifiedUtc = 0;
  /// "rwxr-xr-x", or "" when the listing gives no rights.
  std::string Rights;
};

TCliRemoteEntry EntryFrom(const TvoFtpFileInfo& AInfo);

/// The parsed entries of the listing of APath (the current folder when empty); lines
/// no parser recognizes and the entries "." and ".." are left out.
std::vector<TCliRemoteEntry> ListFolder(TvoFtp& AFtp, const std::string& APath);

/// "drwxr-xr-x  4096  2024-01-15 10:30  name" (type l for links, - for files; "-" for
/// an unknown date).
std::string FormatLongEntry(const TCliRemoteEntry& AEntry);
/// {"name":"…","type":"file|dir|link","size":N,"modified":"2024-01-15T10:30:00"}; the
/// date is left out when unknown, the name escaped so that any bytes give valid JSON.
std::string FormatJsonEntry(const TCliRemoteEntry& AEntry);
/// AText as a JSON string with its quotes: control characters, quote and backslash
/// escaped; bytes that are not UTF-8 escaped as the Latin-1 characters they would be.
std::string JsonString(const std::string& AText);

} // namespace vo::cli
