#pragma once

#include <string>

namespace vo::cli {

/// What `voftp --version` prints: "voftp <version>", then the versions of the library and
/// of OpenSSL that run, one a line.
std::string VersionText();

} // namespace vo::cli
