/*
 * Tests the network stream over real loopback sockets, mostly through a client connection that
 * drives it. A small greeting protocol, built as a stream subclass, shows how control passes
 * between the two: the stream requests a read or write, the connection performs it by calling Read
 * or Write, and the caller's data moves once the stream is ready. Other tests cover the expected
 * size, throttling and datagrams. The peer's side runs in a callback, and most tests call Join
 * before they look at what it received.
 */
#include "net/voNetworkStream.h"

#include "net/voIpAddress.h"
#include "net/voNetTestUtils.h"
#include "platform/voSocketApi.h"
#include "support/voLoopbackPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vo {
namespace {

using test::net::ExpectSocketError;
using test::net::NewClientConnection;
using test::net::StreamOf;
using test::TLoopbackPeer;
using test::TPeerSocket;
using test::net::TScopedTimer;

// Greets the peer with "HELLO\n" and waits for "OK\n" before the caller's data moves, and
// says "BYE\n" when closed with notification: a protocol inside the stream, driven by the
// connection through the pending action, as TLS and SOCKS streams are.
class TGreetingStream : public TvoNetworkStream {
public:
  // The states are passed in this order. Write leaves gsGreeting and gsSayingBye, Read leaves
  // gsAwaitingAnswer, and CloseSession leaves gsReady.
  enum TState { gsGreeting, gsAwaitingAnswer, gsReady, gsSayingBye, gsClosed };

  // State and answer are reset so that nothing from an earlier session counts. The greeting is
  // only queued here; it goes out when the connection acts on the requested write.
  void BeginClientSession() override
  {
    FState = gsGreeting;
    FAnswer.clear();
    Queue("HELLO\n");
    RequestAction(TvoPendingAction::paWrite);
  }

  bool Write(TStream* ASource) override
  {
    if (FState == gsReady)
      return TvoNetworkStream::Write(ASource);
    // Until the stream is ready, ASource is ignored and the queued protocol text is sent instead.
    // The state moves on only after the base class reports success, so an unfinished send keeps
    // its state.
    const bool sent = TvoNetworkStream::Write(&FOutgoing);
    if (sent && FState == gsGreeting) {
      FState = gsAwaitingAnswer;
      RequestAction(TvoPendingAction::paRead);
    } else if (sent && FState == gsSayingBye) {
      FState = gsClosed;
    }
    return sent;
  }

  bool Read(TStream* ADestination) override
  {
    if (FState == gsReady) {
      // Bytes that arrived together with the answer are older than those still in the socket, so
      // they must be handed over first to keep the order.
      if (!FLeftover.empty() && ADestination) {
        ADestination->WriteBuffer(FLeftover.data(), static_cast<int64_t>(FLeftover.size()));
        AddProgress(static_cast<int64_t>(FLeftover.size()));
        FLeftover.clear();
      }
      return TvoNetworkStream::Read(ADestination);
    }
    TMemoryStream raw;
    const bool result = TvoNetworkStream::Read(&raw);
    // The answer may come in pieces, so it is collected across calls. In the first test "O" gives
    // no match and another read is requested; then "OK\nwelcome" matches at 0, and the text from
    // position 3, "welcome", is left for the caller.
    FAnswer += raw.DataString();
    const size_t end = FAnswer.find("OK\n");
    if (end != std::string::npos) {
      FState = gsReady;
      FLeftover = FAnswer.substr(end + 3);
      // These bytes have already left the socket, so waiting for it to become readable would miss
      // them; the flag tells the connection that data is at hand.
      SetHasBufferedData(!FLeftover.empty());
    } else if (!CloseRequired()) {
      RequestAction(TvoPendingAction::paRead);
    }
    return result;
  }

  // Negotiation bytes are not the caller's progress.
  void AddProgress(int64_t ACount) override
  {
    if (FState == gsReady)
      TvoNetworkStream::AddProgress(ACount);
  }

  // A notice that comes before the answer is swallowed, so the connection's OnReady does not fire
  // while the protocol is still running.
  void NotifyReady() override
  {
    if (FState != gsReady)
      return;
    ++FReadyNotices;
    TvoNetworkStream::NotifyReady();
  }

  // The farewell is queued only if the greeting was completed and the peer is to be told. The base
  // class runs first, so the write requested here is the last request made.
  void CloseSession(bool ANotifyPeer) override
  {
    TvoNetworkStream::CloseSession(ANotifyPeer);
    if (ANotifyPeer && FState == gsReady) {
      FState = gsSayingBye;
      Queue("BYE\n");
      RequestAction(TvoPendingAction::paWrite);
    }
  }

  TState State() const { return FState; }
  int ReadyNotices() const { return FReadyNotices; }

private:
  // Replaces what was queued before and rewinds, because Write sends from the current position.
  void Queue(const std::string& AText)
  {
    FOutgoing.Clear();
    FOutgoing.WriteBuffer(AText.data(), static_cast<int64_t>(AText.size()));
    FOutgoing.SetPosition(0);
  }

