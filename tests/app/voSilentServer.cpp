/*
 * Plays a server that accepts connections at kernel level and sends nothing, so that tests can
 * watch how a client behaves while it waits for a greeting and whether it hangs up.
 */
#include "voSilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vo::test {

TSilentServer::TSilentServer()
{
  FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free one; getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(FHandle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(FHandle, 4) == 0 &&
      ::getsockname(FHandle, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    FPort = ntohs(address.sin_port);
}

TSilentServer::~TSilentServer()
{
  ::close(FHandle);
}

bool TSilentServer::ClientClosed(int AWaitMs)
{
  pollfd waiting{FHandle, POLLIN, 0};
  if (::poll(&waiting, 1, AWaitMs) != 1)
    return false;
  const int peer = ::accept4(FHandle, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0)
    return false;
  pollfd reading{peer, POLLIN, 0};
  // recv gives 0 for an orderly close and a negative value for a reset; both count as closed.
  char byte = 0;
  // The client says nothing before the greeting: the first thing readable is the end.
  const bool closed = ::poll(&reading, 1, AWaitMs) == 1 && ::recv(peer, &byte, 1, 0) <= 0;
  ::close(peer);
  return closed;
}

} // namespace vo::test
