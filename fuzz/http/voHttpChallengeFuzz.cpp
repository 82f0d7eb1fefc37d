// Feeds arbitrary challenge lines (one per input line) to the authorization schemes, as a
// proxy's Proxy-Authenticate fields would. Errors must be library exceptions, nothing else.
#include "http/voHttpAuth.h"
#include "http/voUriUtils.h"
#include "platform/voException.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr int32_t kMaxSingleChallenges = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  using namespace vo;
  TStringList challenges;
  challenges.SetText(std::string(reinterpret_cast<const char*>(AData), ASize));
  TvoUrlParser url;
  url.ParseUrl("http://ftp.example.com:21");

  // Each line alone goes through the same code: a few are enough, and the hash and answer
  // for thousands of one-byte lines would only slow the run.
  TvoDigestChallenge challenge;
  for (int32_t i = 0; i < std::min(challenges.Count(), kMaxSingleChallenges); ++i) {
    challenge.ParseChallenge(challenges[i]);
    challenge.CalcResponse("password");
    challenge.BuildAnswer();
  }
  TvoHttpBasicAuthorization basic;
  basic.Authenticate(url, "CONNECT", "user", "password", challenges, nullptr);
  TvoHttpDigestAuthorization digest;
  digest.Authenticate(url, "CONNECT", "user", "password", challenges, nullptr);
  // Without a user name the default credentials are asked for; with no NTLM user file and
  // no Kerberos ticket that fails at once, so only the token checks before it are reached.
  TvoHttpNtlmAuthorization ntlm;
  int requester = 0;
  try {
    ntlm.Authenticate(url, "CONNECT", "", "", challenges, &requester);
  } catch (const Exception&) {
  }
  return 0;
}
