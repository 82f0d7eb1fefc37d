/*
 * Checks that PrintableName escapes control bytes and backslashes as hex but leaves other text,
 * including "ü", alone.
 */
#include "cli/voCliNameCheck.h"

#include <gtest/gtest.h>

namespace vo::cli {
namespace {

TEST(CliNameCheck, PrintableNameShowsControlBytesEscaped)
{
  EXPECT_EQ(PrintableName("plain ü"), "plain ü");
  EXPECT_EQ(PrintableName("a\x1b[31m\n"), "a\\x1b[31m\\x0a");
  EXPECT_EQ(PrintableName("..\\x"), "..\\x5cx");
}

} // namespace
} // namespace vo::cli
