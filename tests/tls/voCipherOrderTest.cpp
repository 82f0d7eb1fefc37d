#include "tls/voCipherOrder_p.h"

#include "tls/voTlsContexts_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vo {
namespace {

std::vector<std::string> SuiteNames(SSL_CTX* AContext, bool ATls13)
{
  std::vector<std::string> names;
  const STACK_OF(SSL_CIPHER)* all = SSL_CTX_get_ciphers(AContext);
  for (int i = 0; i < sk_SSL_CIPHER_num(all); ++i) {
    const SSL_CIPHER* suite = sk_SSL_CIPHER_value(all, i);
    if ((SSL_CIPHER_get_kx_nid(suite) == NID_kx_any) == ATls13)
      names.emplace_back(SSL_CIPHER_get_name(suite));
  }
  return names;
}

std::string Joined(const std::vector<std::string>& ANames)
{
  std::string joined;
  for (const auto& name : ANames)
    joined += (joined.empty() ? "" : ":") + name;
  return joined;
}

struct TOrderCase {
  bool Tls13;
  const char* Given;
  const char* Expected;
};

// A list as given, and the other protocol generation's list set beside it, which must
// come out reordered as well, not lost or reset.
void ExpectReordered(const TOrderCase& ACase)
{
  constexpr const char* kTls12Pair = "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256";
  constexpr const char* kTls13Pair = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256";
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  ASSERT_EQ(SSL_CTX_set_cipher_list(context, ACase.Tls13 ? kTls12Pair : ACase.Given), 1) << ACase.Given;
  ASSERT_EQ(SSL_CTX_set_ciphersuites(context, ACase.Tls13 ? ACase.Given : kTls13Pair), 1) << ACase.Given;
  EXPECT_TRUE(PreferAes128Gcm(context)) << ACase.Given;
  EXPECT_EQ(Joined(SuiteNames(context, ACase.Tls13)), ACase.Expected);
  EXPECT_EQ(Joined(SuiteNames(context, !ACase.Tls13)), ACase.Tls13
                                                         ? "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384"
                                                         : "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384")
    << ACase.Given;
  SSL_CTX_free(context);
}

// TLS 1.2: an AES-128-GCM suite moves only ahead of the AES-256-GCM one with the same key
// exchange and authentication, so a suite without forward secrecy never passes one with
// it. TLS 1.3 suites all share one key exchange: the AES-128-GCM suite steps ahead of the
// AES-256-GCM one, and a suite put first for other reasons keeps its place.
TEST(CipherOrder, Aes128GcmMovesAheadOfItsOwnKindOnly)
{
  const TOrderCase cases[] = {
    {false,
     "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:AES256-GCM-SHA384:"
     "AES128-GCM-SHA256",
     "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305:AES128-GCM-SHA256:"
     "AES256-GCM-SHA384"},
    {false,
     "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
     "ECDHE-RSA-AES128-GCM-SHA256",
     "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:"
     "ECDHE-RSA-AES256-GCM-SHA384"},
    {false, "ECDHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256",
     "ECDHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256"},
    {false, "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384",
     "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384"},
    {false, "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384",
     "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384"},
    {true, "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256",
     "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256"},
    {true, "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256",
     "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384"},
    {true, "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256",
     "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256"},
  };
  for (const auto& c : cases)
    ExpectReordered(c);
}

// Our contexts, client and server, plain and strong: the same suites as the library
// would offer by itself, AES-128-GCM first in both protocol generations.
TEST(CipherOrder, OurContextsOfferTheSameSuitesWithAes128GcmFirst)
{
  for (bool server : {false, true})
    for (bool strong : {false, true}) {
      SSL_CTX* ours = NewTlsContext(server, kDefaultTlsFlags, strong);
      ASSERT_NE(ours, nullptr);
      SSL_CTX* plain = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
      if (strong)
        SSL_CTX_set_cipher_list(plain, "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:!aNULL:!eNULL");
      for (bool tls13 : {false, true}) {
        std::vector<std::string> offered = SuiteNames(ours, tls13);
        std::vector<std::string> usual = SuiteNames(plain, tls13);
        ASSERT_FALSE(offered.empty());
        EXPECT_EQ(offered.front(), tls13 ? "TLS_AES_128_GCM_SHA256" : "ECDHE-ECDSA-AES128-GCM-SHA256")
          << server << strong;
        std::sort(offered.begin(), offered.end());
        std::sort(usual.begin(), usual.end());
        EXPECT_EQ(offered, usual) << server << strong << tls13;
      }
      SSL_CTX_free(plain);
      SSL_CTX_free(ours);
    }
}

} // namespace
} // namespace vo
