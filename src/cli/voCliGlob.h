#pragma once

#include <string>
#include <string_view>

namespace vo::cli {

/// Whether AName is a shell-style pattern: holds "*", "?" or "[".
bool IsGlobPattern(std::string_view AName);

/// Whether AName matches APattern as a shell matches one file name: "*" any run, "?" one
/// character (of UTF-8), "[...]" one of a set ("[!...]" none of it), "\" takes the next character
/// as it is; a leading "." only matches a leading "." of the pattern.
bool GlobMatches(const std::string& APattern, const std::string& AName);

} // namespace vo::cli
