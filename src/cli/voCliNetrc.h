#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vo::cli {

struct TCliNetrcEntry {
  std::string Login;
  std::string Password;
  std::string Account;
};

/// Finds the entry for AHost in netrc text (the first "machine AHost" whose login is
/// ALogin when ALogin is not empty, else "default"). Grammar: words separated by blanks
/// and line breaks; "machine NAME" or "default" opens an entry, "login", "password" and
/// "account" take the next word, "macdef NAME" skips its body up to an empty line, any
/// other word is ignored.
std::optional<TCliNetrcEntry> FindNetrcEntry(std::string_view AText, std::string_view AHost, std::string_view ALogin);

/// Reads AFileName and finds the entry as FindNetrcEntry does. A missing file is no
/// entry; a file that others may read or write raises ECliError (local file), as does
/// one that cannot be read.
std::optional<TCliNetrcEntry> LookUpNetrc(const std::string& AFileName, std::string_view AHost,
                                          std::string_view ALogin);

/// ~/.netrc, or "" when HOME is not set.
std::string DefaultNetrcFile();

} // namespace vo::cli
