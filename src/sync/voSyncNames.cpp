/*
 * Checks single names and joins them into "/"-separated paths.
 */
#include "sync/voSyncNames.h"

namespace vo {

bool IsSafeSyncName(std::string_view AName)
{
  if (AName.empty() || AName == "." || AName == "..")
    return false;
  for (char c : AName) {
    // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20, refusing
    // UTF-8 names.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
      return false;
  }
  return true;
}

std::string JoinSyncPath(std::string_view AFolder, std::string_view AName)
{
  if (AFolder.empty())
    return std::string(AName);
  std::string path(AFolder);
  if (path.back() != '/')
    path += '/';
  return path.append(AName);
}

} // namespace vo
