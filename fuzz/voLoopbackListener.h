#pragma once

// A non-blocking listening socket on a free loopback port, for harnesses that play a
// server on the client's own thread: an accept finds nothing rather than blocking.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

/// The listening handle (port in APort), or -1 with APort 0 when none could be had.
inline int ListenOnLoopback(int ABacklog, int32_t& APort)
{
  APort = 0;
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0)
    return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(handle, ABacklog) == 0 &&
      ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    APort = ntohs(address.sin_port);
    return handle;
  }
  ::close(handle);
  return -1;
}

/// One listener for the whole process, made at the first call (port in APort; -1 with
/// APort 0 when none could be had). A listener per input would leave every input's closed
/// connection waiting out TIME_WAIT on a port of its own, and at thousands of inputs a
/// second the loopback would run out of ports, for this process and every other. What an
/// earlier input left unaccepted is dropped first, so that an input meets only its own
/// connections.
inline int SharedLoopbackListener(int32_t& APort)
{
  static int32_t port = 0;
  static const int handle = ListenOnLoopback(16, port);
  APort = port;
  if (handle >= 0)
    for (int stale; (stale = ::accept4(handle, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
      ::close(stale);
  return handle;
}
