#pragma once

#include "cli/voCliOptionDocs.h"

#include <string>

namespace vo::cli {

/// The man page (roff, man macros) of the program ADoc describes, at version AVersion:
/// name, synopsis, description, the commands with their operands and own options, the
/// options by group, and the footer of --help (URLs, exit status).
std::string ManPage(const TCliProgramDoc& ADoc, const std::string& AVersion);

} // namespace vo::cli
