#pragma once

// OpenSSL side of the cryptography binding; only the TLS units include this.

#include <openssl/x509_vfy.h>

namespace vo {

/// The system trust store (OpenSSL's default paths, which honour SSL_CERT_FILE and
/// SSL_CERT_DIR), loaded once and again whenever those two variables change or the file or
/// folder they name (the built-in ones when unset) is edited or replaced. The caller
/// owns the returned reference (X509_STORE_free).
X509_STORE* AcquireSystemTrustStore();

} // namespace vo
