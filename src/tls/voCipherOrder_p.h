#pragma once

// The order in which our contexts offer cipher suites; only the TLS units include this.

#include <openssl/ssl.h>

namespace vo {

/// Moves each AES-128-GCM suite of AContext just ahead of the first AES-256-GCM suite with
/// the same key exchange and authentication, for TLS 1.2 and for TLS 1.3. No suite is added
/// or dropped, and every other one keeps its place, so a list narrowed by the caller or by
/// the system's configuration stays as narrow. False, with the library's error queued, when
/// the reordered lists cannot be set.
bool PreferAes128Gcm(SSL_CTX* AContext);

} // namespace vo
