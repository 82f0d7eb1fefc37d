/*
 * Asks the loaded OpenSSL library, not its headers, for its version.
 */
#include "tls/voOpenSslVersion.h"

#include <openssl/crypto.h>

namespace vo {

const char* OpenSslVersion() noexcept
{
  // The text is static in the library; callers must not free it.
  return OpenSSL_version(OPENSSL_VERSION);
}

} // namespace vo
