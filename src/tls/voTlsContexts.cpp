#include "tls/voTlsContexts_p.h"

#include "tls/voCipherOrder_p.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace vo {

namespace {

// Suites with forward secrecy and authenticated encryption only (TLS 1.3's are all such).
constexpr const char* kStrongCiphers = "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:!aNULL:!eNULL";

void ApplyProtocolVersions(SSL_CTX* AContext, TvoTlsFlags AFlags, bool AStrong)
{
  struct TVersion {
    TvoTlsFlag Flag;
    int Version;
    uint64_t Disable;
  };
  constexpr TVersion kVersions[] = {{tfUseTLS, TLS1_VERSION, SSL_OP_NO_TLSv1},
                                    {tfUseTLS11, TLS1_1_VERSION, SSL_OP_NO_TLSv1_1},
                                    {tfUseTLS12, TLS1_2_VERSION, SSL_OP_NO_TLSv1_2},
                                    {tfUseTLS13, TLS1_3_VERSION, SSL_OP_NO_TLSv1_3}};
  int lowest = 0;
  int highest = 0;
  for (const auto& version : kVersions)
    if (AFlags.Contains(version.Flag)) {
      if (lowest == 0)
        lowest = version.Version;
      highest = version.Version;
    }
  if (AStrong)
    lowest = std::max(lowest, TLS1_2_VERSION);
  if (highest == 0) { // nothing we can speak was asked for: the library's defaults
    if (AStrong)
      SSL_CTX_set_min_proto_version(AContext, TLS1_2_VERSION);
    return;
  }
  SSL_CTX_set_min_proto_version(AContext, lowest);
  SSL_CTX_set_max_proto_version(AContext, std::max(lowest, highest));
  for (const auto& version : kVersions)
    if (version.Version > lowest && version.Version < highest && !AFlags.Contains(version.Flag))
      SSL_CTX_set_options(AContext, version.Disable);
}

/// The client contexts made so far, each holding one reference of its own. There are at
/// most as many as combinations of the settings in the key, a few hundred.
class TClientContexts {
public:
  SSL_CTX* Acquire(const TvoTlsClientContextKey& AKey)
  {
    std::lock_guard lock(FLock);
    auto found =
      std::find_if(FContexts.begin(), FContexts.end(), [&](const auto& AEntry) { return AEntry.first == AKey; });
    SSL_CTX* context = found != FContexts.end() ? found->second : nullptr;
    if (!context) {
      context = NewTlsContext(false, AKey.Flags, AKey.StrongCrypto);
      if (!context)
        return nullptr;
      FContexts.emplace_back(AKey, context);
    }
    SSL_CTX_up_ref(context);
    return context;
  }

private:
  std::mutex FLock;
  std::vector<std::pair<TvoTlsClientContextKey, SSL_CTX*>> FContexts;
};

} // namespace

SSL_CTX* NewTlsContext(bool AServer, TvoTlsFlags AFlags, bool AStrong)
{
  SSL_CTX* context = SSL_CTX_new(AServer ? TLS_server_method() : TLS_client_method());
  if (!context)
    return nullptr;
  ApplyProtocolVersions(context, AFlags, AStrong);
  if ((AStrong && SSL_CTX_set_cipher_list(context, kStrongCiphers) != 1) || !PreferAes128Gcm(context)) {
    SSL_CTX_free(context);
    return nullptr;
  }
  if (AServer)
    SSL_CTX_set_session_id_context(context, reinterpret_cast<const unsigned char*>("voftp"), 5);
  return context;
}

SSL_CTX* AcquireClientTlsContext(const TvoTlsClientContextKey& AKey)
{
  // Kept to the end of the process: connections may still be released after static
  // objects are destroyed, and the library frees its own state at exit anyway.
  static auto* contexts = new TClientContexts;
  return contexts->Acquire(AKey);
}

} // namespace vo
