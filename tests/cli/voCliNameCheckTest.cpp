#include "cli/voCliNameCheck.h"

#include <gtest/gtest.h>

namespace vo::cli {
namespace {

TEST(CliNameCheck, OnlyNamesThatStayInTheirFolderPass)
{
  for (const char* name : {"a", "a b", "...", "..a", "a..", ".hidden", "-dash", "ünï €", "日本語", "a:b", "~"})
    EXPECT_TRUE(IsSafeEntryName(name)) << name;
  for (const std::string& name :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("/etc"),
        std::string("..\\x"), std::string("a\\b"), std::string("a\nb"), std::string("a\rb"), std::string("a\x1b[31m"),
        std::string("a\x7f"), std::string("a\0b", 3), std::string("tab\there")})
    EXPECT_FALSE(IsSafeEntryName(name)) << PrintableName(name);
}

TEST(CliNameCheck, PrintableNameShowsControlBytesEscaped)
{
  EXPECT_EQ(PrintableName("plain ü"), "plain ü");
  EXPECT_EQ(PrintableName("a\x1b[31m\n"), "a\\x1b[31m\\x0a");
  EXPECT_EQ(PrintableName("..\\x"), "..\\x5cx");
}

} // namespace
} // namespace vo::cli
