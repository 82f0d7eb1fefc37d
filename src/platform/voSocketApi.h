#pragma once

#include "platform/voExport.h"
#include "platform/voMessageLoop.h"

#include <cstdint>
#include <memory>

namespace vo VOFTP_EXPORT {

/// A socket descriptor; kInvalidSocket when none is open.
using TSocketHandle = int;
inline constexpr TSocketHandle kInvalidSocket = -1;
/// What the socket calls below return on failure; the reason is in LastSocketError().
inline constexpr int32_t kSocketError = -1;

/// Address families as the library reports them (the IPv6 number is the WinSock one).
inline constexpr int32_t kFamilyUnspecified = 0;
inline constexpr int32_t kFamilyIPv4 = 2;
inline constexpr int32_t kFamilyIPv6 = 23;

inline constexpr int32_t kSocketStream = 1;
inline constexpr int32_t kSocketDatagram = 2;
inline constexpr int32_t kProtocolTcp = 6;
inline constexpr int32_t kProtocolUdp = 17;

/// Directions for SocketShutdown.
inline constexpr int32_t kShutdownReceive = 0;
inline constexpr int32_t kShutdownSend = 1;
inline constexpr int32_t kShutdownBoth = 2;

/// Network events of a socket, as selected and reported by TNetworkEvent.
inline constexpr int32_t FD_READ = 0x01;
inline constexpr int32_t FD_WRITE = 0x02;
inline constexpr int32_t FD_OOB = 0x04;
inline constexpr int32_t FD_ACCEPT = 0x08;
inline constexpr int32_t FD_CONNECT = 0x10;
inline constexpr int32_t FD_CLOSE = 0x20;

inline constexpr int32_t FD_READ_BIT = 0;
inline constexpr int32_t FD_WRITE_BIT = 1;
inline constexpr int32_t FD_OOB_BIT = 2;
inline constexpr int32_t FD_ACCEPT_BIT = 3;
inline constexpr int32_t FD_CONNECT_BIT = 4;
inline constexpr int32_t FD_CLOSE_BIT = 5;
inline constexpr int32_t FD_MAX_EVENTS = 6;

/// The events that occurred since the last enumeration, with an error code per event.
struct TNetworkEvents {
  int32_t NetworkEvents = 0;
  int32_t ErrorCode[FD_MAX_EVENTS] = {};
};

/// The calling thread's code of the last failed socket call (WinSock numbers, see
/// voSystemError.h); kept apart from errno so that other calls do not overwrite it.
int32_t LastSocketError() noexcept;
void SetLastSocketError(int32_t ACode) noexcept;

// Thin socket calls. Every one returns kSocketError (or kInvalidSocket) on failure and
// records the mapped code for LastSocketError(). Addresses are the system's socket
// address structures, passed as raw memory with their length.

/// A new close-on-exec socket of family kFamilyIPv4 or kFamilyIPv6. An IPv6 socket
/// serves IPv6 only (no IPv4-mapped peers), as on the system the library was made for.
TSocketHandle SocketCreate(int32_t AFamily, int32_t AType, int32_t AProtocol) noexcept;
int32_t SocketClose(TSocketHandle ASocket) noexcept;
int32_t SocketShutdown(TSocketHandle ASocket, int32_t AHow) noexcept;
/// Switches blocking mode off (true) or on (false).
int32_t SocketSetNonBlocking(TSocketHandle ASocket, bool ANonBlocking) noexcept;
int32_t SocketSetBroadcast(TSocketHandle ASocket, bool AEnable) noexcept;
/// Lets a listening socket bind a port that recently closed connections still hold
/// (TIME_WAIT); a port with a live listener stays refused.
int32_t SocketSetReuseAddress(TSocketHandle ASocket, bool AEnable) noexcept;
/// Lets a wait for FD_READ (and poll) answer only once ABytes are waiting, or the peer
/// closed or failed; a receive still takes whatever is there. 1 is the system's default.
int32_t SocketSetReceiveLowWater(TSocketHandle ASocket, int32_t ABytes) noexcept;
/// Lets a TCP socket take more to send, and a wait for FD_WRITE answer, only while fewer
/// than ABytes of what was sent wait in the system unsent; bytes on their way but not yet
/// acknowledged do not count. A listening socket hands the setting to those it accepts.
int32_t SocketSetUnsentLowWater(TSocketHandle ASocket, int32_t ABytes) noexcept;
int32_t SocketConnect(TSocketHandle ASocket, const void* AAddress, int32_t ASize) noexcept;
int32_t SocketBind(TSocketHandle ASocket, const void* AAddress, int32_t ASize) noexcept;
int32_t SocketListen(TSocketHandle ASocket, int32_t ABacklog) noexcept;
/// The accepted socket is close-on-exec and non-blocking. AAddress/ASize may be null.
TSocketHandle SocketAccept(TSocketHandle ASocket, void* AAddress, int32_t* ASize) noexcept;
int32_t SocketGetName(TSocketHandle ASocket, void* AAddress, int32_t* ASize) noexcept;
int32_t SocketGetPeerName(TSocketHandle ASocket, void* AAddress, int32_t* ASize) noexcept;
/// Returns the byte count (0: the peer closed its side).
int32_t SocketReceive(TSocketHandle ASocket, void* ABuffer, int32_t ASize) noexcept;
/// As SocketReceive, but the bytes go into the pipe APipe (which must be empty) without
/// being copied through this process; WSAEINVAL when the socket cannot hand them over so.
int32_t SocketReceiveToPipe(TSocketHandle ASocket, int APipe, int32_t ASize) noexcept;
/// Copies up to ASize received bytes without taking them (the next SocketReceive still
/// brings them) and without waiting: the byte count, 0 when the peer closed, kSocketError
/// with WSAEWOULDBLOCK when nothing has arrived. Leaves the FD_READ notification alone.
int32_t SocketPeek(TSocketHandle ASocket, void* ABuffer, int32_t ASize) noexcept;
/// True when the peer has shut down its sending side of ASocket or reset it, so that
/// nothing will come but what is queued already; asks without waiting and leaves every
/// notification alone.
bool SocketPeerHasHungUp(TSocketHandle ASocket) noexcept;
/// Never raises SIGPIPE: a send to a closed peer fails with WSAECONNABORTED.
int32_t SocketSend(TSocketHandle ASocket, const void* ABuffer, int32_t ASize) noexcept;
int32_t SocketReceiveFrom(TSocketHandle ASocket, void* ABuffer, int32_t ASize, void* AAddress,
                          int32_t* AAddressSize) noexcept;
int32_t SocketSendTo(TSocketHandle ASocket, const void* ABuffer, int32_t ASize, const void* AAddress,
                     int32_t AAddressSize) noexcept;

/// Network-event notification for one socket with the re-enabling rules of WinSock event
/// selection, so that a level-triggered poll cannot make a loop spin:
/// - FD_READ is reported once and enabled again by the next SocketReceive (or
///   SocketReceiveToPipe);
/// - FD_WRITE is reported once after selection (a connected socket is writable) and again
///   only after a SocketSend that would block;
/// - FD_CLOSE is reported once when the peer shuts down or resets, with the socket's error;
/// - FD_CONNECT is reported once with the connect's result;
/// - FD_ACCEPT is reported once and enabled again by SocketAccept.
/// Selecting events makes the socket non-blocking. One object serves one socket at a time;
/// it is used by one thread (the socket calls that re-enable events may run on any).
class TNetworkEvent {
public:
  TNetworkEvent();
  ~TNetworkEvent();
  TNetworkEvent(const TNetworkEvent&) = delete;
  TNetworkEvent& operator=(const TNetworkEvent&) = delete;

  /// Watches AEvents (FD_* bits) of ASocket; 0 stops watching. Returns kSocketError when
  /// the socket cannot be made non-blocking.
  int32_t Select(TSocketHandle ASocket, int32_t AEvents) noexcept;
  /// Reports and consumes the events that have occurred on ASocket since the last call.
  int32_t Enumerate(TSocketHandle ASocket, TNetworkEvents& AEvents) noexcept;
  /// What a message-loop wait watches to learn that Enumerate has something to report;
  /// Fd -1 when nothing can be reported until a socket call enables an event again.
  TWaitHandle WaitHandle() const noexcept;
  /// Hands over the poll events a wait on WaitHandle() just reported, so that the next
  /// Enumerate need not ask the system again.
  void NoteReady(int16_t AReadyEvents) noexcept;

  /// Shared with the socket calls that enable events again (opaque).
  struct TState;

private:
  std::shared_ptr<TState> FState;
};

} // namespace VOFTP_EXPORT
