#pragma once

#include "cli/voCliOptionDocs.h"

#include <string>

namespace vo::cli {

/// A bash completion script for the program ADoc describes: its commands, the options
/// of the program and of the command typed, and the values of an option that takes one
/// (its choices, files, folders).
std::string BashCompletion(const TCliProgramDoc& ADoc);

/// The same for zsh (a #compdef function for _arguments).
std::string ZshCompletion(const TCliProgramDoc& ADoc);

} // namespace vo::cli
