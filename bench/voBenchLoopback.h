#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace vo::bench {

/// A socket listening on a free port of 127.0.0.1 (the port goes to APort) for one client
/// at a time; -1 when the kernel gives none.
inline int ListenOnLoopback(int32_t& APort)
{
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (handle < 0 || ::bind(handle, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(handle, 1) != 0 ||
      ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (handle >= 0)
      ::close(handle);
    return -1;
  }
  APort = ntohs(address.sin_port);
  return handle;
}

} // namespace vo::bench
