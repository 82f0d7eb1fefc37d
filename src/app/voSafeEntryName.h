#pragma once

#include <string_view>

namespace vo {

/// True when AName, a name from a listing or a local folder, can be one path component on
/// either side without leaving its folder: not empty, not "." or "..", and free of "/",
/// "\", NUL and control characters. Folder transfers skip every other name.
bool IsSafeEntryName(std::string_view AName);

} // namespace vo
