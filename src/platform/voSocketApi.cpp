/*
 * Wraps the POSIX socket calls so that failures come back as WinSock-style codes in a per-thread
 * variable, and builds one-shot event notification on top of poll. Select binds an event object's
 * state to a socket in a process-wide registry; receive, accept and would-block send calls look
 * the state up there and enable the matching event again. WaitHandle turns the enabled events into
 * a poll mask, NoteReady can hand the poll result back, and Enumerate reports what occurred and
 * disables it. An event once reported thus stays quiet until the matching socket call is made.
 */
#include "platform/voSocketApi.h"

#include "platform/voSystemError.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace vo {

namespace {

thread_local int32_t gLastSocketError = 0;

// Must run before anything else can change errno, since it maps the value errno holds at that
// moment. Callers that do other work first save errno and put it back.
int32_t Fail() noexcept
{
  gLastSocketError = ErrorCodeFromErrno(errno);
  return kSocketError;
}

// For results that are a byte count or -1. The narrowing cast holds because the requested sizes
// are int32_t themselves, so no count can exceed that range.
int32_t Checked(ssize_t AResult) noexcept
{
  return AResult < 0 ? Fail() : static_cast<int32_t>(AResult);
}

// The library's numbers are not the system's: kFamilyIPv6 is 23 and has to be translated to
// AF_INET6. Other values, kFamilyUnspecified included, give -1, which SocketCreate turns into an
// error.
int NativeFamily(int32_t AFamily) noexcept
{
  switch (AFamily) {
  case kFamilyIPv4:
    return AF_INET;
  case kFamilyIPv6:
    return AF_INET6;
  default:
    return -1;
  }
}

int NativeType(int32_t AType) noexcept
{
  return AType == kSocketDatagram ? SOCK_DGRAM : AType == kSocketStream ? SOCK_STREAM : -1;
}

// Any value other than the two single directions shuts down both.
int NativeShutdown(int32_t AHow) noexcept
{
  return AHow == kShutdownReceive ? SHUT_RD : AHow == kShutdownSend ? SHUT_WR : SHUT_RDWR;
}

} // namespace

// Which events are enabled right now. The socket calls re-enable events through the
// registry below, as the system does for a socket bound to an event object.
struct TNetworkEvent::TState {
  // Serialises Select, Enumerate and WaitHandle; Enable (called with every receive) only
  // touches the atomics.
  std::mutex Lock;
  TSocketHandle Socket = kInvalidSocket;
  std::atomic<int32_t> Selected{0};
  std::atomic<int32_t> Enabled{0};
  // The socket is ready for nothing we report (hung up after FD_CLOSE was consumed):
  // poll would answer at once forever, so the wait ignores the socket until an event
  // is enabled again.
  std::atomic<bool> Silenced{false};
  // Poll events a wait has just seen (0: none noted).
  int16_t Noted = 0;

  // Only events that were selected can come back: with Selected = FD_READ | FD_CLOSE (0x21), a
  // send's FD_WRITE (0x02) gives wanted = 0 and changes nothing. The loads before the writes keep
  // the usual case, where the event is already enabled, free of atomic writes on every receive.
  void Enable(int32_t AEvents) noexcept
  {
    const int32_t wanted = Selected.load(std::memory_order_relaxed) & AEvents;
    if (wanted == 0)
      return;
    if ((Enabled.load(std::memory_order_relaxed) & wanted) != wanted)
      Enabled.fetch_or(wanted);
    if (Silenced.load(std::memory_order_relaxed))
      Silenced.store(false);
  }
};

