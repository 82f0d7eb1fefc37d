#pragma once

#include <string>
#include <vector>

namespace vo::cli {

/// Where the file of default options lives: $XDG_CONFIG_HOME/voftp/config, else
/// $HOME/.config/voftp/config; empty when neither variable is set.
std::string ConfigFilePath();

/// The options of the config file at APath as command-line words, in order: one long
/// option a line, "name", "name value", "name = value" or "name: value", the leading
/// "--" optional, the value optionally in double quotes; blank lines and lines starting
/// with "#" are skipped. No file gives no words. Raises ECliError (usage) naming the file
/// and line for a line that is no option, and (local file) for a file that cannot be read.
std::vector<std::string> ReadConfigFile(const std::string& APath);

} // namespace vo::cli
