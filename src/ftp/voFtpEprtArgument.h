#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

/// The argument of EPRT for a numeric address and a port: "|1|address|port|" for IPv4,
/// "|2|address|port|" for IPv6. Text that is no numeric address raises EvoSocketError
/// "Invalid host address" (-2); a port outside 1..65535 "Invalid port number" (-3).
std::string FormatEprtArgument(const std::string& AAddress, int32_t APort);

} // namespace VOFTP_EXPORT
