/*
 * Tests the helpers that sort HTTP authentication challenges by scheme and name the schemes in
 * messages. A challenge belongs to the scheme that its first word names, so words inside a realm
 * do not count. Filtering challenges by a set of allowed schemes rests on that rule.
 */
#include "http/voHttpAuthSchemes.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

using S = TvoAuthorizationScheme;

TStringList Lines(std::initializer_list<const char*> ALines)
{
  TStringList lines;
  for (const char* line : ALines)
    lines.Add(line);
  return lines;
}

TEST(HttpAuthSchemesTest, TheFirstWordNamesTheScheme)
{
  struct {
    const char* Line;
    bool Known;
    S Scheme;
  } const cases[] = {
    {"Basic realm=\"r\"", true, S::asBasic},
    {"  digest realm=\"basic\", nonce=\"n\"", true, S::asDigest},
    {"NTLM", true, S::asNtlm},
    {"ntlm TlRMTVNTUAAC", true, S::asNtlm},
    {"Negotiate", true, S::asNegotiate},
    {"Negotiate,Basic", true, S::asNegotiate},
    // A scheme name elsewhere in the line, or as the start of a longer word, is none.
    {"Bearer realm=\"Basic\"", false, S::asBasic},
    {"Basically", false, S::asBasic},
    {"", false, S::asBasic},
  };
  for (const auto& c : cases) {
    S scheme = S::asBasic;
    EXPECT_EQ(ParseAuthorizationScheme(c.Line, scheme), c.Known) << c.Line;
    // The scheme is compared only when the line was recognised; otherwise the expected value is a
    // mere filler.
    if (c.Known) {
      EXPECT_EQ(scheme, c.Scheme) << c.Line;
    }
  }
}

TEST(HttpAuthSchemesTest, ChallengesAreKeptByTheirScheme)
{
  const TStringList offered =
    Lines({"Negotiate", "NTLM", "Basic realm=\"ntlm users\"", "Digest realm=\"r\", nonce=\"n\"", "Bearer"});
  // The Basic line has ntlm in its realm and must still be left out.
  EXPECT_EQ(ChallengesOf(offered, {S::asNtlm}).Text(), "NTLM\r\n");
  EXPECT_EQ(ChallengesOf(offered, {S::asBasic, S::asDigest}).Text(),
            "Basic realm=\"ntlm users\"\r\nDigest realm=\"r\", nonce=\"n\"\r\n");
  EXPECT_TRUE(ChallengesOf(Lines({"Bearer", "Basic realm=\"x\""}), {S::asDigest}).Empty());
}

TEST(HttpAuthSchemesTest, NamesForMessages)
{
  EXPECT_EQ(AuthorizationSchemeNames({S::asDigest}), "Digest");
  // The names come in a fixed order, not in the order they are written in the set.
  EXPECT_EQ(AuthorizationSchemeNames({S::asNegotiate, S::asBasic}), "Basic or Negotiate");
  EXPECT_EQ(AuthorizationSchemeNames({}), "none");
  // Offered names keep the order of the lines, a repeated scheme appears once whatever its case,
  // and an unknown scheme such as Bearer is still named.
  EXPECT_EQ(OfferedSchemeNames(Lines({"Digest realm=\"r\"", "Basic realm=\"r\"", "basic realm=\"s\"", "Bearer"})),
            "Digest, Basic, Bearer");
  EXPECT_EQ(OfferedSchemeNames(TStringList()), "none");
}

} // namespace
} // namespace vo
