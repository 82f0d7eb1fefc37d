/*
 * Finds login data in netrc text. LookUpNetrc checks the file's existence and permission bits,
 * reads it whole and passes the text to FindNetrcEntry, which pulls words from TNetrcReader and
 * collects one entry at a time. An entry is judged only when the next one opens or the text ends,
 * since its login may come anywhere in between.
 */
#include "cli/voCliNetrc.h"

#include "cli/voCliError.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vo::cli {
namespace {

class TNetrcReader {
public:
  explicit TNetrcReader(std::string_view AText) : FText(AText) {}

  /// The next word, "" at the end.
  std::string_view Next()
  {
    // A real word has at least one character, so the empty one can mark the end; FPos then stays
    // at the end and further calls answer the same.
    FPos = FText.find_first_not_of(" \t\r\n", FPos);
    if (FPos == std::string_view::npos) {
      FPos = FText.size();
      return {};
    }
    const size_t end = std::min(FText.find_first_of(" \t\r\n", FPos), FText.size());
    const std::string_view word = FText.substr(FPos, end - FPos);
    FPos = end;
    return word;
  }

  /// Skips a macro body: everything up to the next empty line.
  void SkipMacro()
  {
    // FPos stands just behind the macro's name, so an empty line straight after the name ends the
    // macro at once. Without an empty line the rest of the text is skipped.
    const size_t end = FText.find("\n\n", FPos);
    FPos = end == std::string_view::npos ? FText.size() : end + 2;
  }

private:
  std::string_view FText;
  size_t FPos = 0;
};

struct TParsedEntry {
  bool IsDefault = false;
  std::string Machine;
  TCliNetrcEntry Entry;
};

bool Matches(const TParsedEntry& AEntry, std::string_view AHost, std::string_view ALogin)
{
  // A default entry skips the host test but must still carry ALogin when one is given.
  if (!AEntry.IsDefault && AEntry.Machine != AHost)
    return false;
  return ALogin.empty() || AEntry.Entry.Login == ALogin;
}

} // namespace

std::optional<TCliNetrcEntry> FindNetrcEntry(std::string_view AText, std::string_view AHost, std::string_view ALogin)
{
  TNetrcReader reader(AText);
  std::optional<TParsedEntry> current;
  for (std::string_view word = reader.Next(); !word.empty(); word = reader.Next()) {
    if (word == "machine" || word == "default") {
      if (current && Matches(*current, AHost, ALogin))
        return current->Entry;
      current = TParsedEntry{word == "default", word == "machine" ? std::string(reader.Next()) : "", {}};
    } else if (word == "macdef") {
      reader.Next();
      reader.SkipMacro();
    } else if (current && word == "login") {
      current->Entry.Login = reader.Next();
    } else if (current && word == "password") {
      // The value is consumed here, so a password spelled "machine" does not open an entry.
      current->Entry.Password = reader.Next();
    } else if (current && word == "account") {
      current->Entry.Account = reader.Next();
    }
  }
  if (current && Matches(*current, AHost, ALogin))
    return current->Entry;
  return std::nullopt;
}

std::optional<TCliNetrcEntry> LookUpNetrc(const std::string& AFileName, std::string_view AHost, std::string_view ALogin)
{
  struct stat info {};
  // Only a missing file counts as "no entry"; other failures, such as a folder that may not be
  // searched, are raised.
  if (stat(AFileName.c_str(), &info) != 0) {
    if (errno == ENOENT)
      return std::nullopt;
    throw ECliError(TCliExit::ceLocalFile, AFileName + ": " + std::strerror(errno));
  }
  // Passwords in a file others can read are no secret: refuse it, as ftp does.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    throw ECliError(TCliExit::ceLocalFile,
                    AFileName + " is accessible by others; it holds passwords, so make it private (chmod 600)");
  std::ifstream file(AFileName, std::ios::binary);
  std::stringstream text;
  // An empty file inserts nothing, which marks text as failed but not file, so it passes the check
  // below and yields no entry.
  text << file.rdbuf();
  if (!file)
    throw ECliError(TCliExit::ceLocalFile, AFileName + ": cannot be read");
  return FindNetrcEntry(text.str(), AHost, ALogin);
}

std::string DefaultNetrcFile()
{
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.netrc" : std::string();
}

} // namespace vo::cli
