#include "cli/voCliGlob.h"

#include <gtest/gtest.h>

namespace vo::cli {
namespace {

TEST(CliGlob, MatchesAsAShellMatchesOneName)
{
  struct TCase {
    const char* Pattern;
    const char* Name;
    bool Matches;
  };
  const TCase cases[] = {
    {"*.iso", "a.iso", true},
    {"*.iso", "a.iso.part", false},
    {"*.iso", ".hidden.iso", false},
    {".*.iso", ".hidden.iso", true},
    {"?.iso", "ab.iso", false},
    {"?.iso", "\xC3\xA9.iso", true},
    {"[ab].iso", "b.iso", true},
    {"[!ab].iso", "b.iso", false},
    {"[a-c]*", "c file", true},
    {"odd\\[1\\].iso", "odd [1].iso", false},
    {"odd \\[1\\].iso", "odd [1].iso", true},
    {"*", "-dash", true},
    {"*", "", true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(GlobMatches(c.Pattern, c.Name), c.Matches) << c.Pattern << " ~ " << c.Name;
  EXPECT_TRUE(IsGlobPattern("a*"));
  EXPECT_TRUE(IsGlobPattern("[x]"));
  EXPECT_FALSE(IsGlobPattern("plain name.txt"));
}

} // namespace
} // namespace vo::cli
