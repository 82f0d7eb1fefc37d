#include "tls/voCipherOrder_p.h"

#include "tls/voTlsContexts_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

std::vector<std::string> Split(const std::string& AList)
{
  std::vector<std::string> names;
  for (std::size_t start = 0; start <= AList.size();) {
    const std::size_t end = std::min(AList.find(':', start), AList.size());
    names.push_back(AList.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The suites of AList that this system's OpenSSL will not offer (a security update or the
// system's configuration may drop whole families, such as DHE). A row naming one of them
// proves nothing here.
std::vector<std::string> MissingSuites(const std::string& AList, bool ATls13)
{
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (ATls13)
    SSL_CTX_set_ciphersuites(context, AList.c_str());
  else
    SSL_CTX_set_cipher_list(context, AList.c_str());
  std::vector<std::string> offered = SuiteNames(context, ATls13);
  SSL_CTX_free(context);
  std::vector<std::string> missing;
  for (const auto& name : Split(AList))
    if (std::find(offered.begin(), offered.end(), name) == offered.end())
      missing.push_back(name);
  return missing;
}

constexpr const char* kTls12Pair = "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256";
constexpr const char* kTls13Pair = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256";

// A list as given, and the other protocol generation's list set beside it, which must
// come out reordered as well, not lost or reset. False, with the reason printed, when the
// system lacks a suite the row names.
bool ExpectReordered(const TOrderCase& ACase)
{
  const char* companion = ACase.Tls13 ? kTls12Pair : kTls13Pair;
  std::vector<std::string> missing = MissingSuites(ACase.Given, ACase.Tls13);
  for (const auto& name : MissingSuites(companion, !ACase.Tls13))
    missing.push_back(name);
  if (!missing.empty()) {
    std::printf("[ SKIPPED  ] row %s: this system's OpenSSL does not offer %s\n", ACase.Given, Joined(missing).c_str());
    return false;
  }
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  EXPECT_EQ(SSL_CTX_set_cipher_list(context, ACase.Tls13 ? kTls12Pair : ACase.Given), 1) << ACase.Given;
  EXPECT_EQ(SSL_CTX_set_ciphersuites(context, ACase.Tls13 ? ACase.Given : kTls13Pair), 1) << ACase.Given;
  EXPECT_TRUE(PreferAes128Gcm(context)) << ACase.Given;
  EXPECT_EQ(Joined(SuiteNames(context, ACase.Tls13)), ACase.Expected);
  EXPECT_EQ(Joined(SuiteNames(context, !ACase.Tls13)), ACase.Tls13
                                                         ? "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384"
                                                         : "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384")
    << ACase.Given;
  SSL_CTX_free(context);
  return true;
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
    {false, "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256",
     "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256"},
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
  int checked = 0;
  for (const auto& c : cases)
    checked += ExpectReordered(c) ? 1 : 0;
  EXPECT_GT(checked, 0) << "this system offers none of the suites the rows name";
}

// What our contexts must offer first, given the system's own first suite: its AES-128-GCM
// sibling (same key exchange and authentication) when the system offers one, else itself.
std::string ExpectedFirst(SSL_CTX* AUsual, bool ATls13)
{
  const STACK_OF(SSL_CIPHER)* all = SSL_CTX_get_ciphers(AUsual);
  const SSL_CIPHER* first = nullptr;
  for (int i = 0; i < sk_SSL_CIPHER_num(all); ++i) {
    const SSL_CIPHER* suite = sk_SSL_CIPHER_value(all, i);
    if ((SSL_CIPHER_get_kx_nid(suite) == NID_kx_any) != ATls13)
      continue;
    if (first == nullptr) {
      first = suite;
      if (SSL_CIPHER_get_cipher_nid(first) != NID_aes_256_gcm)
        break;
    } else if (SSL_CIPHER_get_cipher_nid(suite) == NID_aes_128_gcm &&
               SSL_CIPHER_get_kx_nid(suite) == SSL_CIPHER_get_kx_nid(first) &&
               SSL_CIPHER_get_auth_nid(suite) == SSL_CIPHER_get_auth_nid(first)) {
      return SSL_CIPHER_get_name(suite);
    }
  }
  return first != nullptr ? SSL_CIPHER_get_name(first) : "";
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
        EXPECT_EQ(offered.front(), ExpectedFirst(plain, tls13)) << server << strong;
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
