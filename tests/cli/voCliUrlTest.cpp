#include "cli/voCliUrl.h"

#include "cli/voCliError.h"

#include <gtest/gtest.h>

namespace vo::cli {
namespace {

struct TUrlCase {
  const char* Text;
  bool Implicit;
  const char* User;
  const char* Password;
  bool HasPassword;
  const char* Host;
  int32_t Port;
  const char* Path;
};

TEST(CliUrl, ReadsEveryPartAndDecodesThem)
{
  const TUrlCase cases[] = {
    {"ftp://host", false, "", "", false, "host", 21, ""},
    {"ftp://host/", false, "", "", false, "host", 21, ""},
    {"ftps://host/dir/", true, "", "", false, "host", 990, "dir/"},
    {"ftp://u@host:2121/a%20b.txt", false, "u", "", false, "host", 2121, "a b.txt"},
    {"ftp://u:@host/x", false, "u", "", true, "host", 21, "x"},
    {"ftp://us%40er:p%3Aa%40ss@host/x", false, "us@er", "p:a@ss", true, "host", 21, "x"},
    {"ftp://u:p@ss@host/x", false, "u", "p@ss", true, "host", 21, "x"},
    {"ftp://[::1]:2121/x", false, "", "", false, "::1", 2121, "x"},
    {"ftps://u:p@[fe80::1]/", true, "u", "p", true, "fe80::1", 990, ""},
    {"ftp://host/%2Fabs/path", false, "", "", false, "host", 21, "/abs/path"},
    {"ftp://host//abs", false, "", "", false, "host", 21, "/abs"},
    {"ftp://host/a?b#c", false, "", "", false, "host", 21, "a?b#c"},
    {"ftp://host/%E2%82%AC", false, "", "", false, "host", 21, "\xE2\x82\xAC"},
    {"ftpes://u:p@host/dir/", false, "u", "p", true, "host", 21, "dir/"},
  };
  for (const TUrlCase& c : cases) {
    const TCliUrl url = ParseFtpUrl(c.Text);
    EXPECT_EQ(url.ImplicitTls, c.Implicit) << c.Text;
    EXPECT_EQ(url.ExplicitTls, std::string_view(c.Text).starts_with("ftpes://")) << c.Text;
    EXPECT_EQ(url.User, c.User) << c.Text;
    EXPECT_EQ(url.Password, c.Password) << c.Text;
    EXPECT_EQ(url.HasPassword, c.HasPassword) << c.Text;
    EXPECT_EQ(url.Host, c.Host) << c.Text;
    EXPECT_EQ(url.Port, c.Port) << c.Text;
    EXPECT_EQ(url.Path, c.Path) << c.Text;
  }
}

TEST(CliUrl, RefusesWhatIsNoFtpUrlOrWouldBreakACommand)
{
  for (const char* text :
       {"", "host/path", "http://host/", "ftp://", "ftp:///path", "ftp://host:0/", "ftp://host:65536/",
        "ftp://host:21x/", "ftp://host:/", "ftp://[::1/", "ftp://[::1]x/", "ftp://ho st/", "ftp://host/a%0Db",
        "ftp://host/a%0Ab", "ftp://host/a%00b", "ftp://u%0D%0AUSER:x@host/", "ftp://u:p%0A@host/"}) {
    try {
      ParseFtpUrl(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const ECliError& error) {
      EXPECT_EQ(error.Exit(), TCliExit::ceUsage) << text;
    }
  }
}

TEST(CliUrl, NameAndFolderOfAPath)
{
  EXPECT_EQ(BaseName("a/b/c.txt"), "c.txt");
  EXPECT_EQ(BaseName("c.txt"), "c.txt");
  EXPECT_EQ(BaseName("a/b/"), "");
  EXPECT_EQ(BaseName("../../etc/passwd"), "passwd");
  EXPECT_EQ(DirectoryPart("a/b/c.txt"), "a/b/");
  EXPECT_EQ(DirectoryPart("c.txt"), "");
  EXPECT_EQ(DirectoryPart("/c.txt"), "/");
}

} // namespace
} // namespace vo::cli
