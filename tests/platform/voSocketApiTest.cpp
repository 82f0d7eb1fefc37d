/*
 * Checks WinSock-style event reporting on POSIX sockets over loopback. Select names the wanted
 * events, a ready socket wakes a poll on the event's wait handle, and Enumerate returns what
 * happened and clears it, so the next poll stays quiet. A report is armed again by the matching
 * call: a receive, a send that would block, or an accept. SetUp leaves Ours unconnected, and tests
 * that need a peer call Connect first.
 */
#include "platform/voSocketApi.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vo {
namespace {

// A connected loopback pair: Ours (made by SocketCreate, events selected on it) and
// Theirs (a plain blocking socket).
class SocketApi : public testing::Test {
protected:
  void SetUp() override
  {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(FListener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(FListener, 4), 0);
    // The port was left at zero, so bind picked a free one; reading the name back gives Connect
    // the real port.
    ASSERT_EQ(::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    FAddress = address;
    Ours = SocketCreate(kFamilyIPv4, kSocketStream, kProtocolTcp);
    ASSERT_NE(Ours, kInvalidSocket);
  }

  // A test that closes Theirs itself sets it to -1, which keeps the same descriptor number from
  // being closed twice.
  void TearDown() override
  {
    if (Ours != kInvalidSocket)
      SocketClose(Ours);
    if (Theirs >= 0)
      ::close(Theirs);
    ::close(FListener);
  }

  // Call this before Select: once events are selected, a connect may report 10035 instead of 0,
  // and the assertion here would fail.
  void Connect()
  {
    ASSERT_EQ(SocketConnect(Ours, &FAddress, sizeof FAddress), 0);
    Theirs = ::accept(FListener, nullptr, nullptr);
    ASSERT_GE(Theirs, 0);
  }

  // Whether a wait on the event's handle would wake within AMilliseconds.
  bool Signalled(int AMilliseconds = 200)
  {
    const TWaitHandle handle = Event.WaitHandle();
    pollfd pfd{handle.Fd, handle.Events, 0};
    // A timeout gives 0 and a failure -1, so both count as not signalled.
    return ::poll(&pfd, 1, AMilliseconds) == 1;
  }

  // Reading the events consumes them, so a second call without new activity returns 0.
  int32_t Events()
  {
    TNetworkEvents events;
    EXPECT_EQ(Event.Enumerate(Ours, events), 0);
    return events.NetworkEvents;
  }

  TNetworkEvent Event;
  TSocketHandle Ours = kInvalidSocket;
  int Theirs = -1;
  int FListener = -1;
  sockaddr_in FAddress{};
};

TEST_F(SocketApi, ReadIsReportedOnceUntilTheNextReceive)
{
  Connect();
  ASSERT_EQ(Event.Select(Ours, FD_READ | FD_WRITE | FD_CLOSE), 0);
  EXPECT_EQ(Events(), FD_WRITE); // connected and writable
  EXPECT_FALSE(Signalled(50));
  ASSERT_EQ(::send(Theirs, "abcdef", 6, 0), 6);
  ASSERT_TRUE(Signalled());
  EXPECT_EQ(Events(), FD_READ);
  EXPECT_FALSE(Signalled(50)) << "unread data must not wake the wait again";
  char buffer[4];
  // Taking two of the six bytes arms the read report again, and the four left over trigger it at
  // once. The next receive empties the socket, so the one after fails with 10035 and no further
  // signal follows.
  EXPECT_EQ(SocketReceive(Ours, buffer, 2), 2);
  ASSERT_TRUE(Signalled());
  EXPECT_EQ(Events(), FD_READ);
  EXPECT_EQ(SocketReceive(Ours, buffer, 4), 4);
  EXPECT_EQ(SocketReceive(Ours, buffer, 4), kSocketError);
  EXPECT_EQ(LastSocketError(), 10035);
  EXPECT_FALSE(Signalled(50));
}

TEST_F(SocketApi, WriteIsReportedAgainOnlyAfterASendThatWouldBlock)
{
  Connect();
  ASSERT_EQ(Event.Select(Ours, FD_WRITE), 0);
  EXPECT_EQ(Events(), FD_WRITE);
  std::string chunk(65536, 'x');
  int sent = 0;
  // Nobody reads at the other end, so the buffers fill until a send fails. That failure is what
  // arms FD_WRITE again; the cap only bounds the loop.
  while (SocketSend(Ours, chunk.data(), static_cast<int32_t>(chunk.size())) > 0 && sent < 100000)
    ++sent;
  EXPECT_EQ(LastSocketError(), 10035);
  EXPECT_FALSE(Signalled(50)); // full: nothing to report yet
  char buffer[65536];
  // Theirs is a blocking socket, so MSG_DONTWAIT lets the loop stop once the data runs out.
  // Draining makes room for Ours to become writable.
  for (int i = 0; i <= sent; ++i)
    if (::recv(Theirs, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
      break;
  ASSERT_TRUE(Signalled(2000));
  EXPECT_EQ(Events(), FD_WRITE);
  EXPECT_FALSE(Signalled(50));
}

TEST_F(SocketApi, CloseIsReportedOnceAndAHungUpSocketDoesNotKeepTheWaitAwake)
{
  Connect();
  ASSERT_EQ(Event.Select(Ours, FD_READ | FD_CLOSE), 0);
  ::close(Theirs);
  Theirs = -1;
  ASSERT_TRUE(Signalled());
  // A hang-up also counts as readable, because a receive can now return the end of data.
  EXPECT_EQ(Events(), FD_READ | FD_CLOSE);
  EXPECT_FALSE(Signalled(50));
  char buffer[4];
  EXPECT_EQ(SocketReceive(Ours, buffer, 4), 0);
  // The end of data is readable again, but the close is not reported twice.
  ASSERT_TRUE(Signalled());
  EXPECT_EQ(Events(), FD_READ);
}

TEST_F(SocketApi, ConnectIsReportedWithItsResult)
{
  // Selecting before connecting lets the event carry the outcome, whether the connect finishes at
  // once or is still pending.
  ASSERT_EQ(Event.Select(Ours, FD_CONNECT), 0);
  const int32_t result = SocketConnect(Ours, &FAddress, sizeof FAddress);
  EXPECT_TRUE(result == 0 || LastSocketError() == 10035);
  ASSERT_TRUE(Signalled());
  TNetworkEvents events;
  ASSERT_EQ(Event.Enumerate(Ours, events), 0);
  EXPECT_EQ(events.NetworkEvents, FD_CONNECT);
  EXPECT_EQ(events.ErrorCode[FD_CONNECT_BIT], 0);
  EXPECT_FALSE(Signalled(50));

  // Refused: nothing listens any more.
  const TSocketHandle refused = SocketCreate(kFamilyIPv4, kSocketStream, kProtocolTcp);
  TNetworkEvent refusedEvent;
  ASSERT_EQ(refusedEvent.Select(refused, FD_CONNECT), 0);
  ::close(FListener);
  // The old listener is gone, so its port refuses connections. The new, unbound socket gives
  // TearDown a valid descriptor to close.
  FListener = ::socket(AF_INET, SOCK_STREAM, 0);
  // A refusal may come straight from the call or later through the event, so either path is
  // accepted, with 10061 expected in both.
  if (SocketConnect(refused, &FAddress, sizeof FAddress) != 0 && LastSocketError() != 10035) {
    EXPECT_EQ(LastSocketError(), 10061);
  } else {
    const TWaitHandle handle = refusedEvent.WaitHandle();
    pollfd pfd{handle.Fd, handle.Events, 0};
    ASSERT_EQ(::poll(&pfd, 1, 2000), 1);
    ASSERT_EQ(refusedEvent.Enumerate(refused, events), 0);
    EXPECT_EQ(events.NetworkEvents, FD_CONNECT);
    EXPECT_EQ(events.ErrorCode[FD_CONNECT_BIT], 10061);
  }
  SocketClose(refused);
}

TEST_F(SocketApi, AcceptIsReEnabledByAccept)
{
  const TSocketHandle listener = SocketCreate(kFamilyIPv4, kSocketStream, kProtocolTcp);
  sockaddr_in address = FAddress;
  // Port zero asks for a fresh port, since FListener still holds the one in FAddress.
  address.sin_port = 0;
  ASSERT_EQ(SocketBind(listener, &address, sizeof address), 0);
  ASSERT_EQ(SocketListen(listener, 4), 0);
  int32_t size = sizeof address;
  ASSERT_EQ(SocketGetName(listener, &address, &size), 0);
  TNetworkEvent acceptEvent;
  ASSERT_EQ(acceptEvent.Select(listener, FD_ACCEPT), 0);
  int clients[2];
  // Both connects complete without an accept, because the backlog of 4 holds them. Two waiting
  // clients are needed to show that one accept brings a second report.
  for (int& client : clients) {
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  TNetworkEvents events;
  ASSERT_EQ(acceptEvent.Enumerate(listener, events), 0);
  EXPECT_EQ(events.NetworkEvents, FD_ACCEPT);
  ASSERT_EQ(acceptEvent.Enumerate(listener, events), 0);
  EXPECT_EQ(events.NetworkEvents, 0) << "not again before an accept";
  const TSocketHandle accepted = SocketAccept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, kInvalidSocket);
  // An accepted socket must be close-on-exec and non-blocking in its own right.
  EXPECT_NE(::fcntl(accepted, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(accepted, F_GETFL) & O_NONBLOCK, 0);
  ASSERT_EQ(acceptEvent.Enumerate(listener, events), 0);
  EXPECT_EQ(events.NetworkEvents, FD_ACCEPT) << "the second client is still waiting";
  SocketClose(accepted);
  for (int client : clients)
    ::close(client);
  SocketClose(listener);
}

TEST_F(SocketApi, SocketsAreCloseOnExecAndSendsNeverRaiseSigpipe)
{
  EXPECT_NE(::fcntl(Ours, F_GETFD) & FD_CLOEXEC, 0);
  Connect();
  ::close(Theirs);
  Theirs = -1;
  // The default action would end the process, so a send that raised SIGPIPE could not go
  // unnoticed. The previous handler is put back afterwards.
  auto* previous = std::signal(SIGPIPE, SIG_DFL);
  int32_t result = 0;
  // The first send can still succeed, as the peer's reset takes a moment to arrive. Fifty tries 10
  // ms apart allow about half a second.
  for (int i = 0; i < 50 && result >= 0; ++i) {
    result = SocketSend(Ours, "data", 4);
    ::usleep(10000);
  }
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(result, kSocketError);
  EXPECT_TRUE(LastSocketError() == 10053 || LastSocketError() == 10054) << LastSocketError();
}

TEST_F(SocketApi, UnknownFamiliesAreRefused)
{
  EXPECT_EQ(SocketCreate(17, kSocketStream, kProtocolTcp), kInvalidSocket);
  EXPECT_EQ(LastSocketError(), 10047);
}

} // namespace
} // namespace vo
