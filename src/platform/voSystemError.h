#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

/// Socket and resolver error codes keep the WinSock numbers, so ErrorCode means the same
/// on every platform.
namespace wsa {
inline constexpr int32_t WSAEINTR = 10004;
inline constexpr int32_t WSAEBADF = 10009;
inline constexpr int32_t WSAEACCES = 10013;
inline constexpr int32_t WSAEINVAL = 10022;
inline constexpr int32_t WSAEMFILE = 10024;
inline constexpr int32_t WSAEWOULDBLOCK = 10035;
inline constexpr int32_t WSAENOTSOCK = 10038;
inline constexpr int32_t WSAEADDRINUSE = 10048;
inline constexpr int32_t WSAEADDRNOTAVAIL = 10049;
inline constexpr int32_t WSAENETDOWN = 10050;
inline constexpr int32_t WSAENETUNREACH = 10051;
inline constexpr int32_t WSAENETRESET = 10052;
inline constexpr int32_t WSAECONNABORTED = 10053;
inline constexpr int32_t WSAECONNRESET = 10054;
inline constexpr int32_t WSAENOBUFS = 10055;
inline constexpr int32_t WSAEISCONN = 10056;
inline constexpr int32_t WSAENOTCONN = 10057;
inline constexpr int32_t WSAESHUTDOWN = 10058;
inline constexpr int32_t WSAETIMEDOUT = 10060;
inline constexpr int32_t WSAECONNREFUSED = 10061;
inline constexpr int32_t WSAEHOSTDOWN = 10064;
inline constexpr int32_t WSAEHOSTUNREACH = 10065;
inline constexpr int32_t WSAHOST_NOT_FOUND = 11001;
inline constexpr int32_t WSATRY_AGAIN = 11002;
inline constexpr int32_t WSANO_RECOVERY = 11003;
inline constexpr int32_t WSANO_DATA = 11004;
} // namespace wsa

/// The code for an errno value: its WinSock number where one exists, else the errno itself.
int32_t ErrorCodeFromErrno(int AErrno) noexcept;
/// The code for a getaddrinfo result (EAI_SYSTEM uses AErrno).
int32_t ErrorCodeFromResolver(int AResolverError, int AErrno = 0) noexcept;

/// The operating system's message text for a code made by the two functions above
/// (strerror / gai_strerror of the underlying value), trimmed.
std::string FormatSystemMessage(int32_t ACode);

/// The code of the calling thread's last failed system call (errno, mapped).
int32_t GetLastErrorCode() noexcept;

} // namespace VOFTP_EXPORT
