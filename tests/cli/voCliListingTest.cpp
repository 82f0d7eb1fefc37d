#include "cli/voCliListing.h"

#include "platform/voDateTime.h"

#include <gtest/gtest.h>

namespace vo::cli {
namespace {

TEST(CliListing, JsonStringsAreValidForAnyBytes)
{
  const std::pair<std::string, std::string> cases[] = {
    {"plain", "\"plain\""},
    {"quote\" back\\slash", "\"quote\\\" back\\\\slash\""},
    {"line\nbreak\ttab\x1b", "\"line\\u000abreak\\u0009tab\\u001b\""},
    {"ünïcødé €", "\"ünïcødé €\""},
    {"latin1 \xe9t\xe9", "\"latin1 \\u00e9t\\u00e9\""},
    {"cut \xe2\x82", "\"cut \\u00e2\\u0082\""},
    {"overlong \xc0\xaf", "\"overlong \\u00c0\\u00af\""},
    {std::string("nul\0x", 5), "\"nul\\u0000x\""},
  };
  for (const auto& [text, json] : cases)
    EXPECT_EQ(JsonString(text), json) << json;
}

TEST(CliListing, EntriesInLongAndJsonForm)
{
  TCliRemoteEntry file;
  file.Name = "a \"file\"";
  file.Size = int64_t{5} << 30;
  file.Modified = EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 5, 0);
  file.Rights = "rw-r--r--";
  EXPECT_EQ(FormatLongEntry(file), "-rw-r--r--   5368709120  2024-01-15 10:30  a \"file\"");
  EXPECT_EQ(FormatJsonEntry(file),
            "{\"name\":\"a \\\"file\\\"\",\"type\":\"file\",\"size\":5368709120,\"modified\":\"2024-01-15T10:30:05\"}");
  TCliRemoteEntry folder;
  folder.Name = "dir";
  folder.IsFolder = true;
  EXPECT_EQ(FormatLongEntry(folder), "d?????????            0  -                 dir");
  EXPECT_EQ(FormatJsonEntry(folder), "{\"name\":\"dir\",\"type\":\"dir\",\"size\":0}");
  TCliRemoteEntry link;
  link.Name = "l";
  link.IsSymlink = true;
  EXPECT_NE(FormatJsonEntry(link).find("\"type\":\"link\""), std::string::npos);
}

} // namespace
} // namespace vo::cli
