#pragma once

#include "platform/voExport.h"

namespace vo VOFTP_EXPORT {

/// The name and version of the OpenSSL library that runs, as it gives them
/// ("OpenSSL 3.0.17 1 Jul 2025").
const char* OpenSslVersion() noexcept;

} // namespace VOFTP_EXPORT
