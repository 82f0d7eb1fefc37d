/*
 * Checks how a proxy's authentication challenges become the value of an authorization header.
 * Basic and Digest are first driven directly through Authenticate, after which AuthValue holds the
 * answer, or an empty text if there is none. The later tests go through the static Authorize,
 * which tries the registered schemes in turn until one answers, with or without a set of allowed
 * schemes. The registry is shared by the whole process, so the scheme that the last test registers
 * stays in it.
 */
#include "http/voHttpAuth.h"

#include "http/voHeaderFieldList.h"
#include "http/voUriUtils.h"
#include "text/voEncoder.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

TStringList Challenges(std::initializer_list<const char*> ALines)
{
  TStringList lines;
  for (const char* line : ALines)
    lines.Add(line);
  return lines;
}

TvoUrlParser ConnectUrl(std::string_view AHostPort = "ftp.example.com:21")
{
  TvoUrlParser url;
  url.ParseUrl("http://" + std::string(AHostPort));
  return url;
}

// Gathers the result and both output arguments of Authorize, so that a test can check them
// together.
struct TAnswer {
  bool Answered = false;
  std::string Value;
  bool StartNewConnection = false;
};

// The default URL is a temporary that lives until the call returns, which is long enough because
// the answer is copied out as text.
TAnswer Authorize(const TStringList& AChallenges, std::string_view AUser, std::string_view APassword,
                  const TvoUrlParser& AUrl = ConnectUrl())
{
  TAnswer answer;
  // Just the address is passed on, as the identity of the requester; being static, it is the same
  // for each call.
  static int requester;
  answer.Answered = TvoHttpAuthorization::Authorize(AUrl, "CONNECT", AUser, APassword, AChallenges, &requester,
                                                    answer.Value, answer.StartNewConnection);
  return answer;
}

std::string Base64(std::string_view AText)
{
  return TvoEncoder::EncodeString(AText, TvoEncodeMethod::cmBase64);
}

TEST(HttpAuthTest, FindChallengeMatchesAnywhereIgnoringCase)
{
  const TStringList lines = Challenges({"Negotiate", "Basic realm=\"DIGEST users\"", "Digest realm=x"});
  EXPECT_EQ(TvoHttpAuthorization::FindChallenge(lines, "basic"), "Basic realm=\"DIGEST users\"");
  // The search looks at the whole line, so digest finds the Basic line first because of its realm.
  // Authorize with allowed schemes has to guard against this.
  EXPECT_EQ(TvoHttpAuthorization::FindChallenge(lines, "digest"), "Basic realm=\"DIGEST users\"");
  EXPECT_EQ(TvoHttpAuthorization::FindChallenge(lines, "ntlm"), "");
  EXPECT_EQ(TvoHttpAuthorization::FindChallenge(TStringList(), "basic"), "");
}

