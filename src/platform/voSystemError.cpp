/*
 * Translates native errno and getaddrinfo failures into WinSock numbers, and such numbers back
 * into message text. Two constant tables serve both directions: the code functions search them by
 * native value, FormatSystemMessage by code. Values without a row pass through or get a default,
 * so every lookup yields a result.
 */
#include "platform/voSystemError.h"

#include "platform/voTextCase.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace vo {

namespace {

struct TCodePair {
  int Native;
  int32_t Code;
};

// errno → WinSock number; the first entry for a code is the one used to find its text.
constexpr TCodePair kErrnoCodes[] = {
  {EWOULDBLOCK, wsa::WSAEWOULDBLOCK},
  {EAGAIN, wsa::WSAEWOULDBLOCK},
  {EINPROGRESS, wsa::WSAEWOULDBLOCK},
  {EINTR, wsa::WSAEINTR},
  {EBADF, wsa::WSAEBADF},
  {EACCES, wsa::WSAEACCES},
  {EINVAL, wsa::WSAEINVAL},
  {EMFILE, wsa::WSAEMFILE},
  {ENOTSOCK, wsa::WSAENOTSOCK},
  {EADDRINUSE, wsa::WSAEADDRINUSE},
  {EADDRNOTAVAIL, wsa::WSAEADDRNOTAVAIL},
  {ENETDOWN, wsa::WSAENETDOWN},
  {ENETUNREACH, wsa::WSAENETUNREACH},
  {ENETRESET, wsa::WSAENETRESET},
  {ECONNABORTED, wsa::WSAECONNABORTED},
  {EPIPE, wsa::WSAECONNABORTED},
  {ECONNRESET, wsa::WSAECONNRESET},
  {ENOBUFS, wsa::WSAENOBUFS},
  {EISCONN, wsa::WSAEISCONN},
  {ENOTCONN, wsa::WSAENOTCONN},
  {ESHUTDOWN, wsa::WSAESHUTDOWN},
  {ETIMEDOUT, wsa::WSAETIMEDOUT},
  {ECONNREFUSED, wsa::WSAECONNREFUSED},
  {EHOSTDOWN, wsa::WSAEHOSTDOWN},
  {EHOSTUNREACH, wsa::WSAEHOSTUNREACH},
};

// EAI_NODATA is not defined by every C library, hence the condition.
constexpr TCodePair kResolverCodes[] = {
  {EAI_NONAME, wsa::WSAHOST_NOT_FOUND},
  {EAI_AGAIN, wsa::WSATRY_AGAIN},
  {EAI_FAIL, wsa::WSANO_RECOVERY},
#ifdef EAI_NODATA
  {EAI_NODATA, wsa::WSANO_DATA},
#endif
};

} // namespace

// ECONNREFUSED becomes 10061, while ENOENT has no row and comes back unchanged.
int32_t ErrorCodeFromErrno(int AErrno) noexcept
{
  for (const auto& pair : kErrnoCodes)
    if (pair.Native == AErrno)
      return pair.Code;
  return AErrno;
}

int32_t ErrorCodeFromResolver(int AResolverError, int AErrno) noexcept
{
  // EAI_SYSTEM says the reason is in errno, so the caller must pass the errno saved right after
  // the lookup.
  if (AResolverError == EAI_SYSTEM)
    return ErrorCodeFromErrno(AErrno);
  for (const auto& pair : kResolverCodes)
    if (pair.Native == AResolverError)
      return pair.Code;
  // Other resolver failures: no address for the name.
  return wsa::WSANO_DATA;
}

std::string FormatSystemMessage(int32_t ACode)
{
  for (const auto& pair : kResolverCodes)
    if (pair.Code == ACode)
      return Trim(gai_strerror(pair.Native));
  // Reached only where the resolver table has no EAI_NODATA row.
  if (ACode == wsa::WSANO_DATA)
    return "No address associated with hostname";
  int native = ACode;
  for (const auto& pair : kErrnoCodes)
    if (pair.Code == ACode) {
      // Several errno values share a code, so the first row decides: 10053 gives the text of
      // ECONNABORTED, not EPIPE.
      native = pair.Native;
      break;
    }
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in the buffer.
  const char* text = strerror_r(native, buffer, sizeof buffer);
  return Trim(text).substr(0, 256);
}

int32_t GetLastErrorCode() noexcept
{
  // Call it before anything else that may set errno.
  return ErrorCodeFromErrno(errno);
}

} // namespace vo
