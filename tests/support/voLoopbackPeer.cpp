/*
 * Gives tests scripted TCP partners on the loopback interface, each running on a thread of its
 * own. TLoopbackPeer listens and serves one connection, TLoopbackClient connects outwards, and
 * both hand the script a TPeerSocket that owns the connection. Listening sockets come from
 * ListenOnLoopback, which lets the system choose the port. THangingListener instead never accepts,
 * so that further connects get stuck. Joining the thread is what makes it safe to release what a
 * script uses.
 */
#include "support/voLoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vo::test {

namespace {

constexpr int kPeerTimeOutSeconds = 10;

void SetTimeOuts(int AHandle)
{
  // The limit applies to each single send or receive, not to a whole transfer. When it expires the
  // call returns -1 with an errno other than EINTR, which ends the loops in TPeerSocket.
  timeval limit{kPeerTimeOutSeconds, 0};
  ::setsockopt(AHandle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(AHandle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Fills AAddress with the loopback address of the family; returns its size.
socklen_t LoopbackAddress(bool AIPv6, int32_t APort, sockaddr_storage& AAddress)
{
  std::memset(&AAddress, 0, sizeof AAddress);
  if (AIPv6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&AAddress);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    address->sin6_port = htons(static_cast<uint16_t>(APort));
    return sizeof(sockaddr_in6);
  }
  auto* address = reinterpret_cast<sockaddr_in*>(&AAddress);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address->sin_port = htons(static_cast<uint16_t>(APort));
  return sizeof(sockaddr_in);
}

// A listening loopback socket on a free port; -1 when it cannot be made.
int ListenOnLoopback(bool AIPv6, int ABacklog, int32_t& APort)
{
  const int handle = ::socket(AIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0)
    return -1;
  sockaddr_storage address;
  socklen_t size = LoopbackAddress(AIPv6, 0, address);
  // Binding to port 0 makes the system pick a free port, which getsockname then reads back into
  // address.
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(handle, ABacklog) != 0 ||
      ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(handle);
    return -1;
  }
  APort = AIPv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return handle;
}

} // namespace

TPeerSocket::~TPeerSocket()
{
  Close();
}

bool TPeerSocket::SendAll(const std::string& AData)
{
  size_t sent = 0;
  while (sent < AData.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the other side has closed would raise SIGPIPE
    // and end the test process.
    const ssize_t n = ::send(FHandle, AData.data() + sent, AData.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Returns fewer bytes when the connection closes, fails or times out first: asked for 10 with 4
// sent before the close, it returns those 4. Callers have to check the size.
std::string TPeerSocket::ReceiveExactly(size_t ACount)
{
  std::string data(ACount, '\0');
  size_t received = 0;
  while (received < ACount) {
    const ssize_t n = ::recv(FHandle, data.data() + received, ACount - received, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    received += static_cast<size_t>(n);
  }
  data.resize(received);
  return data;
}

// An error or a time-out ends the data just as a regular close does, and what arrived until then
// is returned.
std::string TPeerSocket::ReceiveUntilClose()
{
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(FHandle, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return data;
    data.append(buffer, static_cast<size_t>(n));
  }
}

// The other side sees the end of the data, while this side can still receive.
void TPeerSocket::ShutdownSend()
{
  ::shutdown(FHandle, SHUT_WR);
}

void TPeerSocket::Reset()
{
  // Lingering for zero seconds makes close drop unsent data and send a reset instead of the normal
  // closing sequence.
  linger option{1, 0};
  ::setsockopt(FHandle, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  Close();
}

void TPeerSocket::Close()
{
  if (FHandle >= 0)
    ::close(FHandle);
  // Makes a repeated call do nothing, as when the destructor runs after Reset.
  FHandle = -1;
}

TLoopbackPeer::TLoopbackPeer(TScript AScript, bool AIPv6, int ATimeOutMs) : FAddress(AIPv6 ? "::1" : "127.0.0.1")
{
  // Listening starts before the thread does, so a client can connect as soon as the constructor
  // returns.
  FListening = ListenOnLoopback(AIPv6, 4, FPort);
  if (FListening < 0)
    throw std::runtime_error(std::string("cannot listen on ") + FAddress + ": " + std::strerror(errno));
  // The thread reads FListening through this, so the object must outlive it. Nothing here catches
  // exceptions, so one that leaves the script would terminate the process.
  FThread = std::thread([this, script = std::move(AScript), ATimeOutMs] {
    pollfd pfd{FListening, POLLIN, 0};
    if (::poll(&pfd, 1, ATimeOutMs) != 1)
      return;
    const int handle = ::accept4(FListening, nullptr, nullptr, SOCK_CLOEXEC);
    if (handle < 0)
      return;
    SetTimeOuts(handle);
    TPeerSocket peer(handle);
    script(peer);
  });
}

TLoopbackPeer::~TLoopbackPeer()
{
  // Has to come before the close, because the thread may still be polling or accepting on this
  // socket. If nobody connects, it waits until the poll times out.
  Join();
  if (FListening >= 0)
    ::close(FListening);
}

void TLoopbackPeer::Join()
{
  if (FThread.joinable())
    FThread.join();
}

TLoopbackClient::TLoopbackClient(std::string AAddress, int32_t APort, TLoopbackPeer::TScript AScript, int ADelayMs)
{
  FThread = std::thread([address = std::move(AAddress), APort, script = std::move(AScript), ADelayMs] {
    if (ADelayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(ADelayMs));
    // The address only selects the family; the connection always goes to that family's loopback
    // address.
    const bool ipv6 = address.find(':') != std::string::npos;
    const int handle = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
      return;
    // Set before connecting, since on Linux the send time-out also limits a blocking connect.
    SetTimeOuts(handle);
    sockaddr_storage target;
    const socklen_t size = LoopbackAddress(ipv6, APort, target);
    // Takes ownership before the connect, so the handle is closed on the failure path too.
    TPeerSocket peer(handle);
    if (::connect(handle, reinterpret_cast<sockaddr*>(&target), size) != 0)
      return;
    script(peer);
  });
}

TLoopbackClient::~TLoopbackClient()
{
  Join();
}

void TLoopbackClient::Join()
{
  if (FThread.joinable())
    FThread.join();
}

bool HasIPv6Loopback()
{
  int32_t port = 0;
  const int handle = ListenOnLoopback(true, 1, port);
  if (handle < 0)
    return false;
  ::close(handle);
  return true;
}

// The port is released again before returning, so nothing reserves it for the caller. The result
// is 0 when no socket could be made.
int32_t UnusedLoopbackPort()
{
  int32_t port = 0;
  const int handle = ListenOnLoopback(false, 1, port);
  if (handle >= 0)
    ::close(handle);
  return port;
}

// Fills the accept queue with connections nobody accepts. FHangs is set once a connect stays
// pending for 300 ms.
THangingListener::THangingListener()
{
  FListening = ListenOnLoopback(false, 0, FPort);
  if (FListening < 0)
    return;
  for (int& queued : FQueued) {
    // Non-blocking, so that connect returns at once and the poll below measures whether it gets
    // through.
    queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_storage target;
    const socklen_t size = LoopbackAddress(false, FPort, target);
    ::connect(queued, reinterpret_cast<sockaddr*>(&target), size);
    pollfd pfd{queued, POLLOUT, 0};
    if (::poll(&pfd, 1, 300) == 0) {
      // This one did not get through: the queue is full and the next connect hangs too.
      ::close(queued);
      queued = -1;
      FHangs = true;
      return;
    }
  }
}

THangingListener::~THangingListener()
{
  // The queued connections stay open until here, because they are what keeps the queue full.
  for (int queued : FQueued)
    if (queued >= 0)
      ::close(queued);
  if (FListening >= 0)
    ::close(FListening);
}

// The same seed gives the same bytes, and a shorter result is a prefix of a longer one, so both
// ends can build the expected data independently.
std::string PatternData(size_t ASize, uint32_t ASeed)
{
  std::string data(ASize, '\0');
  uint32_t state = ASeed * 2654435761u + 1;
  for (size_t i = 0; i < ASize; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after short periods. Seed
    // 0 starts at state 1, steps to 1103527590 and yields 65 first.
    data[i] = static_cast<char>(state >> 24);
  }
  return data;
}

} // namespace vo::test
