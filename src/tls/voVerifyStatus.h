#pragma once

#include "platform/voExport.h"

#include <cstdint>

namespace vo VOFTP_EXPORT {

/// Whether AStatus, a verification status as OnVerifyPeer reports it, says the
/// certificate is made out for another name or address than the one connected to (no
/// other authority can help then).
bool IsNameMismatchStatus(int32_t AStatus) noexcept;

} // namespace VOFTP_EXPORT
