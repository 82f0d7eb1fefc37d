#include "tls/voCryptAPI.h"

#include "tls/voCryptAPI_p.h"

#include "platform/voFormat.h"
#include "tls/voSspi.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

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

// One state of a trust file or folder: editing or replacing it changes one of these.
struct TPathState {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};

  bool operator==(const TPathState& AOther) const noexcept
  {
    auto same = [](const timespec& A, const timespec& B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; };
    return Exists == AOther.Exists && Device == AOther.Device && Inode == AOther.Inode && Size == AOther.Size &&
           same(Modified, AOther.Modified) && same(Changed, AOther.Changed);
  }
};

TPathState StateOf(const std::string& APath)
{
  struct stat info {};
  if (APath.empty() || ::stat(APath.c_str(), &info) != 0)
    return {};
  return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// Where OpenSSL's default paths look: the variables when set, else the built-in places.
struct TTrustSources {
  std::string CertFile;
  std::string CertDir;
  TPathState FileState;
  TPathState DirState;

  static TTrustSources Current()
  {
    TTrustSources sources;
    sources.CertFile = EnvironmentValue("SSL_CERT_FILE");
    sources.CertDir = EnvironmentValue("SSL_CERT_DIR");
    sources.FileState = StateOf(sources.CertFile.empty() ? X509_get_default_cert_file() : sources.CertFile);
    sources.DirState = StateOf(sources.CertDir.empty() ? X509_get_default_cert_dir() : sources.CertDir);
    return sources;
  }
  bool operator==(const TTrustSources& AOther) const
  {
    return CertFile == AOther.CertFile && CertDir == AOther.CertDir && FileState == AOther.FileState &&
           DirState == AOther.DirState;
  }
};

struct TTrustStoreCache {
  std::mutex Lock;
  X509_STORE* Store = nullptr;
  TTrustSources Sources;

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
  // Loading the roots takes far longer than a handshake, so they are loaded again only
  // when their file or folder has changed.
  TTrustSources sources = TTrustSources::Current();
  if (!cache.Store || !(sources == cache.Sources)) {
    X509_STORE* store = X509_STORE_new();
    if (!store)
      return nullptr;
    // A missing default file or folder only means fewer trusted roots.
    X509_STORE_set_default_paths(store);
    ERR_clear_error();
    X509_STORE_free(cache.Store);
    cache.Store = store;
    cache.Sources = std::move(sources);
  }
  X509_STORE_up_ref(cache.Store);
  return cache.Store;
}

namespace {

// The engine's code for a verification that could not be carried out.
constexpr int32_t kVerificationFailed = -11;

} // namespace

X509_STORE* AcquireTrustStore(const TvoTrustedAuthorities& AAuthorities)
{
  if (AAuthorities.UsesSystemStore())
    return AcquireSystemTrustStore();
  InitCryptoLibrary();
  struct TOwned {
    X509_STORE* Store = X509_STORE_new();
    ~TOwned() { X509_STORE_free(Store); }
  } owned;
  if (!owned.Store)
    RaiseSspiError(20);
  ERR_clear_error();
  const std::string& file = AAuthorities.CAFile;
  if (!file.empty() && X509_STORE_load_file(owned.Store, file.c_str()) != 1) {
    ERR_clear_error();
    throw EvoSSPIError(Format("Cannot load the trusted certificate authorities of the file \"%s\"", file.c_str()),
                       kVerificationFailed);
  }
  const std::string& folder = AAuthorities.CAFolder;
  std::error_code ignored;
  if (!folder.empty() &&
      (!std::filesystem::is_directory(folder, ignored) || X509_STORE_load_path(owned.Store, folder.c_str()) != 1)) {
    ERR_clear_error();
    throw EvoSSPIError(Format("The folder of trusted certificate authorities \"%s\" cannot be used", folder.c_str()),
                       kVerificationFailed);
  }
  return std::exchange(owned.Store, nullptr);
}

} // namespace vo
