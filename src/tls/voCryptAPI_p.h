#pragma once

// OpenSSL side of the cryptography binding; only the TLS units include this.

#include "tls/voTrustedAuthorities.h"

#include <openssl/x509_vfy.h>

namespace vo {

/// The system trust store (OpenSSL's default paths, which honour SSL_CERT_FILE and
/// SSL_CERT_DIR), loaded once and again whenever those two variables change or the file or
/// folder they name (the built-in ones when unset) is edited or replaced. The caller
/// owns the returned reference (X509_STORE_free).
X509_STORE* AcquireSystemTrustStore();

/// The store of AAuthorities: the system store when they name nothing, else a new store
/// with the certificates of the file and the lookup in the folder. A file that cannot be
/// loaded or a folder that does not exist raises EvoSSPIError -11 naming it. The caller
/// owns the returned reference.
X509_STORE* AcquireTrustStore(const TvoTrustedAuthorities& AAuthorities);

} // namespace vo
