/*
 * Checks the MD5 helper and the incremental hash classes against known digests. GetMd5HashHex
 * takes a whole text, while TvoMd5 and the TvoCryptApiHash subclasses need Init, then Update
 * calls, then Done to deliver the bytes. The subclasses select their algorithm through the
 * identifier they return.
 */
#include "tls/voCryptHash.h"

#include "platform/voTextCase.h"
#include "text/voUtils.h"
#include "tls/voCryptUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

struct TDigestCase {
  const char* Text;
  const char* Md5;
};

// RFC 1321, appendix A.5.
constexpr TDigestCase kRfc1321Suite[] = {
  {"a", "0cc175b9c0f1b6a831c399e269772661"},
  {"abc", "900150983cd24fb0d6963f7d28e17f72"},
  {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
  {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
  {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
   "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(GetMd5HashHex, MatchesTheRfc1321Suite)
{
  for (const auto& c : kRfc1321Suite)
    EXPECT_EQ(GetMd5HashHex(c.Text), c.Md5) << c.Text;
}

TEST(GetMd5HashHex, EmptyTextGivesEmptyText)
{
  // Empty input is a special case: the result is empty, not the MD5 digest of zero bytes.
  EXPECT_EQ(GetMd5HashHex(""), "");
}

TEST(GetMd5HashHex, HashesEveryByteIncludingNulAndHighBytes)
{
  // The explicit length keeps all three bytes; built from the literal alone, the string would end
  // at the NUL and equal "a".
  const std::string text("a\0\xFF", 3);
  EXPECT_NE(GetMd5HashHex(text), GetMd5HashHex("a"));
  EXPECT_EQ(GetMd5HashHex(text).size(), 32u);
}

TEST(TvoMd5, PiecewiseUpdatesEqualOneUpdateAndInitRestarts)
{
  const std::string text = "message digest";
  TvoMd5 hash;
  hash.Init();
  EXPECT_EQ(hash.GetHashSize(), 16);
  hash.Update("garbage", 0, 7);
  hash.Init(); // discards the digest in progress
  hash.Update(text.data(), 0, 3);
  // A zero-length update must leave the digest unchanged. The pieces are 3, 0 and 11 bytes,
  // together the 14 of the text.
  hash.Update(text.data(), 3, 0);
  hash.Update(text.data(), 3, static_cast<int32_t>(text.size()) - 3);
  TBytes digest;
  hash.Done(digest);
  ASSERT_EQ(digest.size(), 16u);
  // BytesToHex writes upper-case digits, the expected value is in lower case.
  EXPECT_EQ(LowerCase(BytesToHex(digest)), "f96b697d7cb7938d525a2f31aaf161d0");
}

class TSha256 : public TvoCryptApiHash {
public:
  uint32_t GetAlgorithm() override { return 0x800C; }
  std::string GetProviderName() override { return {}; }
  int32_t GetProviderType() override { return 24; }
};

// Returns an identifier that the base class is expected to reject.
class TUnknownHash : public TvoCryptApiHash {
public:
  uint32_t GetAlgorithm() override { return 0x1234; }
  std::string GetProviderName() override { return {}; }
  int32_t GetProviderType() override { return 1; }
};

TEST(TvoCryptApiHash, OtherAlgorithmsByIdentifierAndUnknownOnesFail)
{
  TSha256 sha;
  sha.Init();
  sha.Update("abc", 0, 3);
  TBytes digest;
  sha.Done(digest);
  EXPECT_EQ(BytesToHex(digest), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");

  TUnknownHash unknown;
  // The error is due from Init itself, before any data is hashed.
  EXPECT_THROW(unknown.Init(), EvoCryptError);
}

} // namespace
} // namespace vo
