#include "platform/voSocketApi.h"

#include "platform/voSystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace vo {

namespace {

thread_local int32_t gLastSocketError = 0;

int32_t Fail() noexcept
{
  gLastSocketError = ErrorCodeFromErrno(errno);
  return kSocketError;
}

int32_t Checked(ssize_t AResult) noexcept
{
  return AResult < 0 ? Fail() : static_cast<int32_t>(AResult);
}

int NativeFamily(int32_t AFamily) noexcept
{
  switch (AFamily) {
  case kFamilyIPv4: return AF_INET;
  case kFamilyIPv6: return AF_INET6;
  default: return -1;
  }
}

int NativeType(int32_t AType) noexcept
{
  return AType == kSocketDatagram ? SOCK_DGRAM : AType == kSocketStream ? SOCK_STREAM : -1;
}

int NativeShutdown(int32_t AHow) noexcept
{
  return AHow == kShutdownReceive ? SHUT_RD : AHow == kShutdownSend ? SHUT_WR : SHUT_RDWR;
}

} // namespace

// Which events are enabled right now. The socket calls re-enable events through the
// registry below, as the system does for a socket bound to an event object.
struct TNetworkEvent::TState {
  std::mutex Lock;
  TSocketHandle Socket = kInvalidSocket;
  int32_t Selected = 0;
  int32_t Enabled = 0;
  // The socket is ready for nothing we report (hung up after FD_CLOSE was consumed):
  // poll would answer at once forever, so the wait ignores the socket until an event
  // is enabled again.
  bool Silenced = false;

  void Enable(int32_t AEvents)
  {
    std::lock_guard guard(Lock);
    if ((Selected & AEvents) != 0) {
      Enabled |= Selected & AEvents;
      Silenced = false;
    }
  }
};

namespace {

std::mutex gRegistryLock;
std::unordered_map<TSocketHandle, std::weak_ptr<TNetworkEvent::TState>>& Registry()
{
  static std::unordered_map<TSocketHandle, std::weak_ptr<TNetworkEvent::TState>> registry;
  return registry;
}

void Register(TSocketHandle ASocket, const std::shared_ptr<TNetworkEvent::TState>& AState)
{
  std::lock_guard guard(gRegistryLock);
  Registry()[ASocket] = AState;
}

void Unregister(TSocketHandle ASocket, const TNetworkEvent::TState* AState)
{
  std::lock_guard guard(gRegistryLock);
  auto found = Registry().find(ASocket);
  if (found == Registry().end())
    return;
  const auto owner = found->second.lock();
  if (!owner || owner.get() == AState)
    Registry().erase(found);
}

// Called by the socket calls: enables AEvents again on the event object bound to ASocket.
void ReEnable(TSocketHandle ASocket, int32_t AEvents)
{
  std::shared_ptr<TNetworkEvent::TState> state;
  {
    std::lock_guard guard(gRegistryLock);
    const auto found = Registry().find(ASocket);
    if (found == Registry().end())
      return;
    state = found->second.lock();
  }
  if (state)
    state->Enable(AEvents);
}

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
  const int family = NativeFamily(AFamily);
  const int type = NativeType(AType);
  if (family < 0 || type < 0) {
    gLastSocketError = family < 0 ? 10047 /* WSAEAFNOSUPPORT */ : 10044 /* WSAESOCKTNOSUPPORT */;
    return kInvalidSocket;
  }
  const int handle = ::socket(family, type | SOCK_CLOEXEC, AProtocol);
  return handle < 0 ? Fail() : handle;
}

int32_t SocketClose(TSocketHandle ASocket) noexcept
{
  {
    std::lock_guard guard(gRegistryLock);
    Registry().erase(ASocket);
  }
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
  const int wanted = ANonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  return wanted == flags || ::fcntl(ASocket, F_SETFL, wanted) == 0 ? 0 : Fail();
}

