#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

/// The cryptography binding: OpenSSL's libcrypto and libssl, initialised once per process on
/// first use (thread-safe) and released at program end by OpenSSL itself.
void InitCryptoLibrary();

/// The oldest error of the calling thread's OpenSSL error queue, which is then emptied;
/// 0 when the queue holds none.
uint32_t TakeCryptoLibraryError() noexcept;

/// OpenSSL's text for an error code ("SSL routines: wrong version number"); empty when
/// OpenSSL has none.
std::string CryptoLibraryErrorText(uint32_t ACode);

} // namespace VOFTP_EXPORT
