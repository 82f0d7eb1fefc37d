#pragma once

#include "cli/voCliOptions.h"

#include <optional>

namespace vo::cli {

/// Reads the command line into AOptions with CLI11. Returns the exit status when the
/// program is done already (help, the version or the exit-code table printed: 0; a usage error
/// explained on standard error: 2), nothing when the command is to run.
std::optional<int> ParseArguments(int AArgc, const char* const* AArgv, TCliOptions& AOptions);

} // namespace vo::cli
