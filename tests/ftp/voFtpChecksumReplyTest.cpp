/*
 * Runs tables of server replies through the two checksum parsers and compares what they return.
 * ParseHashReply has to find the algorithm asked for, a byte range and hex digits of the given
 * length, while ParseXChecksumReply looks for a word of hex digits of that length anywhere in the
 * text. Accepted checksums come back in lower case. A refused reply must leave the caller's
 * checksum as it was, so those cases fill it with a marker first.
 */
#include "ftp/voFtpChecksumReply.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

const std::string kSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ParseHashReply, TakesTheChecksumOfTheAlgorithmAskedFor)
{
  struct TCase {
    std::string Text;
    const char* Algorithm;
    size_t Length;
    std::string Hex;
    int64_t First;
    int64_t End;
  };
  // The algorithm matches in either case and the file name may be missing. 4294967296 is 2 to the
  // power of 32, so offsets cut to 32 bits would fail the last case.
  const TCase cases[] = {
    {"SHA-256 0-3 " + kSha256 + " abc.txt", "SHA-256", 64, kSha256, 0, 3},
    {"SHA-1 0-49 " + kSha1 + " a file with spaces", "SHA-1", 40, kSha1, 0, 49},
    {"sha-1 0-49 A9993E364706816ABA3E25717850C26C9CD0D89D x", "SHA-1", 40, kSha1, 0, 49},
    {"MD5 10-20 900150983cd24fb0d6963f7d28e17f72", "MD5", 32, "900150983cd24fb0d6963f7d28e17f72", 10, 20},
    {"CRC32 0-0 352441c2 abc", "CRC32", 8, "352441c2", 0, 0},
    {"SHA-256 4294967296-8589934591 " + kSha256, "SHA-256", 64, kSha256, 4294967296, 8589934591},
  };
  for (const TCase& c : cases) {
    std::string hex;
    int64_t first = -1;
    int64_t end = -1;
    EXPECT_TRUE(ParseHashReply(c.Text, c.Algorithm, c.Length, hex, first, end)) << c.Text;
    EXPECT_EQ(hex, c.Hex) << c.Text;
    EXPECT_EQ(first, c.First) << c.Text;
    EXPECT_EQ(end, c.End) << c.Text;
  }
}

TEST(ParseHashReply, RefusesRepliesThatDoNotHoldIt)
{
  // The range end of twenty nines does not fit an int64_t, so it has to be refused and not
  // wrapped.
  const std::string refused[] = {
    "",
    "SHA-1",
    "SHA-1 0-49",
    // Another algorithm than the one chosen.
    "MD5 0-49 " + kSha1,
    // No byte range, or a malformed one.
    "SHA-1 " + kSha1 + " name",
    "SHA-1 0- " + kSha1,
    "SHA-1 -49 " + kSha1,
    "SHA-1 a-b " + kSha1,
    "SHA-1 0-99999999999999999999 " + kSha1,
    // Too short, too long, not hex.
    "SHA-1 0-49 " + kSha1.substr(1),
    "SHA-1 0-49 " + kSha1 + "0",
    "SHA-1 0-49 " + kSha1.substr(1) + "g",
  };
  for (const std::string& text : refused) {
    std::string hex = "untouched";
    int64_t first = -1;
    int64_t end = -1;
    EXPECT_FALSE(ParseHashReply(text, "SHA-1", 40, hex, first, end)) << text;
    EXPECT_EQ(hex, "untouched") << text;
    EXPECT_EQ(first, -1) << text;
  }
}

TEST(ParseXChecksumReply, TakesTheFirstWordOfTheRightLength)
{
  struct TCase {
    std::string Text;
    size_t Length;
    std::string Hex;
  };
  // In "XCRC 352441c2" the first word has four characters instead of 8, so it is passed over and
  // the second is taken.
  const TCase cases[] = {
    {"352441C2", 8, "352441c2"},
    {"XCRC 352441c2", 8, "352441c2"},
    {"900150983cd24fb0d6963f7d28e17f72 abc.txt", 32, "900150983cd24fb0d6963f7d28e17f72"},
    {"abc.txt " + kSha256, 64, kSha256},
  };
  for (const TCase& c : cases) {
    std::string hex;
    EXPECT_TRUE(ParseXChecksumReply(c.Text, c.Length, hex)) << c.Text;
    EXPECT_EQ(hex, c.Hex) << c.Text;
  }
  std::string hex = "untouched";
  for (const std::string& text :
       {std::string(), std::string("File not found"), kSha1.substr(2), kSha1 + "00", std::string("352441c")}) {
    EXPECT_FALSE(ParseXChecksumReply(text, 40, hex)) << text;
    EXPECT_EQ(hex, "untouched");
  }
}

} // namespace
} // namespace vo
