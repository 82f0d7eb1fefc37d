/*
 * Checks that what follows PASS or ACCT and a blank is shown as three asterisks, whatever the case
 * of the command, while PASSIVE, a bare PASS and PASS as an argument stay unchanged.
 */
#include "ftp/voFtpCommandMask.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

struct TMaskCase {
  const char* Line;
  const char* Shown;
};

TEST(FtpCommandMask, HidesOnlyTheArgumentsOfPassAndAcct)
{
  const TMaskCase cases[] = {
    {"PASS secret", "PASS ***"},
    {"pass secret with spaces", "pass ***"},
    {"ACCT billing-pw", "ACCT ***"},
    {"PASS ", "PASS ***"},
    {"USER anonymous", "USER anonymous"},
    {"PASSIVE secret", "PASSIVE secret"},
    {"PASS", "PASS"},
    {"RETR PASS secret", "RETR PASS secret"},
    {"", ""},
  };
  for (const TMaskCase& c : cases)
    EXPECT_EQ(MaskFtpCommandSecrets(c.Line), c.Shown) << c.Line;
}

} // namespace
} // namespace vo
