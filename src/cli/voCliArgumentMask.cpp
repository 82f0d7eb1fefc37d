#include "cli/voCliArgumentMask.h"

#include <cstring>
#include <string_view>

namespace vo::cli {
namespace {

void Blank(char* AFrom, char* ATo)
{
  for (char* c = AFrom; c < ATo; ++c)
    *c = '*';
}

// "scheme://user:password@host...": the password, up to the last "@" before the path.
void HideInUrl(char* AText)
{
  char* start = std::strstr(AText, "://");
  if (!start)
    return;
  start += 3;
  char* end = start + std::strcspn(start, "/");
  char* at = nullptr;
  for (char* c = start; c < end; ++c)
    if (*c == '@')
      at = c;
  if (!at)
    return;
  char* colon = static_cast<char*>(std::memchr(start, ':', static_cast<size_t>(at - start)));
  if (colon)
    Blank(colon + 1, at);
}

// "user:password" of --user, or "user:password@host:port" of the SOCKS options (whose
// text without "@" is host and port only).
void HideInLogin(char* AText, bool AHostFollows)
{
  char* at = std::strrchr(AText, '@');
  if (AHostFollows && !at)
    return;
  char* end = at ? at : AText + std::strlen(AText);
  char* colon = static_cast<char*>(std::memchr(AText, ':', static_cast<size_t>(end - AText)));
  if (colon)
    Blank(colon + 1, end);
}

bool IsUserOption(std::string_view AOption)
{
  return AOption == "-u" || AOption == "--user";
}

bool TakesLogin(std::string_view AOption)
{
  return IsUserOption(AOption) || AOption == "--socks4" || AOption == "--socks4a" || AOption == "--socks5";
}

} // namespace

void HideArgumentSecrets(int AArgc, char** AArgv)
{
  for (int i = 1; i < AArgc; ++i) {
    char* argument = AArgv[i];
    const std::string_view text(argument);
    const size_t equals = text.find('=');
    if (text.find("://") != std::string_view::npos)
      HideInUrl(argument);
    else if (text.starts_with("--") && equals != std::string_view::npos && TakesLogin(text.substr(0, equals)))
      HideInLogin(argument + equals + 1, !IsUserOption(text.substr(0, equals)));
    else if (TakesLogin(text) && i + 1 < AArgc && !std::strstr(AArgv[i + 1], "://"))
      HideInLogin(AArgv[++i], !IsUserOption(text));
  }
}

} // namespace vo::cli