  TState FState = gsGreeting;
  TMemoryStream FOutgoing;
  std::string FAnswer;
  std::string FLeftover;
  int FReadyNotices = 0;
};

void Sleep(int AMilliseconds)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
}

TEST(NetworkStream, ConnectionDrivesTheStreamsOwnProtocolAndKeepsBytesAfterIt)
{
  std::string greeting, data, farewell;
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    greeting = socket.ReceiveExactly(6);
    // The split answer forces a second read, and the data sent along with its end must not be
    // lost.
    socket.SendAll("O");
    Sleep(50);
    socket.SendAll("K\nwelcome");
    data = socket.ReceiveExactly(3);
    farewell = socket.ReceiveUntilClose();
  });
  auto connection = std::make_unique<TvoTcpClientConnection>();
  auto owned = std::make_unique<TGreetingStream>();
  // The connection takes ownership below; this pointer serves to look at the stream while the
  // connection keeps it.
  TGreetingStream* stream = owned.get();
  connection->SetNetworkStream(std::move(owned));
  int readyEvents = 0;
  connection->OnReady = [&](TObject*) { ++readyEvents; };
  connection->Open(peer.Address(), peer.Port());
  EXPECT_EQ(stream->State(), TGreetingStream::gsReady);
  EXPECT_EQ(stream->ReadyNotices(), 1);
  EXPECT_EQ(readyEvents, 1);
  EXPECT_TRUE(stream->HasBufferedData());

  connection->InitProgress(0, 0);
  TMemoryStream received;
  connection->ReadData(&received);
  EXPECT_EQ(received.DataString(), "welcome");
  // Just the 7 bytes of "welcome" count, not the 3 of the answer.
  EXPECT_EQ(connection->BytesProceed(), 7);
  connection->WriteData(StreamOf("bye").get());
  connection->Close(true);
  EXPECT_EQ(stream->State(), TGreetingStream::gsClosed);
  EXPECT_FALSE(connection->Active());
  peer.Join();
  EXPECT_EQ(greeting, "HELLO\n");
  EXPECT_EQ(data, "bye");
  EXPECT_EQ(farewell, "BYE\n");
}

TEST(NetworkStream, ResumeSessionRunsANewStreamsProtocolOnAnOpenConnection)
{
  std::string tunnelRequest, greeting;
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    tunnelRequest = socket.ReceiveExactly(7);
    socket.SendAll("open\n");
    greeting = socket.ReceiveExactly(6);
    socket.SendAll("OK\n");
    socket.ReceiveUntilClose();
  });
  auto connection = NewClientConnection();
  connection->Open(peer.Address(), peer.Port());
  connection->WriteData(StreamOf("TUNNEL\n").get());
  TMemoryStream reply;
  // TCP may deliver the 5 bytes in pieces, so one read might not be enough; the Active check ends
  // the loop if the connection goes down.
  while (reply.Size() < 5 && connection->Active())
    connection->ReadData(&reply);
  ASSERT_EQ(reply.DataString(), "open\n");

  auto owned = std::make_unique<TGreetingStream>();
  TGreetingStream* stream = owned.get();
  // The new stream takes over the open socket, so the peer's address is known before ResumeSession
  // starts the greeting.
  connection->SetNetworkStream(std::move(owned));
  EXPECT_EQ(stream->PeerPort(), peer.Port());
  EXPECT_EQ(stream->PeerIP(), "127.0.0.1");
  connection->ResumeSession();
  EXPECT_EQ(stream->State(), TGreetingStream::gsReady);
  EXPECT_EQ(stream->ReadyNotices(), 1);
  EXPECT_EQ(tunnelRequest, "TUNNEL\n");
  EXPECT_EQ(greeting, "HELLO\n");
  connection->Close(false);
}

TEST(NetworkStream, APeerThatClosesDuringTheProtocolLeavesTheConnectionInactive)
{
  TLoopbackPeer peer([](TPeerSocket& socket) {
    socket.ReceiveExactly(6);
    socket.Close();
  });
  auto connection = std::make_unique<TvoTcpClientConnection>();
  connection->SetNetworkStream(std::make_unique<TGreetingStream>());
  ExpectSocketError([&] { connection->Open(peer.Address(), peer.Port()); }, seClosedByServer,
                    "The server closed the connection");
  EXPECT_FALSE(connection->Active());
}

