#pragma once

#include <string>
#include <string_view>

namespace vo::cli {

/// True when AName, a name from a listing (or a local folder), can be one path component
/// on either side without leaving its folder or breaking a command line: not empty, not
/// "." or "..", and free of "/", "\", NUL and control characters.
bool IsSafeEntryName(std::string_view AName);

/// AName with control characters and backslashes shown as \xNN, for a warning about it
/// (a name must not drive the terminal).
std::string PrintableName(std::string_view AName);

} // namespace vo::cli
