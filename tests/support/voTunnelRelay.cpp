/*
 * Joins a client connection to a loopback port and copies bytes both ways, with one thread per
 * relay. Start connects, duplicates the client's descriptor and hands both sockets to Relay, which
 * owns and closes them. The relays share the pipe in FWake: the destructor writes to it to end
 * their polls and joins them, so it has to stay open until the last join.
 */
#include "support/voTunnelRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace vo::test {

namespace {

// Counted for each poll, so traffic on either side restarts it.
constexpr int kIdleGiveUpMs = 10000;

// Copies one read's worth from AFrom to ATo; false when AFrom has closed or failed.
bool CopyOnce(int AFrom, int ATo)
{
  char buffer[16384];
  const ssize_t got = ::recv(AFrom, buffer, sizeof buffer, 0);
  if (got <= 0)
    return false;
  for (ssize_t sent = 0; sent < got;) {
    // Send may take just a part, hence the loop. MSG_NOSIGNAL turns a closed peer into an error
    // here instead of a SIGPIPE, which would end the test process.
    const ssize_t n = ::send(ATo, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += n;
  }
  return true;
}

} // namespace

TTunnelRelays::TTunnelRelays()
{
  // Poll ignores negative descriptors, so without the pipe a relay still works and ends by closing
  // or idling.
  if (::pipe2(FWake, O_CLOEXEC) != 0)
    FWake[0] = FWake[1] = -1;
}

TTunnelRelays::~TTunnelRelays()
{
  // One byte wakes the relays together, because none of them reads it out of the pipe.
  if (FWake[1] >= 0)
    (void)!::write(FWake[1], "x", 1);
  for (std::thread& thread : FThreads)
    thread.join();
  for (int fd : FWake)
    if (fd >= 0)
      ::close(fd);
}

int32_t TTunnelRelays::TargetPortOf(const std::string& ARequest)
{
  const size_t space = ARequest.find(' ');
  const size_t end = ARequest.find(' ', space + 1);
  if (space == std::string::npos || end == std::string::npos)
    return 0;
  // Searching back from the second space finds the last colon of the target, so "CONNECT [::1]:443
  // HTTP/1.1" gives 443.
  const size_t colon = ARequest.rfind(':', end);
  if (colon == std::string::npos || colon < space)
    return 0;
  return std::atoi(ARequest.substr(colon + 1, end - colon - 1).c_str());
}

bool TTunnelRelays::Start(int AClientHandle, int32_t ATargetPort)
{
  const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (target < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(ATargetPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int client = ::fcntl(AClientHandle, F_DUPFD_CLOEXEC, 0);
  if (client < 0 || ::connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(target);
    if (client >= 0)
      ::close(client);
    return false;
  }
  std::lock_guard lock(FLock);
  FThreads.emplace_back([this, client, target] { Relay(client, target); });
  return true;
}

void TTunnelRelays::Relay(int AClient, int ATarget)
{
  bool open[2] = {true, true};
  const int ends[2] = {AClient, ATarget};
  while (open[0] || open[1]) {
    // A side that has closed is left out, or its hang-up would wake the poll at once.
    pollfd fds[3] = {{open[0] ? AClient : -1, POLLIN, 0}, {open[1] ? ATarget : -1, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    const int ready = ::poll(fds, 3, kIdleGiveUpMs);
    if (ready <= 0 || (fds[2].revents & POLLIN))
      break;
    for (int side = 0; side < 2; ++side) {
      // A hang-up can come without POLLIN; recv then returns 0 and the side counts as closed.
      if (!open[side] || !(fds[side].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      if (!CopyOnce(ends[side], ends[1 - side])) {
        // Pass the close on, so the other end sees its end of data.
        open[side] = false;
        ::shutdown(ends[1 - side], SHUT_WR);
      }
    }
  }
  ::close(AClient);
  ::close(ATarget);
}

} // namespace vo::test
