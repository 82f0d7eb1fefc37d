#include "tls/voCryptAPI.h"

#include "tls/voCryptAPI_p.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <mutex>
#include <string>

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

namespace {

std::string EnvironmentValue(const char* AName)
{
  const char* value = std::getenv(AName);
  return value ? value : "";
}

struct TTrustStoreCache {
  std::mutex Lock;
  X509_STORE* Store = nullptr;
  std::string CertFile;
  std::string CertDir;

  ~TTrustStoreCache() { X509_STORE_free(Store); }
};

TTrustStoreCache& TrustStoreCache()
{
  static TTrustStoreCache cache;
  return cache;
}

} // namespace

X509_STORE* AcquireSystemTrustStore()
{
  InitCryptoLibrary();
  TTrustStoreCache& cache = TrustStoreCache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  std::string certFile = EnvironmentValue("SSL_CERT_FILE");
  std::string certDir = EnvironmentValue("SSL_CERT_DIR");
  if (!cache.Store || certFile != cache.CertFile || certDir != cache.CertDir) {
    X509_STORE* store = X509_STORE_new();
    if (!store)
      return nullptr;
    // A missing default file or folder only means fewer trusted roots.
    X509_STORE_set_default_paths(store);
    ERR_clear_error();
    X509_STORE_free(cache.Store);
    cache.Store = store;
    cache.CertFile = std::move(certFile);
    cache.CertDir = std::move(certDir);
  }
  X509_STORE_up_ref(cache.Store);
  return cache.Store;
}

} // namespace vo
