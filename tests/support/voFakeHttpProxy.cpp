/*
 * Listens on a loopback port picked by the system and gives each accepted connection to the next
 * script, on a thread of its own. The constructor binds and listens before it starts that thread,
 * so Port() holds and clients can connect as soon as the object exists. Scripts run on the thread
 * and use ReadRequest, Reply and Echo; the requests they record are shared with the test under
 * FLock, while the stop flag, the connection count and the active handle are atomics.
 */
#include "support/voFakeHttpProxy.h"

#include "platform/voTextCase.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vo::test {

namespace {

constexpr int kAcceptPollMs = 50;
// Counted in steps of kAcceptPollMs: 200 empty polls in a row (200 * 50 ms) end the thread. The
// count starts again after each script.
constexpr int kAcceptGiveUpMs = 10000;
constexpr int kPeerTimeOutSeconds = 10;
constexpr size_t kMaxRequestSize = 65536;

} // namespace

TFakeHttpProxy::TFakeHttpProxy(std::vector<TScript> AScripts)
{
  FListening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port was left at 0, so bind picks a free one and getsockname writes it back into address.
  if (FListening < 0 || ::bind(FListening, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(FListening, 8) != 0 || ::getsockname(FListening, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error(std::string("the fake proxy cannot listen: ") + std::strerror(errno));
  FPort = ntohs(address.sin_port);
  // Started last, because Run uses FListening at once. The lambda is mutable so that the captured
  // scripts can be moved out of it.
  FThread = std::thread([this, scripts = std::move(AScripts)]() mutable { Run(std::move(scripts)); });
}

TFakeHttpProxy::~TFakeHttpProxy()
{
  FStopping = true;
  // A script still echoing for a client that never closes would hold the thread.
  const int active = FActiveHandle.load();
  // shutdown and not close: it wakes a script blocked in recv or send, while the descriptor stays
  // with the thread that uses it.
  if (active >= 0)
    ::shutdown(active, SHUT_RDWR);
  if (FThread.joinable())
    FThread.join();
  if (FListening >= 0)
    ::close(FListening);
}

// Leaves FStopping unset, so scripts still to come get their connections. After the join the
// thread is no longer joinable, and a second call or the destructor passes over it.
void TFakeHttpProxy::Stop()
{
  if (FThread.joinable())
    FThread.join();
}

void TFakeHttpProxy::Run(std::vector<TScript> AScripts)
{
  int waited = 0;
  for (size_t next = 0; next < AScripts.size() && waited < kAcceptGiveUpMs;) {
    pollfd pfd{FListening, POLLIN, 0};
    if (::poll(&pfd, 1, kAcceptPollMs) != 1) {
      // Stopping only between connections, once no client is coming any more.
      if (FStopping)
        return;
      waited += kAcceptPollMs;
      continue;
    }
    const int handle = ::accept4(FListening, nullptr, nullptr, SOCK_CLOEXEC);
    if (handle < 0)
      continue;
    timeval limit{kPeerTimeOutSeconds, 0};
    ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    TPeerSocket socket(handle);
    // The count before the increment is the 0-based number: the first connection is 0 while
    // Connections() already says 1.
    FCurrentConnection = FConnections++;
    FActiveHandle = handle;
    AScripts[next++](*this, socket);
    // Cleared while socket is still in scope, so that the destructor does not shut down a
    // connection that is over.
    FActiveHandle = -1;
    waited = 0;
  }
}

std::string TFakeHttpProxy::ReadRequest(TPeerSocket& ASocket)
{
  std::string request;
  // One byte at a time, so that nothing after the empty line is taken from the socket; a body or
  // tunnelled data stays there for the script. A request cut short is dropped unrecorded, one that
  // reaches kMaxRequestSize is recorded as it is.
  while (request.size() < kMaxRequestSize && request.find("\r\n\r\n") == std::string::npos) {
    const std::string byte = ASocket.ReceiveExactly(1);
    if (byte.empty())
      return {};
    request += byte;
  }
  std::lock_guard lock(FLock);
  FRequests.push_back(request);
  FRequestConnections.push_back(FCurrentConnection);
  return request;
}

std::vector<std::string> TFakeHttpProxy::Requests()
{
  std::lock_guard lock(FLock);
  return FRequests;
}

std::vector<int> TFakeHttpProxy::RequestConnections()
{
  std::lock_guard lock(FLock);
  return FRequestConnections;
}

std::string TFakeHttpProxy::FieldOf(const std::string& ARequest, const std::string& AField)
{
  // The search starts after the first CR LF, which skips the request line. In "CONNECT h:1
  // HTTP/1.1\r\nA: b\r\n\r\n" the first field runs from 22 to 26; the next line starts and ends at
  // 28, the empty line that ends the search before any body.
  size_t lineStart = ARequest.find("\r\n");
  while (lineStart != std::string::npos) {
    lineStart += 2;
    const size_t lineEnd = ARequest.find("\r\n", lineStart);
    if (lineEnd == std::string::npos || lineEnd == lineStart)
      return {};
    const std::string line = ARequest.substr(lineStart, lineEnd - lineStart);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && SameText(line.substr(0, colon), AField))
      return Trim(line.substr(colon + 1));
    lineStart = lineEnd;
  }
  return {};
}

std::string TFakeHttpProxy::Reply(const std::string& AStatusLine, const std::vector<std::string>& AFields,
                                  const std::string& ABody)
{
  std::string reply = AStatusLine + "\r\n";
  for (const std::string& field : AFields)
    reply += field + "\r\n";
  return reply + "\r\n" + ABody;
}

void TFakeHttpProxy::Echo(TPeerSocket& ASocket)
{
  char buffer[4096];
  for (;;) {
    // The receive time-out set in Run makes this fail for a silent client, which ends the echo as
    // a close does.
    const ssize_t n = ::recv(ASocket.Handle(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0 || !ASocket.SendAll(std::string(buffer, static_cast<size_t>(n))))
      return;
  }
}

} // namespace vo::test
