/*
 * Checks netrc handling in two layers: FindNetrcEntry searches text already in memory, and
 * LookUpNetrc reads a file after judging its permissions. The first test runs a table of texts,
 * hosts and logins; the second changes one temporary file's mode between lookups.
 */
#include "cli/voCliNetrc.h"

#include "cli/voCliError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace vo::cli {
namespace {

struct TNetrcCase {
  const char* Name;
  const char* Text;
  const char* Host;
  const char* Login;
  bool Found;
  const char* ExpectedLogin;
  const char* ExpectedPassword;
};

TEST(CliNetrc, FindsTheEntryForAHostAndLogin)
{
  // The macro body runs up to the empty line, so the "machine evil.example" inside it must not
  // become an entry; that host falls through to default. An empty login takes a host's first
  // entry, while "carol" skips alice's.
  const char* text = "machine a.example login alice password pa\n"
                     "machine b.example\n\tlogin bob\n\tpassword pb account ab\n"
                     "macdef init\ncd /pub\nmachine evil.example login mallory password pm\n\n"
                     "machine a.example login carol password pc\n"
                     "default login anonymous password guest\n";
  const TNetrcCase cases[] = {
    {"first for host", text, "a.example", "", true, "alice", "pa"},
    {"by login", text, "a.example", "carol", true, "carol", "pc"},
    {"words over lines", text, "b.example", "", true, "bob", "pb"},
    {"macro body is no entry", text, "evil.example", "", true, "anonymous", "guest"},
    {"default for the rest", text, "c.example", "", true, "anonymous", "guest"},
    {"login not there", "machine a.example login alice password pa\n", "a.example", "zed", false, "", ""},
    {"no such host", "machine a.example login alice password pa\n", "b.example", "", false, "", ""},
    {"empty", "", "a.example", "", false, "", ""},
    {"cut off", "machine a.example login", "a.example", "", true, "", ""},
  };
  for (const TNetrcCase& c : cases) {
    const auto entry = FindNetrcEntry(c.Text, c.Host, c.Login);
    ASSERT_EQ(entry.has_value(), c.Found) << c.Name;
    // Cases that expect no entry have no login or password to compare.
    if (entry) {
      EXPECT_EQ(entry->Login, c.ExpectedLogin) << c.Name;
      EXPECT_EQ(entry->Password, c.ExpectedPassword) << c.Name;
    }
  }
  EXPECT_EQ(FindNetrcEntry(text, "b.example", "")->Account, "ab");
}

TEST(CliNetrc, RefusesAFileOthersMayReadAndIgnoresAMissingOne)
{
  char folder[] = "/tmp/voftp-netrc-XXXXXX";
  // mkdtemp writes the final name over the X's, which is why folder is a writable array.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/netrc";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first lookup.
  std::ofstream(file) << "machine h login u password secret\n";
  for (const mode_t mode : {0600, 0400}) {
    chmod(file.c_str(), mode);
    EXPECT_EQ(LookUpNetrc(file, "h", "")->Password, "secret") << std::oct << mode;
  }
  // Any access for group or others is refused, even write without read as in 0602.
  for (const mode_t mode : {0644, 0640, 0604, 0660, 0602}) {
    chmod(file.c_str(), mode);
    try {
      LookUpNetrc(file, "h", "");
      // Not fatal, so the remaining modes are still tried.
      ADD_FAILURE() << "accepted mode " << std::oct << mode;
    } catch (const ECliError& error) {
      EXPECT_EQ(error.Exit(), TCliExit::ceLocalFile);
      EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
    }
  }
  // A missing file gives an empty result, not an exception.
  EXPECT_FALSE(LookUpNetrc(std::string(folder) + "/none", "h", "").has_value());
  unlink(file.c_str());
  rmdir(folder);
}

} // namespace
} // namespace vo::cli
