/*
 * Finds the file of default options and turns its lines into command-line words. ReadConfigFile
 * drops blank and comment lines and hands the others to AddLine, which appends the option name
 * and, if there is one, its value as a separate word.
 */
#include "cli/voCliConfigFile.h"

#include "cli/voCliError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vo::cli {
namespace {

std::string Trimmed(const std::string& AText)
{
  // Including "\r" lets files with Windows line ends work.
  const size_t first = AText.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return {};
  return AText.substr(first, AText.find_last_not_of(" \t\r") - first + 1);
}

// name [ [=|:] value ]
void AddLine(const std::string& ALine, const std::string& AWhere, std::vector<std::string>& AWords)
{
  std::string line = Trimmed(ALine);
  if (line.starts_with("--"))
    line.erase(0, 2);
  // "name = 5" is cut at the first blank, giving "--name"; the rest, trimmed and freed of its "=",
  // gives "5".
  const size_t end = line.find_first_of(" \t=:");
  const std::string name = line.substr(0, end);
  if (name.empty() || name.front() == '-')
    throw ECliError(TCliExit::ceUsage, AWhere + ": expected a long option (name or name = value)");
  AWords.push_back("--" + name);
  if (end == std::string::npos)
    return;
  std::string value = Trimmed(line.substr(end));
  if (!value.empty() && (value.front() == '=' || value.front() == ':'))
    value = Trimmed(value.substr(1));
  // Quotes go after trimming, so blanks inside them survive. The size test leaves a lone quote
  // alone.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  // An empty value, even a quoted one, adds no word.
  if (!value.empty())
    AWords.push_back(value);
}

} // namespace

std::string ConfigFilePath()
{
  // A variable set to an empty string counts as unset.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/voftp/config";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/voftp/config";
  return {};
}

std::vector<std::string> ReadConfigFile(const std::string& APath)
{
  std::vector<std::string> words;
  std::ifstream file(APath);
  if (!file) {
    // ENOTDIR means a parent in the path is no folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR)
      return words;
    throw ECliError(TCliExit::ceLocalFile, APath + ": " + std::strerror(errno));
  }
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string text = Trimmed(line);
    if (!text.empty() && text.front() != '#')
      AddLine(text, APath + " line " + std::to_string(number), words);
  }
  return words;
}

} // namespace vo::cli
