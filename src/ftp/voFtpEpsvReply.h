#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// The port of an EPSV reply. The reply text must hold "(" d d d port d ")", where d is
/// one delimiter character (printable ASCII other than a digit, the same all four times)
/// and port 1 to 5 decimal digits naming 1 to 65535; the first "(" that starts such a
/// group counts. False (APort untouched) for anything else. Never raises.
bool ParseEpsvReply(std::string_view AReply, int32_t& APort) noexcept;

} // namespace VOFTP_EXPORT
