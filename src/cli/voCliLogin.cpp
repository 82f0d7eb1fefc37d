/*
 * Settles the user and password for a connection by trying the command line, the URL, the netrc
 * and the terminal in turn. ResolveCredentials returns as soon as a password is known, so later
 * sources are not touched.
 */
#include "cli/voCliLogin.h"

#include "cli/voCliNetrc.h"
#include "cli/voCliPrompt.h"

#include <optional>

namespace vo::cli {
namespace {

std::optional<TCliNetrcEntry> NetrcEntry(const TCliOptions& AOptions, const TCliUrl& AUrl, const std::string& AUser)
{
  const std::string file = !AOptions.NetrcFile.empty() ? AOptions.NetrcFile
                           : AOptions.NetrcDefault     ? DefaultNetrcFile()
                                                       : std::string();
  if (file.empty())
    return std::nullopt;
  return LookUpNetrc(file, AUrl.Host, AUser);
}

} // namespace

TCliCredentials ResolveCredentials(const TCliOptions& AOptions, const TCliUrl& AUrl)
{
  TCliCredentials login{AUrl.User, AUrl.Password};
  bool hasPassword = AUrl.HasPassword;
  if (!AOptions.User.empty()) {
    // The first colon splits: "bob:a:b" gives user bob and password a:b. "bob:" counts as an empty
    // password, so nothing is asked. Without a colon any password from the URL is dropped with its
    // user.
    const size_t colon = AOptions.User.find(':');
    login.User = AOptions.User.substr(0, colon);
    hasPassword = colon != std::string::npos;
    login.Password = hasPassword ? AOptions.User.substr(colon + 1) : std::string();
  }
  if (hasPassword)
    return login;
  if (const auto entry = NetrcEntry(AOptions, AUrl, login.User)) {
    // A user already given is kept; the entry then supplies just the password.
    if (login.User.empty())
      login.User = entry->Login;
    login.Password = entry->Password;
    return login;
  }
  if (login.User.empty())
    return {"anonymous", "voftp@"};
  if (const auto answer = PromptSecret("Password for " + login.User + "@" + AUrl.Host + ": "))
    login.Password = *answer;
  return login;
}

} // namespace vo::cli
