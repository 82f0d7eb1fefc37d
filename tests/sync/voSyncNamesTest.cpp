/*
 * Checks IsSafeSyncName against names it must accept and names it must refuse.
 */
#include "sync/voSyncNames.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(SyncNames, OnlyNamesThatStayInTheirFolderPass)
{
  for (const char* name : {"a", "a b", "...", "..a", "a..", ".hidden", "-dash", "ünï €", "日本語", "a:b", "~"})
    EXPECT_TRUE(IsSafeSyncName(name)) << name;
  // The embedded NUL needs the explicit length 3: without it the string would be just "a", a name
  // that passes.
  for (const std::string& name :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("/etc"),
        std::string("..\\x"), std::string("a\\b"), std::string("a\nb"), std::string("a\rb"), std::string("a\x1b[31m"),
        std::string("a\x7f"), std::string("a\0b", 3), std::string("tab\there")})
    EXPECT_FALSE(IsSafeSyncName(name)) << testing::PrintToString(name);
}

} // namespace
} // namespace vo