namespace {

// Socket → the event object bound to it. Every change bumps gRegistryGeneration, so a
// thread may keep the last entry it looked up for as long as nothing changed.
std::mutex gRegistryLock;
// Starts at 1 while a fresh cache holds 0, so a thread's first lookup goes to the registry.
std::atomic<uint64_t> gRegistryGeneration{1};

// Callers hold gRegistryLock. The pointers are weak so that an entry does not prolong the life of
// an event object's state.
std::unordered_map<TSocketHandle, std::weak_ptr<TNetworkEvent::TState>>& Registry()
{
  static std::unordered_map<TSocketHandle, std::weak_ptr<TNetworkEvent::TState>> registry;
  return registry;
}

struct TRegistryCache {
  TSocketHandle Socket = kInvalidSocket;
  uint64_t Generation = 0;
  TNetworkEvent::TState* State = nullptr;
};
thread_local TRegistryCache gRegistryCache;

// A socket has one entry, so a later event object replaces an earlier one as the receiver of
// re-enabled events.
void Register(TSocketHandle ASocket, const std::shared_ptr<TNetworkEvent::TState>& AState)
{
  std::lock_guard guard(gRegistryLock);
  Registry()[ASocket] = AState;
  gRegistryGeneration.fetch_add(1);
}

void Forget(TSocketHandle ASocket)
{
  std::lock_guard guard(gRegistryLock);
  if (Registry().erase(ASocket) != 0)
    gRegistryGeneration.fetch_add(1);
}

// Removes the entry only if it belongs to AState or its owner is gone. When another event object
// has meanwhile been bound to the same socket, its entry stays.
void Unregister(TSocketHandle ASocket, const TNetworkEvent::TState* AState)
{
  std::lock_guard guard(gRegistryLock);
  auto found = Registry().find(ASocket);
  if (found == Registry().end())
    return;
  const auto owner = found->second.lock();
  if (!owner || owner.get() == AState) {
    Registry().erase(found);
    gRegistryGeneration.fetch_add(1);
  }
}

// Called by the socket calls: enables AEvents again on the event object bound to ASocket.
// The state stays alive while the generation is unchanged: destroying an event object
// unregisters it first. (A socket is used by one thread at a time.)
void ReEnable(TSocketHandle ASocket, int32_t AEvents)
{
  TRegistryCache& cache = gRegistryCache;
  if (cache.Socket != ASocket || cache.Generation != gRegistryGeneration.load(std::memory_order_acquire)) {
    std::lock_guard guard(gRegistryLock);
    const auto found = Registry().find(ASocket);
    const auto state = found == Registry().end() ? nullptr : found->second.lock();
    // The generation is read under the lock that all registry changes take, so it matches the
    // entry just found. A null state is cached as well, which spares sockets without an event
    // object the lock on later calls.
    cache = {ASocket, gRegistryGeneration.load(), state.get()};
  }
  if (cache.State)
    cache.State->Enable(AEvents);
}

// The result of a receive on ASocket, whose read notification is enabled again whatever
// the outcome (keeping the receive's errno for the error code).
int32_t ReceiveResult(TSocketHandle ASocket, ssize_t AResult) noexcept
{
  const int savedErrno = errno;
  ReEnable(ASocket, FD_READ);
  errno = savedErrno;
  return Checked(AResult);
}

// Several events share one poll bit: POLLIN means data on a connected socket and a waiting
// connection on a listening one, and POLLOUT also signals that a connect has finished. FD_READ |
// FD_CLOSE becomes POLLIN | POLLRDHUP. FD_OOB has no counterpart here and adds nothing.
int16_t PollEventsFor(int32_t AEnabled) noexcept
{
  int16_t events = 0;
  if (AEnabled & (FD_READ | FD_ACCEPT))
    events |= POLLIN;
  if (AEnabled & (FD_WRITE | FD_CONNECT))
    events |= POLLOUT;
  if (AEnabled & FD_CLOSE)
    events |= POLLRDHUP;
  return events;
}

// Reading SO_ERROR also clears it in the system, so the code must be kept by whoever asks first.
// If getsockopt itself fails, its own errno is mapped instead.
int32_t PendingSocketError(TSocketHandle ASocket) noexcept
{
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(ASocket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
    error = errno;
  return error == 0 ? 0 : ErrorCodeFromErrno(error);
}

} // namespace

int32_t LastSocketError() noexcept
{
  return gLastSocketError;
}

void SetLastSocketError(int32_t ACode) noexcept
{
  gLastSocketError = ACode;
}

TSocketHandle SocketCreate(int32_t AFamily, int32_t AType, int32_t AProtocol) noexcept
{
  // Unsupported arguments are refused before any system call, so there is no errno to map and the
  // code is set directly. The family is checked first and decides the code when both are wrong.
  const int family = NativeFamily(AFamily);
  const int type = NativeType(AType);
  if (family < 0 || type < 0) {
    gLastSocketError = family < 0 ? 10047 /* WSAEAFNOSUPPORT */ : 10044 /* WSAESOCKTNOSUPPORT */;
    return kInvalidSocket;
  }
  // SOCK_CLOEXEC sets the flag as the socket is created, leaving no gap in which another thread's
  // fork and exec could inherit it. On failure Fail's kSocketError serves as kInvalidSocket, both
  // being -1.
  const int handle = ::socket(family, type | SOCK_CLOEXEC, AProtocol);
  if (handle < 0)
    return Fail();
  if (family == AF_INET6) {
    const int only = 1;
    ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  return handle;
}

int32_t SocketClose(TSocketHandle ASocket) noexcept
{
  // The entry has to go before the close: once closed, the descriptor number may be given to a new
  // socket in another thread, whose registration would then be erased here.
  Forget(ASocket);
  return ::close(ASocket) == 0 ? 0 : Fail();
}

int32_t SocketShutdown(TSocketHandle ASocket, int32_t AHow) noexcept
{
  return ::shutdown(ASocket, NativeShutdown(AHow)) == 0 ? 0 : Fail();
}

int32_t SocketSetNonBlocking(TSocketHandle ASocket, bool ANonBlocking) noexcept
{
  const int flags = ::fcntl(ASocket, F_GETFL);
  if (flags < 0)
    return Fail();
  // Changes only O_NONBLOCK and keeps the other status flags; when the mode is already right, the
  // second fcntl is skipped.
  const int wanted = ANonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  return wanted == flags || ::fcntl(ASocket, F_SETFL, wanted) == 0 ? 0 : Fail();
}

int32_t SocketSetBroadcast(TSocketHandle ASocket, bool AEnable) noexcept
{
  const int value = AEnable ? 1 : 0;
  return ::setsockopt(ASocket, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0 ? 0 : Fail();
}

int32_t SocketSetReuseAddress(TSocketHandle ASocket, bool AEnable) noexcept
{
  const int value = AEnable ? 1 : 0;
  return ::setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0 ? 0 : Fail();
}

int32_t SocketSetReceiveLowWater(TSocketHandle ASocket, int32_t ABytes) noexcept
{
  const int value = ABytes;
  return ::setsockopt(ASocket, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value) == 0 ? 0 : Fail();
}

int32_t SocketSetUnsentLowWater(TSocketHandle ASocket, int32_t ABytes) noexcept
{
  const int value = ABytes;
  return ::setsockopt(ASocket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value) == 0 ? 0 : Fail();
}

int32_t SocketConnect(TSocketHandle ASocket, const void* AAddress, int32_t ASize) noexcept
{
  if (::connect(ASocket, static_cast<const sockaddr*>(AAddress), static_cast<socklen_t>(ASize)) == 0)
    return 0;
  // An interrupted connect goes on in the background, like one in progress.
  if (errno == EINTR)
    errno = EINPROGRESS;
  // A connect on a non-blocking socket normally ends here too: kSocketError with the code for
  // EINPROGRESS means it is still under way, and FD_CONNECT brings its result later.
  return Fail();
}

int32_t SocketBind(TSocketHandle ASocket, const void* AAddress, int32_t ASize) noexcept
{
  return ::bind(ASocket, static_cast<const sockaddr*>(AAddress), static_cast<socklen_t>(ASize)) == 0 ? 0 : Fail();
}

int32_t SocketListen(TSocketHandle ASocket, int32_t ABacklog) noexcept
{
  return ::listen(ASocket, ABacklog) == 0 ? 0 : Fail();
}

TSocketHandle SocketAccept(TSocketHandle ASocket, void* AAddress, int32_t* ASize) noexcept
{
  // The size goes in as the room at AAddress and comes out as the address length; on failure the
  // caller's value is left as it was.
  socklen_t size = ASize ? static_cast<socklen_t>(*ASize) : 0;
  int handle;
  do
    handle =
      ::accept4(ASocket, static_cast<sockaddr*>(AAddress), ASize ? &size : nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  while (handle < 0 && errno == EINTR);
  // ReEnable may take a lock and search the registry, so the errno of accept4 is saved across it.
  // FD_ACCEPT is enabled even after a failure, otherwise later connections would go unreported.
  const int savedErrno = errno;
  ReEnable(ASocket, FD_ACCEPT);
  if (handle < 0) {
    errno = savedErrno;
    return Fail();
  }
  if (ASize)
    *ASize = static_cast<int32_t>(size);
  return handle;
}

int32_t SocketGetName(TSocketHandle ASocket, void* AAddress, int32_t* ASize) noexcept
{
  socklen_t size = static_cast<socklen_t>(*ASize);
  if (::getsockname(ASocket, static_cast<sockaddr*>(AAddress), &size) != 0)
    return Fail();
  *ASize = static_cast<int32_t>(size);
  return 0;
}

int32_t SocketGetPeerName(TSocketHandle ASocket, void* AAddress, int32_t* ASize) noexcept
{
  socklen_t size = static_cast<socklen_t>(*ASize);
  if (::getpeername(ASocket, static_cast<sockaddr*>(AAddress), &size) != 0)
    return Fail();
  *ASize = static_cast<int32_t>(size);
  return 0;
}

int32_t SocketReceive(TSocketHandle ASocket, void* ABuffer, int32_t ASize) noexcept
{
  ssize_t result;
  do
    result = ::recv(ASocket, ABuffer, static_cast<size_t>(ASize), 0);
  while (result < 0 && errno == EINTR);
  return ReceiveResult(ASocket, result);
}

int32_t SocketReceiveToPipe(TSocketHandle ASocket, int APipe, int32_t ASize) noexcept
{
  ssize_t result;
  // SPLICE_F_NONBLOCK keeps the call from waiting on the pipe. The result is treated like that of
  // a plain receive, so FD_READ is enabled again here too.
  do
    result = ::splice(ASocket, nullptr, APipe, nullptr, static_cast<size_t>(ASize), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  while (result < 0 && errno == EINTR);
  return ReceiveResult(ASocket, result);
}

int32_t SocketPeek(TSocketHandle ASocket, void* ABuffer, int32_t ASize) noexcept
{
  ssize_t result;
  do
    result = ::recv(ASocket, ABuffer, static_cast<size_t>(ASize), MSG_PEEK | MSG_DONTWAIT);
  while (result < 0 && errno == EINTR);
  // Goes straight to Checked, not ReceiveResult: nothing was taken from the socket, so FD_READ
  // must not be enabled again.
  return Checked(result);
}

bool SocketPeerHasHungUp(TSocketHandle ASocket) noexcept
{
  pollfd pfd{ASocket, POLLRDHUP, 0};
  int rc;
  do
    rc = ::poll(&pfd, 1, 0);
  while (rc < 0 && errno == EINTR);
  // POLLHUP and POLLERR are reported by poll without being asked for. A failed poll counts as not
  // hung up.
  return rc > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int32_t SocketSend(TSocketHandle ASocket, const void* ABuffer, int32_t ASize) noexcept
{
  ssize_t result;
  do
    result = ::send(ASocket, ABuffer, static_cast<size_t>(ASize), MSG_NOSIGNAL);
  while (result < 0 && errno == EINTR);
  // FD_WRITE comes back only on this path. A sender that stops after a successful send gets no new
  // notification, so it has to go on sending until the call would block.
  if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    ReEnable(ASocket, FD_WRITE);
    // Set after ReEnable, which could have altered errno, so that Checked maps the would-block
    // code.
    errno = EWOULDBLOCK;
  }
  return Checked(result);
}

int32_t SocketReceiveFrom(TSocketHandle ASocket, void* ABuffer, int32_t ASize, void* AAddress,
                          int32_t* AAddressSize) noexcept
{
  socklen_t size = AAddressSize ? static_cast<socklen_t>(*AAddressSize) : 0;
  ssize_t result;
  do
    result = ::recvfrom(ASocket, ABuffer, static_cast<size_t>(ASize), 0, static_cast<sockaddr*>(AAddress),
                        AAddressSize ? &size : nullptr);
  while (result < 0 && errno == EINTR);
  if (result >= 0 && AAddressSize)
    *AAddressSize = static_cast<int32_t>(size);
  return ReceiveResult(ASocket, result);
}

int32_t SocketSendTo(TSocketHandle ASocket, const void* ABuffer, int32_t ASize, const void* AAddress,
                     int32_t AAddressSize) noexcept
{
  ssize_t result;
  do
    result = ::sendto(ASocket, ABuffer, static_cast<size_t>(ASize), MSG_NOSIGNAL,
                      static_cast<const sockaddr*>(AAddress), static_cast<socklen_t>(AAddressSize));
  while (result < 0 && errno == EINTR);
  // Same rule as in SocketSend: only a send that would block enables FD_WRITE again.
  if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    ReEnable(ASocket, FD_WRITE);
    errno = EWOULDBLOCK;
  }
  return Checked(result);
}

TNetworkEvent::TNetworkEvent() : FState(std::make_shared<TState>()) {}

TNetworkEvent::~TNetworkEvent()
{
  // Raises the registry generation when the entry goes, which makes threads drop the raw state
  // pointer they have cached before the state is freed.
  if (FState->Socket != kInvalidSocket)
    Unregister(FState->Socket, FState.get());
}

// Replaces any earlier selection. The old socket is unregistered first, then the state is filled
// in, and only then is it registered, so a socket call that finds it sees the new selection. With
// AEvents 0 the blocking mode is left as it is.
int32_t TNetworkEvent::Select(TSocketHandle ASocket, int32_t AEvents) noexcept
{
  if (FState->Socket != kInvalidSocket && FState->Socket != ASocket)
    Unregister(FState->Socket, FState.get());
  {
    std::lock_guard guard(FState->Lock);
    FState->Socket = ASocket;
    FState->Selected.store(AEvents);
    // Whatever holds already (data waiting, a writable socket) is reported at once.
    FState->Enabled.store(AEvents);
    FState->Silenced.store(false);
    FState->Noted = 0;
  }
  if (AEvents == 0) {
    Unregister(ASocket, FState.get());
    return 0;
  }
  Register(ASocket, FState);
  return SocketSetNonBlocking(ASocket, true);
}

int32_t TNetworkEvent::Enumerate(TSocketHandle ASocket, TNetworkEvents& AEvents) noexcept
{
  AEvents = {};
  std::lock_guard guard(FState->Lock);
  // A socket other than the selected one is not an error: the call succeeds with no events.
  if (ASocket != FState->Socket || FState->Enabled == 0)
    return 0;
  pollfd pfd{ASocket, PollEventsFor(FState->Enabled), 0};
  if (FState->Noted != 0) {
    // Readiness only grows until this thread's next socket call, so what the wait saw
    // still holds.
    pfd.revents = static_cast<int16_t>(FState->Noted & (pfd.events | POLLHUP | POLLERR | POLLNVAL));
    FState->Noted = 0;
  }
  // Reached with zero when no wait left a note, or when the note holds nothing that is still
  // enabled; only then is the system asked, without waiting.
  if (pfd.revents == 0) {
    int rc;
    do
      rc = ::poll(&pfd, 1, 0);
    while (rc < 0 && errno == EINTR);
    if (rc < 0)
      return Fail();
    if (rc == 0)
      return 0;
  }
  // The descriptor is not open. errno was not set by poll in this case, so the code is chosen
  // here, and the enabled events stay as they were.
  if (pfd.revents & POLLNVAL) {
    gLastSocketError = ErrorCodeFromErrno(ENOTSOCK);
    return kSocketError;
  }
  const int32_t enabled = FState->Enabled.load();
  const bool hungUp = (pfd.revents & (POLLHUP | POLLERR)) != 0;
  int32_t reported = 0;
  auto report = [&](int32_t AEvent, int32_t ABit, int32_t ACode) {
    reported |= AEvent;
    AEvents.ErrorCode[ABit] = ACode;
  };
  // A finished connect makes the socket writable whether it succeeded or not; the socket's pending
  // error tells which, with 0 for success.
  if ((enabled & FD_CONNECT) && (pfd.revents & (POLLOUT | POLLHUP | POLLERR)))
    report(FD_CONNECT, FD_CONNECT_BIT, PendingSocketError(ASocket));
  if ((enabled & FD_ACCEPT) && (pfd.revents & POLLIN))
    report(FD_ACCEPT, FD_ACCEPT_BIT, 0);
  if ((enabled & FD_READ) && (pfd.revents & POLLIN))
    report(FD_READ, FD_READ_BIT, 0);
  // A hung-up socket is reported writable too, so that a sender learns the reason from send.
  if ((enabled & FD_WRITE) && ((pfd.revents & POLLOUT) || hungUp))
    report(FD_WRITE, FD_WRITE_BIT, 0);
  // An orderly shutdown by the peer carries code 0; only POLLERR brings a pending error to read.
  if ((enabled & FD_CLOSE) && ((pfd.revents & POLLRDHUP) || hungUp))
    report(FD_CLOSE, FD_CLOSE_BIT, (pfd.revents & POLLERR) ? PendingSocketError(ASocket) : 0);
  // Clears just the reported bits, so an event that another thread enables meanwhile is kept. With
  // FD_READ | FD_WRITE | FD_CLOSE (0x23) enabled and only POLLIN seen, 0x22 remains.
  FState->Enabled.fetch_and(~reported);
  if (reported == 0)
    FState->Silenced.store(true);
  AEvents.NetworkEvents = reported;
  return 0;
}

// Valid only for the current binding: Select discards the note, and Enumerate uses it once.
void TNetworkEvent::NoteReady(int16_t AReadyEvents) noexcept
{
  std::lock_guard guard(FState->Lock);
  FState->Noted = AReadyEvents;
}

TWaitHandle TNetworkEvent::WaitHandle() const noexcept
{
  std::lock_guard guard(FState->Lock);
  const int16_t events = PollEventsFor(FState->Enabled);
  // poll reports hang-ups and errors even for an empty mask, so the descriptor itself must be
  // withheld; poll skips negative ones. AutoReset stays false because readiness belongs to the
  // socket and there is no signal to consume.
  if (events == 0 || FState->Silenced)
    return {-1, 0, false};
  return {FState->Socket, events, false};
}

} // namespace vo
