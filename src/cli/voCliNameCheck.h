#pragma once

#include <string>
#include <string_view>

namespace vo::cli {

/// AName with control characters and backslashes shown as \xNN, for a warning about it
/// (a name must not drive the terminal).
std::string PrintableName(std::string_view AName);

} // namespace vo::cli
