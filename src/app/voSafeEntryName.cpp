/*
 * Scans a name byte by byte, as unsigned values so that UTF-8 bytes don't count as control
 * characters.
 */
#include "app/voSafeEntryName.h"

namespace vo {

bool IsSafeEntryName(std::string_view AName)
{
  if (AName.empty() || AName == "." || AName == "..")
    return false;
  for (const char c : AName) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
      return false;
  }
  return true;
}

} // namespace vo