TEST(HttpAuthTest, BasicSendsUserAndPasswordInBase64)
{
  // With no user the password is encoded alone, without a colon: c2VjcmV0 is "secret". With no
  // password the colon stays: dXNlcjo= is "user:". With neither there is no answer.
  struct {
    const char* User;
    const char* Password;
    const char* Answer;
  } const cases[] = {
    {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    {"", "secret", "Basic c2VjcmV0"},
    {"user", "", "Basic dXNlcjo="},
    {"", "", ""},
  };
  for (const auto& c : cases) {
    TvoHttpBasicAuthorization basic;
    basic.Authenticate(ConnectUrl(), "CONNECT", c.User, c.Password, Challenges({"Basic realm=\"proxy\""}), nullptr);
    EXPECT_EQ(basic.AuthValue(), c.Answer) << c.User << ":" << c.Password;
    // This holds even for the case without an answer: the flag is set once a Basic challenge has
    // been found.
    EXPECT_TRUE(basic.StartNewConnection());
  }
  // Without a Basic challenge both the value and the flag keep their defaults.
  TvoHttpBasicAuthorization basic;
  basic.Authenticate(ConnectUrl(), "CONNECT", "u", "p", Challenges({"Digest realm=x"}), nullptr);
  EXPECT_EQ(basic.AuthValue(), "");
  EXPECT_FALSE(basic.StartNewConnection());
}

TEST(HttpAuthTest, DigestMatchesTheRfc2617Example)
{
  // The challenge carries the example's cnonce and a count one below its nc, so the answer
  // is the example's own.
  TvoUrlParser url;
  url.ParseUrl("http://www.nowhere.org/dir/index.html");
  TvoHttpDigestAuthorization digest;
  digest.Authenticate(
    url, "GET", "Mufasa", "Circle Of Life",
    Challenges({"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", "
                "cnonce=\"0a4f113b\", nc=00000000"}),
    nullptr);
  // The count goes from 00000000 to 00000001 before hashing. Of the two qop values offered auth is
  // chosen, and the missing algorithm is written as an empty item because qop is in use.
  EXPECT_EQ(digest.AuthValue(),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", qop=\"auth\", algorithm=\"\", "
            "uri=\"/dir/index.html\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", nc=00000001, cnonce=\"0a4f113b\", "
            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", response=\"6629fae49393a05397450978507c4ef1\"");
  EXPECT_FALSE(digest.StartNewConnection());
}

TEST(HttpAuthTest, DigestComputesResponsesForEachVariant)
{
  TvoDigestChallenge challenge;
  challenge.ParseChallenge("Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                           "algorithm=MD5-sess, qop=\"auth\", stale=TRUE, nc=0000000a");
  EXPECT_TRUE(challenge.Stale);
  // The count is read as hexadecimal: 0000000a is 10.
  EXPECT_EQ(challenge.NonceCount, 10);
  EXPECT_EQ(challenge.Algorithm, "MD5-sess");
  // These are set by hand, as no Authenticate call does it here. A fixed client nonce makes the
  // response repeatable, and the count must be in place before CalcResponse because it is part of
  // the hashed text.
  challenge.UserName = "Mufasa";
  challenge.Method = "GET";
  challenge.Uri = "/dir/index.html";
  challenge.ClientNonce = "0a4f113b";
  challenge.NonceCount = 1;
  // With MD5-sess the nonce and the client nonce also enter the hash of user, realm and password,
  // so this differs from the plain MD5 response of the test above.
  EXPECT_EQ(challenge.CalcResponse("Circle Of Life"), "8e3825c57e897f5a0dec6c2d4e5059d0");

  // Without qop: MD5(HA1 ":" nonce ":" HA2); the answer has no qop, algorithm, nc or cnonce.
  TvoUrlParser url = ConnectUrl();
  // The URL has no path, so "/" is the uri that is hashed and sent.
  EXPECT_EQ(url.GetRequestUri(), "/");
  TvoHttpDigestAuthorization digest;
  digest.Authenticate(url, "CONNECT", "Mufasa", "Circle Of Life",
                      Challenges({"Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\""}),
                      nullptr);
  EXPECT_EQ(digest.AuthValue(),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", uri=\"/\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"\", response=\"426c12307cfbe1b32674bbb6f83e145b\"");
}

TEST(HttpAuthTest, DigestPicksAuthAndMakesAFreshClientNonce)
{
  TvoHttpDigestAuthorization digest;
  digest.Authenticate(ConnectUrl(), "CONNECT", "u", "p",
                      Challenges({"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int, auth\""}), nullptr);
  const TvoHeaderFieldList items;
  const std::string answer = digest.AuthValue();
  // auth is picked although auth-int comes first in the list.
  EXPECT_EQ(items.GetItem(answer, "qop"), "auth");
  EXPECT_EQ(items.GetItem(answer, "nc"), "00000001");
  const std::string clientNonce = items.GetItem(answer, "cnonce");
  // The client nonce is random, so only its form can be checked: 32 lowercase hex digits that
  // begin with ab.
  ASSERT_EQ(clientNonce.size(), 32u);
  EXPECT_EQ(clientNonce.substr(0, 2), "ab");
  EXPECT_EQ(clientNonce.find_first_not_of("0123456789abcdef"), std::string::npos);

  // A stale challenge that repeats a client nonce gets a new one.
  digest.Authenticate(
    ConnectUrl(), "CONNECT", "u", "p",
    Challenges({"Digest realm=\"r\", nonce=\"n\", qop=auth, stale=true, cnonce=\"old\", nc=00000005"}), nullptr);
  EXPECT_NE(items.GetItem(digest.AuthValue(), "cnonce"), "old");
  // The count starts over with the new client nonce: it is 1, not the 6 that would follow the 5 in
  // the challenge.
  EXPECT_EQ(items.GetItem(digest.AuthValue(), "nc"), "00000001");
}

TEST(HttpAuthTest, DigestGivesNoAnswerItCannotCompute)
{
  // An unsupported algorithm, a missing user name and a challenge of another scheme each leave the
  // value empty, which tells Authorize to go on to the next scheme.
  struct {
    const char* Challenge;
    const char* User;
  } const cases[] = {
    {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", "u"},
    {"Digest realm=\"r\", nonce=\"n\"", ""},
    {"Basic realm=\"r\"", "u"},
  };
  for (const auto& c : cases) {
    TvoHttpDigestAuthorization digest;
    digest.Authenticate(ConnectUrl(), "CONNECT", c.User, "p", Challenges({c.Challenge}), nullptr);
    EXPECT_EQ(digest.AuthValue(), "") << c.Challenge;
  }
}

TEST(HttpAuthTest, RegistryTriesDigestBeforeBasic)
{
  // Digest wins although Basic is offered first: the order of the registry decides, not that of
  // the challenges.
  const TAnswer digest = Authorize(Challenges({"Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"n\""}), "u", "p");
  EXPECT_TRUE(digest.Answered);
  // Calling rfind with position 0 tests for a prefix; the rest of the answer is not compared.
  EXPECT_EQ(digest.Value.rfind("Digest username=\"u\"", 0), 0u) << digest.Value;
  EXPECT_FALSE(digest.StartNewConnection);

  // Digest is asked first but cannot compute SHA-256, so Basic gets its turn.
  const TAnswer basic =
    Authorize(Challenges({"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", "Basic realm=\"r\""}), "u", "p");
  EXPECT_EQ(basic.Value, "Basic " + Base64("u:p"));
  EXPECT_TRUE(basic.StartNewConnection);

  // The realm names negotiate, but the line is no Negotiate challenge: Basic answers.
  const TAnswer realm = Authorize(Challenges({"Basic realm=\"negotiate here\""}), "u", "p");
  EXPECT_EQ(realm.Value, "Basic " + Base64("u:p"));

  const TAnswer none = Authorize(Challenges({"Basic realm=\"r\""}), "", "");
  // Authorize reports false when no scheme has an answer, and it then clears the new connection
  // flag that Basic sets when used directly.
  EXPECT_FALSE(none.Answered);
  EXPECT_EQ(none.Value, "");
  EXPECT_FALSE(none.StartNewConnection);
}

TEST(HttpAuthTest, AllowedSchemesAloneAreAnswered)
{
  using S = TvoAuthorizationScheme;
  struct {
    const char* Name;
    TStringList Challenges;
    TvoAuthorizationSchemes Allowed;
    /// The start of the answer; empty: no answer at all.
    std::string Answer;
  } const cases[] = {
    {"Basic among Digest and Basic",
     Challenges({"Digest realm=\"r\", nonce=\"n\"", "Basic realm=\"r\""}),
     {S::asBasic},
     "Basic " + Base64("u:p")},
    {"Digest among Digest and Basic",
     Challenges({"Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"n\""}),
     {S::asDigest},
     "Digest username=\"u\""},
    {"Digest first when both are allowed",
     Challenges({"Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"n\""}),
     {S::asBasic, S::asDigest},
     "Digest username=\"u\""},
    // Schemes that find their challenge anywhere in a line must not answer another's.
    {"a Digest it cannot compute gives no Basic",
     Challenges({"Digest realm=\"basic users\", nonce=\"n\", algorithm=SHA-256"}),
     {S::asDigest},
     ""},
    {"Basic when only Digest is allowed", Challenges({"Basic realm=\"r\""}), {S::asDigest}, ""},
    {"a Basic realm naming Negotiate", Challenges({"Basic realm=\"negotiate\""}), {S::asNegotiate}, ""},
    {"Basic when only NTLM is allowed", Challenges({"Basic realm=\"ntlm\""}), {S::asNtlm}, ""},
    {"nothing allowed", Challenges({"Basic realm=\"r\""}), {}, ""},
  };
  static int requester;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both outputs start with wrong values, so the cases without an answer prove that Authorize
    // resets them.
    std::string answer = "stale";
    bool startNewConnection = true;
    const bool answered = TvoHttpAuthorization::Authorize(ConnectUrl(), "CONNECT", "u", "p", c.Challenges, &requester,
                                                          c.Allowed, answer, startNewConnection);
    EXPECT_EQ(answered, !c.Answer.empty());
    EXPECT_EQ(answer.rfind(c.Answer, 0), 0u) << answer;
    // An empty prefix matches any text, so the check above proves nothing in these cases and the
    // answer has to be compared in full.
    if (c.Answer.empty()) {
      EXPECT_EQ(answer, "");
      EXPECT_FALSE(startNewConnection);
    }
  }
  // With every scheme allowed the call is the unrestricted one, which lets Basic answer
  // the Digest line above.
  std::string answer;
  bool startNewConnection = false;
  EXPECT_TRUE(TvoHttpAuthorization::Authorize(
    ConnectUrl(), "CONNECT", "u", "p", Challenges({"Digest realm=\"basic users\", nonce=\"n\", algorithm=SHA-256"}),
    &requester, kAllAuthorizationSchemes, answer, startNewConnection));
  EXPECT_EQ(answer, "Basic " + Base64("u:p"));
}

/// Answers "X-Test" challenges only; registered once, it is tried before the built-in schemes.
class TTestAuthorization : public TvoHttpAuthorization {
public:
  void Authenticate(const TvoUrlParser&, std::string_view, std::string_view, std::string_view,
                    const TStringList& AChallenges, const void*) override
  {
    // An empty value means no answer, so for other challenges the registry moves on to the
    // built-in schemes.
    SetAuthValue(FindChallenge(AChallenges, "x-test").empty() ? "" : "X-Test ok");
  }
};

TEST(HttpAuthTest, RegisteredSchemesAreTriedFirst)
{
  // The initialiser of a static runs once, so repeating the test in the same process does not
  // register the scheme again. Ownership passes to the registry.
  static const bool registered = [] {
    TvoHttpAuthorization::RegisterAuthorization(std::make_unique<TTestAuthorization>());
    return true;
  }();
  ASSERT_TRUE(registered);
  // Basic could answer this list too, so the result shows that the added scheme was asked first;
  // the next line shows that it lets other challenges through.
  EXPECT_EQ(Authorize(Challenges({"Basic", "X-Test"}), "u", "p").Value, "X-Test ok");
  EXPECT_EQ(Authorize(Challenges({"Basic"}), "u", "p").Value, "Basic " + Base64("u:p"));
}

} // namespace
} // namespace vo
