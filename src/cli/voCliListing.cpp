/*
 * Collects a remote folder's entries through the FTP client's listing event and formats them as
 * long lines or JSON. EntryFrom reduces the parser's record to the program's own, and ListFolder
 * gathers these before the formatters see them. The JSON path checks names byte by byte, since a
 * server may send names in any encoding.
 */
#include "cli/voCliListing.h"

#include "ftp/voFtp.h"
#include "platform/voDateTime.h"

#include <fmt/format.h>

namespace vo::cli {
namespace {

std::string RightsOf(TvoFtpAccess AAccess)
{
  return std::string(1, AAccess.Contains(TvoFtpAccessRight::faRead) ? 'r' : '-') +
         (AAccess.Contains(TvoFtpAccessRight::faWrite) ? 'w' : '-') +
         (AAccess.Contains(TvoFtpAccessRight::faExecute) ? 'x' : '-');
}

// Length of the UTF-8 sequence starting at AText[APos], 0 when it is not valid UTF-8.
size_t Utf8Length(const std::string& AText, size_t APos)
{
  const auto lead = static_cast<unsigned char>(AText[APos]);
  const size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
  // C0 and C1 could only start overlong forms, and leads above F4 would pass the end of Unicode.
  // The size test keeps a sequence cut off at the end of the text from being read past it.
  if (length == 0 || APos + length > AText.size() || lead == 0xC0 || lead == 0xC1 || lead > 0xF4)
    return 0;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(AText[APos + i]) & 0xC0) != 0x80)
      return 0;
  return length;
}

} // namespace

TCliRemoteEntry EntryFrom(const TvoFtpFileInfo& AInfo)
{
  TCliRemoteEntry entry;
  entry.Name = AInfo.Name;
  entry.IsFolder = AInfo.IsFolder;
  entry.IsSymlink = AInfo.IsSymlink;
  entry.Size = AInfo.ByteCount;
  entry.Modified = AInfo.ModifiedAt;
  entry.ModifiedUtc = AInfo.ModifiedAtUtc;
  // Three empty sets are taken as a listing without rights, which leaves Rights empty instead of
  // "---------".
  if (!AInfo.OwnerAccess.Empty() || !AInfo.GroupAccess.Empty() || !AInfo.OtherAccess.Empty())
    entry.Rights = RightsOf(AInfo.OwnerAccess) + RightsOf(AInfo.GroupAccess) + RightsOf(AInfo.OtherAccess);
  return entry;
}

std::vector<TCliRemoteEntry> ListFolder(TvoFtp& AFtp, const std::string& APath)
{
  std::vector<TCliRemoteEntry> entries;
  // The handler refers to a local vector, so the caller's handler has to be put back on both ways
  // out, or a later listing would write to a vector that is gone.
  const TvoDirectoryListingEvent saved = AFtp.OnDirectoryListing;
  AFtp.OnDirectoryListing = [&entries](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
    if (!AInfo.Name.empty() && AInfo.Name != "." && AInfo.Name != "..")
      entries.push_back(EntryFrom(AInfo));
  };
  try {
    AFtp.ListDirectory(APath);
  } catch (...) {
    AFtp.OnDirectoryListing = saved;
    throw;
  }
  AFtp.OnDirectoryListing = saved;
  return entries;
}

std::string FormatLongEntry(const TCliRemoteEntry& AEntry)
{
  // The link test comes first, so a link that is also marked as a folder still shows as l.
  const char type = AEntry.IsSymlink ? 'l' : AEntry.IsFolder ? 'd' : '-';
  const std::string rights = AEntry.Rights.empty() ? "?????????" : AEntry.Rights;
  const std::string date = AEntry.Modified != 0 ? FormatDateTime("yyyy-mm-dd hh:nn", AEntry.Modified) : "-";
  return fmt::format("{}{} {:>12}  {:<16}  {}", type, rights, AEntry.Size, date, AEntry.Name);
}

std::string FormatJsonEntry(const TCliRemoteEntry& AEntry)
{
  const char* type = AEntry.IsSymlink ? "link" : AEntry.IsFolder ? "dir" : "file";
  std::string text =
    fmt::format("{{\"name\":{},\"type\":\"{}\",\"size\":{}", JsonString(AEntry.Name), type, AEntry.Size);
  // The quotes around T keep it literal in the format, and nn stands for minutes because mm is the
  // month.
  if (AEntry.Modified != 0)
    text += ",\"modified\":\"" + FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", AEntry.Modified) + "\"";
  return text + "}";
}

std::string JsonString(const std::string& AText)
{
  std::string text = "\"";
  for (size_t i = 0; i < AText.size();) {
    const auto c = static_cast<unsigned char>(AText[i]);
    const size_t length = Utf8Length(AText, i);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || length == 0) {
      text += fmt::format("\\u{:04x}", c);
    } else {
      text.append(AText, i, length);
      i += length;
      continue;
    }
    ++i;
  }
  return text + "\"";
}

} // namespace vo::cli
