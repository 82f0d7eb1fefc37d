#include "support/voLoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vo::test {

namespace {

sockaddr_in LoopbackAddress(uint16_t APort)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(APort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool WaitFor(int AFd, short AEvents, int ATimeOutMs)
{
  pollfd watched{AFd, AEvents, 0};
  return poll(&watched, 1, ATimeOutMs) > 0;
}

} // namespace

TLoopbackSocket::~TLoopbackSocket()
{
  Close();
}

TLoopbackSocket& TLoopbackSocket::operator=(TLoopbackSocket&& AOther) noexcept
{
  // Closing first keeps the old descriptor from leaking; the self-check keeps a self-move from
  // closing the live one.
  if (this != &AOther) {
    Close();
    FFd = AOther.FFd;
    AOther.FFd = -1;
  }
  return *this;
}

bool TLoopbackSocket::Connect(uint16_t APort, int ATimeOutMs)
{
  Close();
  // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below sets the
  // time limit.
  FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (FFd < 0)
    return false;
  const sockaddr_in address = LoopbackAddress(APort);
  int error = 0;
  if (connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS || !WaitFor(FFd, POLLOUT, ATimeOutMs)) {
      Close();
      return false;
    }
    // Writable only means the attempt has ended; SO_ERROR says whether it succeeded or, for
    // example, was refused.
    socklen_t length = sizeof error;
    getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &length);
  }
  if (error != 0) {
    Close();
    return false;
  }
  // Back to blocking, or SendAll would take a full send buffer (EAGAIN) for a failed connection.
  fcntl(FFd, F_SETFL, fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
  const int one = 1;
  setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

bool TLoopbackSocket::SendAll(const std::string& AData)
{
  size_t done = 0;
  while (done < AData.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that ends the test program.
    const ssize_t sent = send(FFd, AData.data() + done, AData.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

std::string TLoopbackSocket::ReceiveSome(int ATimeOutMs, bool* AClosed)
{
  if (AClosed)
    *AClosed = false;
  if (!WaitFor(FFd, POLLIN, ATimeOutMs))
    return {};
  char buffer[65536];
  const ssize_t received = recv(FFd, buffer, sizeof buffer, 0);
  // A receive error counts as closed, just like the end of the stream.
  if (received <= 0) {
    if (AClosed)
      *AClosed = true;
    return {};
  }
  return std::string(buffer, static_cast<size_t>(received));
}

void TLoopbackSocket::Close() noexcept
{
  if (FFd >= 0)
    close(FFd);
  FFd = -1;
}

TLoopbackListener::TLoopbackListener()
{
  FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 asks the kernel for a free port, which getsockname reads back; FPort stays 0 when any
  // step before that fails.
  const sockaddr_in address = LoopbackAddress(0);
  if (FFd < 0 || bind(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(FFd, 8) != 0)
    return;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  getsockname(FFd, reinterpret_cast<sockaddr*>(&bound), &length);
  FPort = ntohs(bound.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
  if (FFd >= 0)
    close(FFd);
}

TLoopbackSocket TLoopbackListener::Accept(int ATimeOutMs)
{
  if (FFd < 0 || !WaitFor(FFd, POLLIN, ATimeOutMs))
    return {};
  return TLoopbackSocket(accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC));
}

} // namespace vo::test
