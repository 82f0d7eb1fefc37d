#pragma once

#include "cli/voCliOptions.h"

#include <memory>
#include <optional>

namespace CLI {
class App;
}

namespace vo::cli {

/// The command line's table: every option and command with its help, bound to AOptions. The
/// same table gives --help, the man page and the shell completions.
std::unique_ptr<CLI::App> NewArgumentTable(TCliOptions& AOptions);

/// Reads the command line into AOptions with CLI11. Returns the exit status when the
/// program is done already (help, the version or the exit-code table printed: 0; a usage error
/// explained on standard error: 2), nothing when the command is to run.
std::optional<int> ParseArguments(int AArgc, const char* const* AArgv, TCliOptions& AOptions);

} // namespace vo::cli
