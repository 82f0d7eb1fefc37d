#include "tls/voCryptAPI.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace vo {

void InitCryptoLibrary()
{
  // Idempotent and thread-safe inside OpenSSL; a failure leaves the library unusable, which
  // every later call reports through its own error.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

uint32_t TakeCryptoLibraryError() noexcept
{
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  return static_cast<uint32_t>(code);
}

std::string CryptoLibraryErrorText(uint32_t ACode)
{
  if (ACode == 0)
    return {};
  InitCryptoLibrary();
  const char* reason = ERR_reason_error_string(ACode);
  if (!reason)
    return {};
  const char* library = ERR_lib_error_string(ACode);
  std::string text;
  if (library && *library) {
    text = library;
    text += ": ";
  }
  text += reason;
  return text;
}

} // namespace vo
