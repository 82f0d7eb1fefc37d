#include "tls/voCipherOrder_p.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vo {

namespace {

// AES-128-GCM costs both ends of a transfer a good part less per byte than AES-256-GCM
// (four fewer rounds for every block), at a strength no known attack comes near; most
// servers follow the client's order, so offering it first makes them cheaper too.

using TSuites = std::vector<const SSL_CIPHER*>;

bool SameKeyExchange(const SSL_CIPHER* A, const SSL_CIPHER* B)
{
  return SSL_CIPHER_get_kx_nid(A) == SSL_CIPHER_get_kx_nid(B) &&
         SSL_CIPHER_get_auth_nid(A) == SSL_CIPHER_get_auth_nid(B);
}

// A TLS 1.3 suite names no key exchange of its own: that is negotiated apart.
bool IsTls13Suite(const SSL_CIPHER* ASuite)
{
  return SSL_CIPHER_get_kx_nid(ASuite) == NID_kx_any;
}

TSuites SuitesOf(SSL_CTX* AContext, bool ATls13)
{
  TSuites suites;
  const STACK_OF(SSL_CIPHER)* all = SSL_CTX_get_ciphers(AContext);
  for (int i = 0; i < sk_SSL_CIPHER_num(all); ++i) {
    const SSL_CIPHER* suite = sk_SSL_CIPHER_value(all, i);
    if (IsTls13Suite(suite) == ATls13)
      suites.push_back(suite);
  }
  return suites;
}

/// Whether anything moved.
bool MoveAes128GcmAhead(TSuites& ASuites)
{
  bool moved = false;
  for (auto stronger = ASuites.begin(); stronger != ASuites.end(); ++stronger) {
    if (SSL_CIPHER_get_cipher_nid(*stronger) != NID_aes_256_gcm)
      continue;
    const auto cheaper = std::find_if(stronger + 1, ASuites.end(), [&](const SSL_CIPHER* ASuite) {
      return SSL_CIPHER_get_cipher_nid(ASuite) == NID_aes_128_gcm && SameKeyExchange(ASuite, *stronger);
    });
    if (cheaper != ASuites.end()) {
      std::rotate(stronger, cheaper, cheaper + 1); // the cheaper one now stands where stronger did
      ++stronger;
      moved = true;
    }
  }
  return moved;
}

std::string NamesOf(const TSuites& ASuites)
{
  std::string names;
  for (const SSL_CIPHER* suite : ASuites) {
    if (!names.empty())
      names += ':';
    names += SSL_CIPHER_get_name(suite);
  }
  return names;
}

} // namespace

bool PreferAes128Gcm(SSL_CTX* AContext)
{
  // Both lists are read before either is set: setting one rebuilds the context's list.
  TSuites tls12 = SuitesOf(AContext, false);
  TSuites tls13 = SuitesOf(AContext, true);
  if (MoveAes128GcmAhead(tls12) && SSL_CTX_set_cipher_list(AContext, NamesOf(tls12).c_str()) != 1)
    return false;
  if (MoveAes128GcmAhead(tls13) && SSL_CTX_set_ciphersuites(AContext, NamesOf(tls13).c_str()) != 1)
    return false;
  return true;
}

} // namespace vo
