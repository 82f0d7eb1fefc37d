#pragma once

#include "platform/voException.h"
#include "platform/voExport.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

/// A failing socket or system call (positive WinSock-compatible code, the system's text)
/// or one of the transport's own checks (negative code, fixed text).
class EvoSocketError : public Exception {
public:
  using Exception::Exception;
};

/// The transport's own checks.
inline constexpr int32_t seTimeout = -1;
inline constexpr int32_t seInvalidHostAddress = -2;
inline constexpr int32_t seInvalidPort = -3;
inline constexpr int32_t seInvalidBatchSize = -4;
inline constexpr int32_t seNetworkStreamRequired = -5;
inline constexpr int32_t seNotActive = -6;
inline constexpr int32_t seInvalidAddressFamily = -7;
inline constexpr int32_t seBusy = -8;
/// The connection was aborted while an operation waited on it for the peer.
inline constexpr int32_t seAborted = -10;
/// The server closed the connection in the middle of a reply or a negotiation. (-9 is
/// the TLS stream's "Error querying local certificate", -11 and -12 the TLS engine's.)
inline constexpr int32_t seClosedByServer = -13;

/// The fixed text of one of the codes above ("Timeout error occured", ...); empty for
/// any other code.
std::string SocketCheckMessage(int32_t ACode);

/// Throws EvoSocketError with the system's message for ACode and ErrorCode = ACode.
[[noreturn]] void RaiseSocketError(int32_t ACode);
/// Throws EvoSocketError with AMessage and ErrorCode = ACode.
[[noreturn]] void RaiseSocketError(const std::string& AMessage, int32_t ACode);
/// Throws EvoSocketError for one of the transport's own checks, with its fixed text.
[[noreturn]] void RaiseSocketCheck(int32_t ACode);

} // namespace VOFTP_EXPORT
