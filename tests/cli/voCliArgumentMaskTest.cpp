#include "cli/voCliArgumentMask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo::cli {
namespace {

TEST(CliArgumentMask, BlanksEveryPasswordAndNothingElse)
{
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
    {{"ls", "ftp://u:secret@host/p:a@b"}, {"ls", "ftp://u:******@host/p:a@b"}},
    {{"ls", "ftps://u:p@ss@host:21/"}, {"ls", "ftps://u:****@host:21/"}},
    {{"ls", "ftp://user@host/"}, {"ls", "ftp://user@host/"}},
    {{"-u", "bob:pw", "ls", "ftp://h/"}, {"-u", "bob:**", "ls", "ftp://h/"}},
    {{"--user=bob:pw", "ls"}, {"--user=bob:**", "ls"}},
    {{"--user", "bob", "ls"}, {"--user", "bob", "ls"}},
    {{"--socks5", "s:sp@gate:1080"}, {"--socks5", "s:**@gate:1080"}},
    {{"--socks5", "gate:1080"}, {"--socks5", "gate:1080"}},
    {{"--proxy", "http://p:pp@proxy:3128"}, {"--proxy", "http://p:**@proxy:3128"}},
    {{"--ftp-proxy", "site://g:gp@gate:21"}, {"--ftp-proxy", "site://g:**@gate:21"}},
    {{"put", "local:file", "ftp://h/"}, {"put", "local:file", "ftp://h/"}},
  };
  for (const auto& [arguments, expected] : cases) {
    std::vector<std::string> storage = {"voftp"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage)
      argv.push_back(argument.data());
    HideArgumentSecrets(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(std::vector<std::string>(storage.begin() + 1, storage.end()), expected) << arguments.back();
  }
}

} // namespace
} // namespace vo::cli