TEST(NetworkStream, ReadWithTheExpectedSizeReachedReceivesNothing)
{
  TLoopbackPeer peer([](TPeerSocket& socket) {
    socket.SendAll("unread");
    socket.ReceiveUntilClose();
  });
  auto connection = NewClientConnection();
  connection->Open(peer.Address(), peer.Port());
  // With an expected size of 0 nothing remains to be received, so Read succeeds and leaves
  // "unread" in the socket. A size of 100 limits the chunk to 100, and -1 lifts the limit, which
  // brings the chunk back to 8192.
  connection->SetExpectedSize(0);
  connection->InitProgress(0, 0);
  TMemoryStream data;
  EXPECT_TRUE(connection->NetworkStream().Read(&data));
  EXPECT_EQ(data.Size(), 0);
  EXPECT_FALSE(connection->NetworkStream().CloseRequired());
  EXPECT_EQ(connection->NetworkStream().GetChunkSize(), 0);
  connection->SetExpectedSize(100);
  EXPECT_EQ(connection->NetworkStream().GetChunkSize(), 100);
  connection->SetExpectedSize(-1);
  EXPECT_EQ(connection->NetworkStream().GetChunkSize(), 8192);
}

TEST(NetworkStream, ThrottlePausesPerChunkAndDispatchesMessages)
{
  std::string received;
  TLoopbackPeer peer([&](TPeerSocket& socket) { received = socket.ReceiveUntilClose(); });
  auto connection = NewClientConnection();
  connection->Open(peer.Address(), peer.Port());
  connection->SetBatchSize(1000);
  connection->SetBitsPerSec(80000); // 100 ms per 1000-byte chunk
  int ticks = 0;
  // The callback can run only when this thread's loop dispatches messages, so a tick proves that
  // the pause does so.
  TScopedTimer timer(20, [&] { ++ticks; });
  const auto start = std::chrono::steady_clock::now();
  connection->WriteData(StreamOf(test::PatternData(3000)).get());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // 3000 bytes make three chunks, or 300 ms in all; the check leaves 10 ms of slack.
  EXPECT_GE(elapsed, std::chrono::milliseconds(290));
  EXPECT_GT(ticks, 0);

  // The pause follows a receive that would block too, and keeps that call's error.
  char buffer[1000];
  ticks = 0;
  EXPECT_EQ(connection->NetworkStream().ReceiveBuffer(buffer, sizeof buffer), -1);
  EXPECT_EQ(LastSocketError(), 10035);
  EXPECT_GT(ticks, 0);

  connection->SetDisableGuiProcessing(true);
  ticks = 0;
  connection->WriteData(StreamOf(test::PatternData(1000)).get());
  EXPECT_EQ(ticks, 0);
  connection->Close(false);
  peer.Join();
  // 3000 bytes from the first write and 1000 from the second.
  EXPECT_EQ(received.size(), 4000u);
}

// Datagrams: nothing in the library sends them, but the stream offers them.
class TDatagramConnection : public TvoTcpConnection {
public:
  using TvoConnection::CreateSocket;
};

TEST(NetworkStream, DatagramsGoBothWaysWithTheirAddresses)
{
  const int peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(peer, 0);
  sockaddr_in peerAddress{};
  peerAddress.sin_family = AF_INET;
  peerAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof peerAddress;
  // The port is still 0, so the system picks a free one and getsockname reads it back.
  ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&peerAddress), size), 0);
  ASSERT_EQ(::getsockname(peer, reinterpret_cast<sockaddr*>(&peerAddress), &size), 0);
  const int32_t peerPort = ntohs(peerAddress.sin_port);

  TDatagramConnection connection;
  connection.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  TvoNetworkStream& stream = connection.NetworkStream();
  connection.CreateSocket(2, kSocketDatagram, kProtocolUdp);
  auto local = TvoIPAddress::CreateFromText("127.0.0.1");
  stream.Bind(*local, 0);
  stream.EnableBroadcast();
  // No Open runs for this socket, so the test marks the connection active itself.
  connection.SetActive(true);

  auto target = TvoIPAddress::CreateFromText("127.0.0.1");
  EXPECT_TRUE(stream.WriteTo(StreamOf("datagram").get(), *target, peerPort));
  EXPECT_EQ(connection.PeerPort(), peerPort);
  EXPECT_GT(connection.LocalPort(), 0);
  char buffer[64];
  sockaddr_in from{};
  socklen_t fromSize = sizeof from;
  const ssize_t n = ::recvfrom(peer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
  // recvfrom returns -1 on failure; the clamp to 0 keeps that from becoming a huge string length.
  ASSERT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))), "datagram");
  EXPECT_EQ(ntohs(from.sin_port), connection.LocalPort());

  // The reply goes to the address the datagram came from, which is the one the stream was bound
  // to.
  ASSERT_EQ(::sendto(peer, "reply", 5, 0, reinterpret_cast<sockaddr*>(&from), fromSize), 5);
  auto sender = TvoIPAddress::CreateForFamily(2);
  int32_t senderPort = 0;
  TMemoryStream data;
  EXPECT_TRUE(stream.ReadFrom(&data, *sender, senderPort));
  EXPECT_EQ(data.DataString(), "reply");
  EXPECT_EQ(senderPort, peerPort);
  EXPECT_EQ(stream.PeerIP(), "127.0.0.1");
  ::close(peer);
}

} // namespace
} // namespace vo
