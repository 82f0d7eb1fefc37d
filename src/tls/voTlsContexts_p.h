#pragma once

// The TLS library's contexts the engines run on; only the TLS units include this.

#include "tls/voSspiTls.h"

#include <openssl/ssl.h>

namespace vo {

/// Everything a context of the client role holds. The rest (host name, session to
/// resume, certificate callback, certificates, verification) goes on each connection.
struct TvoTlsClientContextKey {
  TvoTlsFlags Flags;
  bool StrongCrypto = false;

  friend bool operator==(const TvoTlsClientContextKey&, const TvoTlsClientContextKey&) = default;
};

/// A new context for one role and these settings (protocol versions, and with AStrong
/// only forward-secret AEAD suites), offering AES-128-GCM first; nullptr, with the library's error queued, when it
/// cannot be made. The caller owns it (SSL_CTX_free).
SSL_CTX* NewTlsContext(bool AServer, TvoTlsFlags AFlags, bool AStrong);

/// A new reference to the one client context of the process for AKey, made at the first
/// request: making a context costs more than a whole handshake, and every data
/// connection of a TLS session asks for one. Safe from any thread; the context is never
/// changed once made. nullptr as NewTlsContext. The caller releases it (SSL_CTX_free).
SSL_CTX* AcquireClientTlsContext(const TvoTlsClientContextKey& AKey);

} // namespace vo
