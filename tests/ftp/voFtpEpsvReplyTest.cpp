#include "ftp/voFtpEpsvReply.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

TEST(ParseEpsvReply, ReadsThePortBetweenAnyDelimiters)
{
  struct TCase {
    const char* Reply;
    int32_t Port;
  };
  const TCase cases[] = {
    {"229 Entering Extended Passive Mode (|||6446|)", 6446},
    {"229 Entering extended passive mode (|||50001|).", 50001},
    {"229 (!!!1!)", 1},
    {"229 (###65535#)", 65535},
    {"229 EPSV ok (~~~2121~)", 2121},
    // Leading zeros are digits like any other.
    {"229 (|||00021|)", 21},
    // A "(" in the text before the group is passed over.
    {"229 Extended (passive) mode (|||4000|)", 4000},
    // The first well-formed group counts.
    {"229 (|||4000|) (|||5000|)", 4000},
    // Multi-line replies carry the group on any line.
    {"229-Entering\r\n229 Extended Passive Mode (|||6000|)", 6000},
  };
  for (const TCase& c : cases) {
    int32_t port = -1;
    EXPECT_TRUE(ParseEpsvReply(c.Reply, port)) << c.Reply;
    EXPECT_EQ(port, c.Port) << c.Reply;
  }
}

TEST(ParseEpsvReply, RefusesMalformedReplies)
{
  const std::string malformed[] = {
    "",
    "229 Entering Extended Passive Mode",
    "229 Entering Extended Passive Mode |||6446|",
    "229 (|||6446|",
    "229 (|||6446)",
    "229 (||6446|)",
    "229 (||||6446|)",
    // The delimiter must be the same all four times.
    "229 (|!|6446|)",
    "229 (|||6446!)",
    // A host where none belongs, or a family field.
    "229 (|1|127.0.0.1|6446|)",
    "229 (|2|::1|6446|)",
    // No port, port 0, beyond 65535, more than five digits, a sign, a blank, hex.
    "229 (||||)",
    "229 (|||0|)",
    "229 (|||65536|)",
    "229 (|||99999|)",
    "229 (|||000001|)",
    "229 (|||-1|)",
    "229 (|||+80|)",
    "229 (||| 80|)",
    "229 (|||80 |)",
    "229 (|||0x50|)",
    // Digits, blanks and control characters cannot be delimiters.
    "229 (1114441)",
    "229 (   4000 )",
    std::string("229 (\x01\x01\x01") + "4000\x01)",
    "229 (\x7f\x7f\x7f"
    "4000\x7f)",
    "229 (\xff\xff\xff"
    "4000\xff)",
    // Cut short.
    "229 (",
    "229 (|",
    "229 (|||",
    "229 (|||4000",
    "229 (|||4000|",
  };
  for (const std::string& reply : malformed) {
    int32_t port = -1;
    EXPECT_FALSE(ParseEpsvReply(reply, port)) << reply;
    EXPECT_EQ(port, -1) << reply;
  }
}

} // namespace
} // namespace vo