int32_t SocketSetBroadcast(TSocketHandle ASocket, bool AEnable) noexcept
{
  const int value = AEnable ? 1 : 0;
  return ::setsockopt(ASocket, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0 ? 0 : Fail();
}

int32_t SocketConnect(TSocketHandle ASocket, const void* AAddress, int32_t ASize) noexcept
{
  if (::connect(ASocket, static_cast<const sockaddr*>(AAddress), static_cast<socklen_t>(ASize)) == 0)
    return 0;
  // An interrupted connect goes on in the background, like one in progress.
  if (errno == EINTR)
    errno = EINPROGRESS;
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
  socklen_t size = ASize ? static_cast<socklen_t>(*ASize) : 0;
  int handle;
  do
    handle = ::accept4(ASocket, static_cast<sockaddr*>(AAddress), ASize ? &size : nullptr,
                       SOCK_CLOEXEC | SOCK_NONBLOCK);
  while (handle < 0 && errno == EINTR);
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
  const int savedErrno = errno;
  ReEnable(ASocket, FD_READ);
  errno = savedErrno;
  return Checked(result);
}

int32_t SocketSend(TSocketHandle ASocket, const void* ABuffer, int32_t ASize) noexcept
{
  ssize_t result;
  do
    result = ::send(ASocket, ABuffer, static_cast<size_t>(ASize), MSG_NOSIGNAL);
  while (result < 0 && errno == EINTR);
  if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    ReEnable(ASocket, FD_WRITE);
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
  const int savedErrno = errno;
  ReEnable(ASocket, FD_READ);
  errno = savedErrno;
  if (result >= 0 && AAddressSize)
    *AAddressSize = static_cast<int32_t>(size);
  return Checked(result);
}

int32_t SocketSendTo(TSocketHandle ASocket, const void* ABuffer, int32_t ASize, const void* AAddress,
                     int32_t AAddressSize) noexcept
{
  ssize_t result;
  do
    result = ::sendto(ASocket, ABuffer, static_cast<size_t>(ASize), MSG_NOSIGNAL,
                      static_cast<const sockaddr*>(AAddress), static_cast<socklen_t>(AAddressSize));
  while (result < 0 && errno == EINTR);
  if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    ReEnable(ASocket, FD_WRITE);
    errno = EWOULDBLOCK;
  }
  return Checked(result);
}

TNetworkEvent::TNetworkEvent() : FState(std::make_shared<TState>()) {}

TNetworkEvent::~TNetworkEvent()
{
  if (FState->Socket != kInvalidSocket)
    Unregister(FState->Socket, FState.get());
}

int32_t TNetworkEvent::Select(TSocketHandle ASocket, int32_t AEvents) noexcept
{
  if (FState->Socket != kInvalidSocket && FState->Socket != ASocket)
    Unregister(FState->Socket, FState.get());
  {
    std::lock_guard guard(FState->Lock);
    FState->Socket = ASocket;
    FState->Selected = AEvents;
    // Whatever holds already (data waiting, a writable socket) is reported at once.
    FState->Enabled = AEvents;
    FState->Silenced = false;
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
  if (ASocket != FState->Socket || FState->Enabled == 0)
    return 0;
  pollfd pfd{ASocket, PollEventsFor(FState->Enabled), 0};
  int rc;
  do
    rc = ::poll(&pfd, 1, 0);
  while (rc < 0 && errno == EINTR);
  if (rc < 0)
    return Fail();
  if (rc == 0)
    return 0;
  if (pfd.revents & POLLNVAL) {
    gLastSocketError = ErrorCodeFromErrno(ENOTSOCK);
    return kSocketError;
  }
  const int32_t enabled = FState->Enabled;
  const bool hungUp = (pfd.revents & (POLLHUP | POLLERR)) != 0;
  int32_t reported = 0;
  auto report = [&](int32_t AEvent, int32_t ABit, int32_t ACode) {
    reported |= AEvent;
    AEvents.ErrorCode[ABit] = ACode;
  };
  if ((enabled & FD_CONNECT) && (pfd.revents & (POLLOUT | POLLHUP | POLLERR)))
    report(FD_CONNECT, FD_CONNECT_BIT, PendingSocketError(ASocket));
  if ((enabled & FD_ACCEPT) && (pfd.revents & POLLIN))
    report(FD_ACCEPT, FD_ACCEPT_BIT, 0);
  if ((enabled & FD_READ) && (pfd.revents & POLLIN))
    report(FD_READ, FD_READ_BIT, 0);
  // A hung-up socket is reported writable too, so that a sender learns the reason from send.
  if ((enabled & FD_WRITE) && ((pfd.revents & POLLOUT) || hungUp))
    report(FD_WRITE, FD_WRITE_BIT, 0);
  if ((enabled & FD_CLOSE) && ((pfd.revents & POLLRDHUP) || hungUp))
    report(FD_CLOSE, FD_CLOSE_BIT, (pfd.revents & POLLERR) ? PendingSocketError(ASocket) : 0);
  FState->Enabled &= ~reported;
  if (reported == 0)
    FState->Silenced = true;
  AEvents.NetworkEvents = reported;
  return 0;
}

TWaitHandle TNetworkEvent::WaitHandle() const noexcept
{
  std::lock_guard guard(FState->Lock);
  const int16_t events = PollEventsFor(FState->Enabled);
  if (events == 0 || FState->Silenced)
    return {-1, 0, false};
  return {FState->Socket, events, false};
}

} // namespace vo
