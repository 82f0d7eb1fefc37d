/*
 * Runs the client and server TCP connections over real loopback sockets against scripted peers,
 * and checks data, state, progress and error codes. A test gives a connection its network stream,
 * opens it or listens and accepts, then moves data with WriteData and ReadData; ReadUntilClose and
 * ExpectedSize decide where a receive ends, and InitProgress restarts the count. Peer scripts run
 * alongside the test, so what they capture is compared after Join or once the peer's reply or
 * close proves that point passed. Timer handlers run inside a connection's wait. Positive error
 * codes use the Windows socket numbers even on Linux; negative ones are the transport's own.
 */
#include "net/voConnection.h"

#include "net/voNetTestUtils.h"
#include "platform/voSocketApi.h"
#include "support/voLoopbackPeer.h"
#include "text/voTranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

namespace vo {
namespace {

using test::net::ExpectSocketError;
using test::net::NewClientConnection;
using test::net::StreamOf;
using test::TLoopbackClient;
using test::TLoopbackPeer;
using test::TPeerSocket;
using test::net::TScopedTimer;

// Blocks the calling thread without dispatching anything, so a TScopedTimer of that thread cannot
// fire meanwhile. Use it in peer scripts or for plain gaps, not to wait for a timer.
void Sleep(int AMilliseconds)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
}

TEST(TcpClientConnection, ConnectsExchangesAndClosesWhenThePeerCloses)
{
  std::string received;
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    received = socket.ReceiveExactly(5);
    socket.SendAll("world!");
  });
  auto connection = NewClientConnection();
  int readyCalls = 0;
  // Set before Open because Open itself raises the event, once.
  connection->OnReady = [&](TObject* ASender) {
    EXPECT_EQ(ASender, connection.get());
    ++readyCalls;
  };
  connection->Open(peer.Address(), peer.Port());
  EXPECT_TRUE(connection->Active());
  EXPECT_EQ(readyCalls, 1);
  EXPECT_EQ(connection->PeerIP(), "127.0.0.1");
  EXPECT_EQ(connection->PeerPort(), peer.Port());
  EXPECT_EQ(connection->LocalIP(), "127.0.0.1");
  EXPECT_GT(connection->LocalPort(), 0);
  EXPECT_EQ(connection->Socket().Family(), 2);

  connection->WriteData(StreamOf("hello").get());
  // ReadData now continues until the peer's script ends and its socket closes. As
  // KeepOpenOnPeerClose is not set, that close also closes this side and releases the handle.
  connection->SetReadUntilClose(true);
  TMemoryStream reply;
  EXPECT_TRUE(connection->ReadData(&reply));
  EXPECT_EQ(reply.DataString(), "world!");
  EXPECT_EQ(received, "hello");
  EXPECT_FALSE(connection->Active());
  EXPECT_EQ(connection->Socket().Handle(), kInvalidSocket);
}

// The peer holds back "second" until it gets "go", so the first ReadData must return with "first"
// alone. A receive that waited for the close would block here until the time-out.
TEST(TcpClientConnection, WithoutReadUntilCloseReadDataReturnsAfterTheFirstBatch)
{
  TLoopbackPeer peer([](TPeerSocket& socket) {
    socket.SendAll("first");
    if (socket.ReceiveExactly(2) == "go")
      socket.SendAll("second");
  });
  auto connection = NewClientConnection();
  connection->Open(peer.Address(), peer.Port());
  TMemoryStream data;
  connection->ReadData(&data);
  EXPECT_EQ(data.DataString(), "first");
  connection->WriteData(StreamOf("go").get());
  std::string rest;
  // TCP may deliver the six bytes in pieces, so short reads are joined, with at most ten attempts.
  for (int i = 0; i < 10 && rest.size() < 6 && connection->Active(); ++i) {
    TMemoryStream more;
    connection->ReadData(&more);
    rest += more.DataString();
  }
  EXPECT_EQ(rest, "second");
}

// The byte E9 is an accented e in CP1252. Naming utf-8 turns it into C3 A9, an empty character set
// sends it unchanged, and an empty text sends nothing.
TEST(TcpClientConnection, WriteStringSendsTheTextInTheNamedCharacterSet)
{
  std::string received;
  TLoopbackPeer peer([&](TPeerSocket& socket) { received = socket.ReceiveUntilClose(); });
  // The code page is static state shared with other tests, so it is saved here and put back once
  // the strings are sent.
  const std::string localCodePage = TvoTranslator::LocalCodePage();
  TvoTranslator::SetLocalCodePage("CP1252");
  auto connection = NewClientConnection();
  connection->Open(peer.Address(), peer.Port());
  connection->WriteString("", "utf-8");
  connection->WriteString("CWD caf\xE9\r\n", "utf-8");
  connection->WriteString("CWD caf\xE9\r\n", "");
  // Ends the peer's ReceiveUntilClose; without it the Join below would have nothing to wait for
  // but a time-out.
  connection->Close(false);
  TvoTranslator::SetLocalCodePage(localCodePage);
  peer.Join();
  EXPECT_EQ(received, "CWD caf\xC3\xA9\r\nCWD caf\xE9\r\n");
}

// Linux numbers a refused connect 111; callers get the Windows number 10061 together with the
// system's text.
TEST(TcpClientConnection, RefusedConnectCarriesTheSystemCodeAndText)
{
  auto connection = NewClientConnection();
  ExpectSocketError([&] { connection->Open("127.0.0.1", test::UnusedLoopbackPort()); }, 10061, "Connection refused");
  EXPECT_FALSE(connection->Active());
}

TEST(TcpClientConnection, MisuseGetsTheTransportsOwnCodes)
{
  // Built without NewClientConnection, so it has no network stream, and Open has to say so with
  // -5.
  TvoTcpClientConnection bare;
  ExpectSocketError([&] { bare.Open("127.0.0.1", 21); }, -5, "NetworkStream is required");
  auto connection = NewClientConnection();
  // Open takes addresses only; a host name is rejected with -2 rather than looked up.
  ExpectSocketError([&] { connection->Open("ftp.example.com", 21); }, -2, "Invalid host address");
  ExpectSocketError([&] { connection->Open("127.0.0.1", -1); }, -3, "Invalid port number");
  TMemoryStream data;
  // The connection was never opened, so the data calls report 10038, the code for an operation on
  // something that is not a socket.
  ExpectSocketError([&] { connection->ReadData(&data); }, 10038);
  ExpectSocketError([&] { connection->WriteData(StreamOf("x").get()); }, 10038);
  ExpectSocketError([&] { connection->ResumeSession(); }, -6, "The connection to the server is not active");
  // A range must not run backwards, and it must not start at 0: port 0 means "any" for Listen but
  // has no place in a range.
  ExpectSocketError([&] { connection->ListenInRange(1, 0); }, -3, "Invalid port number");
  ExpectSocketError([&] { connection->ListenInRange(0, 10); }, -3, "Invalid port number");
}

// SetBatchSize and Open both accept the 0; the check comes with the first read or write. The peer
// stays in ReceiveUntilClose so that its closing cannot be the cause of the errors.
TEST(TcpClientConnection, BatchSizeBelowOneFailsAtTheFirstDataOperation)
{
  TLoopbackPeer peer([](TPeerSocket& socket) {
    socket.SendAll("data");
    socket.ReceiveUntilClose();
  });
  auto connection = NewClientConnection();
  connection->SetBatchSize(0);
  connection->Open(peer.Address(), peer.Port());
  TMemoryStream data;
  ExpectSocketError([&] { connection->ReadData(&data); }, -4, "Invalid Batch Size");
  ExpectSocketError([&] { connection->WriteData(StreamOf("x").get()); }, -4, "Invalid Batch Size");
}

TEST(TcpServerConnection, ListensAndAcceptsOneConnection)
{
  TvoTcpServerConnection server;
  server.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  // The blanks around the address are deliberate: the binding has to work in spite of them.
  server.SetLocalBinding(" 127.0.0.1 ");
  // Port 0 lets the system choose; the return value is the port really in use, which the client
  // needs.
  const int32_t port = server.Listen(0);
  ASSERT_GT(port, 0);
  std::string reply;
  TLoopbackClient client("127.0.0.1", port, [&](TPeerSocket& socket) {
    socket.SendAll("ping");
    reply = socket.ReceiveExactly(4);
  });
  server.AcceptConnection();
  EXPECT_TRUE(server.Active());
  EXPECT_EQ(server.PeerIP(), "127.0.0.1");
  EXPECT_EQ(server.LocalPort(), port);
  TMemoryStream data;
  // Both reads append to the same stream, so the loop works whether "ping" arrives whole or in
  // pieces.
  while (data.Size() < 4 && server.Active())
    server.ReadData(&data);
  EXPECT_EQ(data.DataString(), "ping");
  server.WriteData(StreamOf("pong").get());
  // The script's thread writes reply, so it must have finished before the string is compared.
  client.Join();
  EXPECT_EQ(reply, "pong");
}

// Returns 0 if the option cannot be read, which then fails the comparison with 65536 instead of
// passing unnoticed.
int UnsentLowWater(TSocketHandle AHandle)
{
  int value = 0;
  socklen_t size = sizeof value;
  ::getsockopt(AHandle, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, &size);
  return value;
}

// Uploads to a server on the same host ran 5-15 % slower with megabytes queued unsent, so
// both a connection we open and one we accept (an active-mode data connection) keep one
// socket call's worth at most.
TEST(TcpConnection, OpenedAndAcceptedSocketsKeepLittleUnsent)
{
  TvoTcpServerConnection server;
  server.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  server.SetLocalBinding("127.0.0.1");
  const int32_t port = server.Listen(0);
  auto client = NewClientConnection();
  // The system completes this connect from the listening queue, so Open returns before
  // AcceptConnection is called and one thread can play both sides.
  client->Open("127.0.0.1", port);
  server.AcceptConnection();
  EXPECT_EQ(UnsentLowWater(client->Socket().Handle()), 65536);
  EXPECT_EQ(UnsentLowWater(server.Socket().Handle()), 65536);
}

TEST(TcpServerConnection, ListenInRangeSkipsPortsInUse)
{
  // The port counts as taken for as long as this object lives, even after Join, so it must outlive
  // both servers below.
  TLoopbackPeer occupant([](TPeerSocket&) {}, false, 1);
  occupant.Join();
  const int32_t taken = occupant.Port();
  TvoTcpServerConnection server;
  server.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  server.SetLocalBinding("127.0.0.1");
  // Keeps the range within valid ports: with 65530 taken the upper end is 65535 and not 65580.
  const int32_t last = std::min(taken + 50, 65535);
  const int32_t port = server.ListenInRange(taken, last);
  // Strictly greater: the range starts at the taken port, so an equal result would mean that it
  // had not been skipped.
  EXPECT_GT(port, taken);
  EXPECT_LE(port, last);

  TvoTcpServerConnection blocked;
  blocked.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  blocked.SetLocalBinding("127.0.0.1");
  // A range holding nothing but the taken port fails just as Listen on that port does, with 10048.
  ExpectSocketError([&] { blocked.ListenInRange(taken, taken); }, 10048, "Address already in use");
  ExpectSocketError([&] { blocked.Listen(taken); }, 10048, "Address already in use");
}

// The first round lets the system choose a port, and the second asks for that same number while
// the old connection lingers in TIME_WAIT. On Linux such a bind is refused unless address reuse is
// enabled on the socket.
TEST(TcpServerConnection, APortJustUsedForATransferCanBeListenedOnAgain)
{
  // Declared outside the loop because it carries the chosen port into the second round; 0 asks for
  // any.
  int32_t port = 0;
  for (int round = 0; round < 2; ++round) {
    TvoTcpServerConnection server;
    server.SetNetworkStream(std::make_unique<TvoNetworkStream>());
    server.SetLocalBinding("127.0.0.1");
    port = server.Listen(port);
    TLoopbackClient client("127.0.0.1", port, [](TPeerSocket& socket) { socket.ReceiveUntilClose(); });
    server.AcceptConnection();
    server.WriteData(StreamOf("data").get());
    // Closing first leaves this side's end of the connection waiting on the port.
    server.Close(false);
  }
}

TEST(TcpServerConnection, AcceptTimesOutWhenNobodyConnects)
{
  TvoTcpServerConnection server;
  server.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  server.SetTimeOut(200);
  server.Listen(0);
  // The message is compared letter for letter, including the spelling "occured", so changing the
  // text in the library breaks this and the other time-out tests.
  ExpectSocketError([&] { server.AcceptConnection(); }, -1, "Timeout error occured");
  EXPECT_FALSE(server.Active());
}

TEST(TcpConnection, HalfCloseDeliversEverythingAndKeepsTheConnectionWhenAsked)
{
  const std::string payload = test::PatternData(300000);
  std::string afterClose;
  // ShutdownSend ends only the peer's sending direction. The script goes on receiving, so it would
  // notice if any late bytes reached it.
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    socket.SendAll(payload);
    socket.ShutdownSend();
    afterClose = socket.ReceiveUntilClose();
  });
  auto connection = NewClientConnection();
  connection->SetReadUntilClose(true);
  connection->SetKeepOpenOnPeerClose(true);
  connection->Open(peer.Address(), peer.Port());
  TMemoryStream data;
  connection->ReadData(&data);
  EXPECT_EQ(data.Size(), static_cast<int64_t>(payload.size()));
  EXPECT_TRUE(data.DataString() == payload);
  // All three hold together: the data has ended and the peer is known to have closed, yet this
  // side stays open because KeepOpenOnPeerClose was set.
  EXPECT_TRUE(connection->Active());
  EXPECT_TRUE(connection->IsPeerClosed());
  EXPECT_TRUE(connection->IsEndOfData());
  // A send after the peer's close ends the connection and says the bytes did not go.
  ExpectSocketError([&] { connection->WriteData(StreamOf("too late").get()); }, 10053);
  EXPECT_FALSE(connection->Active());
  peer.Join();
  EXPECT_EQ(afterClose, "");
}

TEST(TcpConnection, PeerCloseEndsTheReceiveAndClosesACommandChannel)
{
  TLoopbackPeer peer([](TPeerSocket& socket) {
    socket.SendAll("221 Goodbye\r\n");
    socket.Close();
  });
  auto connection = NewClientConnection();
  connection->Open(peer.Address(), peer.Port());
  std::string text;
  // The close may be noticed by the read that takes the text or by a later one, so reading goes on
  // until the connection turns inactive, ten times at most.
  for (int i = 0; i < 10 && connection->Active(); ++i) {
    TMemoryStream data;
    connection->ReadData(&data);
    text += data.DataString();
  }
  EXPECT_EQ(text, "221 Goodbye\r\n");
  EXPECT_FALSE(connection->Active());
  // Either flag will do: the test fixes that the close is visible afterwards, not which of the two
  // shows it.
  EXPECT_TRUE(connection->IsEndOfData() || connection->CloseReceived());
}

TEST(TcpConnection, AResetDuringAReceiveRaisesItAndKeepsWhatArrived)
{
  TLoopbackPeer peer([](TPeerSocket& socket) {
    socket.SendAll("partial");
    // Gives the receive time to take the text first, since bytes still unread when a reset arrives
    // may be lost.
    Sleep(100);
    socket.Reset();
  });
  auto connection = NewClientConnection();
  connection->SetReadUntilClose(true);
  connection->Open(peer.Address(), peer.Port());
  TMemoryStream data;
  ExpectSocketError([&] { connection->ReadData(&data); }, 10054, "Connection reset by peer");
  // The call raised an error, but what it had already received stays in the caller's stream.
  EXPECT_EQ(data.DataString(), "partial");
}

// Moves 24 MiB, 25165824 bytes, each way, far more than one batch or one socket call. The peer
// sends only after the whole upload is in, so the two directions never compete.
TEST(TcpConnection, LargeTransfersArriveIntactBothWays)
{
  const std::string download = test::PatternData(24 << 20, 7);
  const std::string upload = test::PatternData(24 << 20, 9);
  std::string uploaded;
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    uploaded = socket.ReceiveExactly(upload.size());
    socket.SendAll(download);
  });
  auto connection = NewClientConnection();
  connection->SetBatchSize(65536);
  connection->Open(peer.Address(), peer.Port());
  connection->InitProgress(0, static_cast<int64_t>(upload.size()));
  connection->WriteData(StreamOf(upload).get());
  EXPECT_EQ(connection->BytesProceed(), static_cast<int64_t>(upload.size()));
  connection->SetReadUntilClose(true);
  connection->SetExpectedSize(static_cast<int64_t>(download.size()));
  // Needed between the directions: the count still stands at the size of the upload.
  connection->InitProgress(0, static_cast<int64_t>(download.size()));
  int64_t lastReported = 0;
  int64_t reportedTotal = 0;
  // Attached after the upload, so it sees the download alone. Each report must exceed the one
  // before, and the last must equal the total.
  connection->OnProgress = [&](TObject*, int64_t AProceed, int64_t ATotal) {
    EXPECT_GT(AProceed, lastReported);
    lastReported = AProceed;
    reportedTotal = ATotal;
  };
  TMemoryStream data;
  connection->ReadData(&data);
  peer.Join();
  EXPECT_TRUE(uploaded == upload);
  // Asserted first, so that a short transfer is reported by its size and the content is not
  // compared.
  ASSERT_EQ(data.Size(), static_cast<int64_t>(download.size()));
  EXPECT_TRUE(data.DataString() == download);
  EXPECT_EQ(lastReported, static_cast<int64_t>(download.size()));
  EXPECT_EQ(reportedTotal, static_cast<int64_t>(download.size()));
}

// A stream over a string that notes the largest write it was given; not a TMemoryStream,
// so that the stream layer has to read it into its own buffer.
class TRecordingStream : public TStream {
public:
  explicit TRecordingStream(std::string AData = {}) : FData(std::move(AData)) {}
  int64_t Read(void* ABuffer, int64_t ACount) override
  {
    // Hands out what is left at most: with 10 bytes held, position 8 and 4 requested, the result
    // is 2, and at the end it is 0.
    const int64_t count = std::clamp<int64_t>(Size() - FPosition, 0, ACount);
    FData.copy(static_cast<char*>(ABuffer), static_cast<size_t>(count), static_cast<size_t>(FPosition));
    FPosition += count;
    return count;
  }
  int64_t Write(const void* ABuffer, int64_t ACount) override
  {
    LargestWrite = std::max(LargestWrite, ACount);
    // Overwrites from the current position and grows past the end, as a file would: "XY" written
    // at position 2 of "abc" gives "abXY".
    FData.replace(static_cast<size_t>(FPosition), static_cast<size_t>(ACount), static_cast<const char*>(ABuffer),
                  static_cast<size_t>(ACount));
    FPosition += ACount;
    return ACount;
  }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    // The base is the current position, the size, or 0 for the beginning. An offset of -3 from the
    // end of 10 bytes gives position 7.
    FPosition = AOffset + (AOrigin == TSeekOrigin::soCurrent ? FPosition : AOrigin == TSeekOrigin::soEnd ? Size() : 0);
    return FPosition;
  }
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t ASize) override { FData.resize(static_cast<size_t>(ASize)); }
  const std::string& Data() const { return FData; }
  // Size of the largest single Write so far; it shows whether several batches reached the
  // destination together.
  int64_t LargestWrite = 0;

private:
  std::string FData;
  int64_t FPosition = 0;
};

// Small batches travel several to a socket call; the progress must still see them one
// batch at a time, the destination what a call brought (several batches in one write),
// and every byte exactly once.
TEST(TcpConnection, SmallBatchesReachDestinationAndProgressOneBatchAtATime)
{
  constexpr int32_t kBatch = 1000;
  const std::string download = test::PatternData(3 << 20, 3);
  const std::string upload = test::PatternData(3 << 20, 5);
  std::string uploaded;
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    uploaded = socket.ReceiveExactly(upload.size());
    socket.SendAll(download);
  });
  auto connection = NewClientConnection();
  connection->SetBatchSize(kBatch);
  connection->Open(peer.Address(), peer.Port());
  int64_t last = 0;
  int64_t largestStep = 0;
  connection->OnProgress = [&](TObject*, int64_t AProceed, int64_t) {
    largestStep = std::max(largestStep, AProceed - last);
    last = AProceed;
  };
  TRecordingStream source(upload);
  connection->WriteData(&source);
  EXPECT_EQ(last, static_cast<int64_t>(upload.size()));
  // The upload of 3145728 bytes makes 3145 steps of 1000 and a last one of 728, so the largest
  // step is exactly one batch. Batches reported together would show as 2000 or more.
  EXPECT_EQ(largestStep, kBatch);

  connection->SetReadUntilClose(true);
  connection->InitProgress(0, -1);
  // Must be zeroed together with the connection's count, otherwise the first step of the download
  // would be computed against the upload's final figure.
  last = 0;
  largestStep = 0;
  TRecordingStream destination;
  connection->ReadData(&destination);
  peer.Join();
  EXPECT_TRUE(uploaded == upload);
  EXPECT_TRUE(destination.Data() == download);
  EXPECT_EQ(last, static_cast<int64_t>(download.size()));
  EXPECT_EQ(largestStep, kBatch);
  // More than one batch in a single write shows that a socket call's batches were passed on
  // together.
  EXPECT_GT(destination.LargestWrite, kBatch);
  // The integer division rounds down to whole batches: a call size of 65536 would allow 65 of
  // them, 65000 bytes.
  EXPECT_LE(destination.LargestWrite, TvoNetworkStream::kReceiveCallSize / kBatch * kBatch);
}

TEST(TcpConnection, ExpectedSizeStopsTheReceiveAtThatCount)
{
  const std::string payload = test::PatternData(5000);
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    // Staying in ReceiveUntilClose keeps the peer open, so the receive can only have been ended by
    // the expected size.
    socket.SendAll(payload);
    socket.ReceiveUntilClose();
  });
  auto connection = NewClientConnection();
  connection->Open(peer.Address(), peer.Port());
  Sleep(100); // let all 5000 bytes arrive, so one receive could take them all
  connection->SetReadUntilClose(true);
  connection->SetExpectedSize(1000);
  connection->InitProgress(0, 1000);
  TMemoryStream data;
  connection->ReadData(&data);
  EXPECT_EQ(data.DataString(), payload.substr(0, 1000));
  // Reaching the expected size is not a close, so the connection has to remain usable.
  EXPECT_TRUE(connection->Active());

  // The rest is still there for the next receive.
  connection->SetExpectedSize(-1);
  // Back to batch-wise reads: the peer does not close, so a receive until close would run into the
  // time-out. The loop ends at the 4000 bytes left of 5000.
  connection->SetReadUntilClose(false);
  TMemoryStream rest;
  while (rest.Size() < 4000 && connection->Active())
    connection->ReadData(&rest);
  EXPECT_EQ(rest.DataString(), payload.substr(1000));
}

/// A source that is not a memory stream, so that sends read it into the stream's own buffer.
class TForwardingStream : public TStream {
public:
  explicit TForwardingStream(std::unique_ptr<TMemoryStream> AInner) : FInner(std::move(AInner)) {}
  int64_t Read(void* ABuffer, int64_t ACount) override { return FInner->Read(ABuffer, ACount); }
  int64_t Write(const void* ABuffer, int64_t ACount) override { return FInner->Write(ABuffer, ACount); }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override { return FInner->Seek(AOffset, AOrigin); }
  void SetSize(int64_t ANewSize) override { FInner->SetSize(ANewSize); }

private:
  // Owned by the wrapper, which keeps no position of its own; reads, writes and seeks all move
  // this one.
  std::unique_ptr<TMemoryStream> FInner;
};

TEST(TcpConnection, SendThatWouldBlockLeavesTheSourceAtTheFirstUnsentByte)
{
  // Far more than the socket buffers hold, so that the first send blocks.
  const std::string payload = test::PatternData(48 << 20, 3);
  // The two sources take different routes: a memory stream is recognised as such, any other is
  // read into the network stream's buffer first. Bytes read ahead but not sent must not count as
  // taken from the source.
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "memory stream" : "other stream");
    std::atomic<bool> drain{false};
    std::string received;
    TLoopbackPeer peer([&](TPeerSocket& socket) {
      // Holds the peer back from reading so that the socket buffers fill up. The limit of 500
      // rounds of 10 ms, about five seconds, lets the script go on even if the flag is never set.
      for (int i = 0; i < 500 && !drain; ++i)
        Sleep(10);
      received = socket.ReceiveExactly(payload.size());
    });
    auto connection = NewClientConnection();
    connection->Open(peer.Address(), peer.Port());
    std::unique_ptr<TStream> source = StreamOf(payload);
    if (!inMemory)
      source = std::make_unique<TForwardingStream>(StreamOf(payload));
    connection->InitProgress(0, 0);
    TvoNetworkStream& stream = connection->NetworkStream();
    // Calls the network stream directly, which returns false when the socket takes no more; the
    // connection's WriteData would wait instead.
    EXPECT_FALSE(stream.Write(source.get()));
    // Three figures must agree on the bytes really accepted: the source's position, the stream's
    // transfer count and the connection's progress.
    const int64_t accepted = source->Position();
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, static_cast<int64_t>(payload.size()));
    EXPECT_EQ(stream.BytesTransferred(), accepted);
    EXPECT_EQ(connection->BytesProceed(), accepted);
    // Has to come before WriteData, which would otherwise wait for a peer that is not reading yet.
    drain = true;
    // Continues from the source's current position without rewinding. One byte too many or too few
    // taken earlier would show up in the final comparison.
    connection->WriteData(source.get());
    EXPECT_EQ(source->Position(), static_cast<int64_t>(payload.size()));
    peer.Join();
    EXPECT_TRUE(received == payload);
  }
}

TEST(TcpConnection, SendToAResetPeerFailsWithTheLinkError)
{
  // Takes 1000 bytes of the 64 MiB and resets, so the error strikes a send that is under way or
  // the one after it.
  TLoopbackPeer peer([](TPeerSocket& socket) {
    socket.ReceiveExactly(1000);
    socket.Reset();
  });
  auto connection = NewClientConnection();
  connection->Open(peer.Address(), peer.Port());
  auto source = StreamOf(test::PatternData(64 << 20));
  try {
    connection->WriteData(source.get());
    // Everything may have been queued before the reset came back; the next send sees it.
    peer.Join();
    Sleep(50);
    connection->WriteData(StreamOf("more").get());
    ADD_FAILURE() << "no error after the reset";
  } catch (const EvoSocketError& error) {
    // Which code appears depends on how the send learns of the broken link: 10053 for an aborted
    // connection, 10054 for a reset one.
    EXPECT_TRUE(error.ErrorCode() == 10053 || error.ErrorCode() == 10054) << error.ErrorCode();
    EXPECT_FALSE(error.Message().empty());
  }
  // A connection the peer reset is gone for good.
  EXPECT_FALSE(connection->Active());
}

// The handler runs inside ReadData's wait. An abort is not an error there: the call returns true
// with nothing received, long before the time-out of 10000.
TEST(TcpConnection, AbortFromATimerEndsAWaitingReceive)
{
  TLoopbackPeer peer([](TPeerSocket& socket) { socket.ReceiveUntilClose(); });
  auto connection = NewClientConnection(10000);
  connection->SetReadUntilClose(true);
  connection->Open(peer.Address(), peer.Port());
  TScopedTimer timer(50, [&] { connection->Abort(); });
  TMemoryStream data;
  EXPECT_TRUE(connection->ReadData(&data));
  EXPECT_TRUE(connection->Aborted());
  EXPECT_EQ(data.Size(), 0);
  // The timer repeats, so it is stopped before the connection is closed.
  timer.Stop();
  connection->Close(false);
}

// The listener leaves connects pending, which keeps Open waiting until the timer fires. Open then
// returns normally, and Aborted is what tells the caller why there is no connection.
TEST(TcpClientConnection, AbortWhileConnectingReturnsClosedWithoutError)
{
  test::THangingListener listener;
  if (!listener.Hangs())
    GTEST_SKIP() << "this system completes connects to a full accept queue";
  auto connection = NewClientConnection(10000);
  TScopedTimer timer(50, [&] { connection->Abort(); });
  connection->Open("127.0.0.1", listener.Port());
  EXPECT_TRUE(connection->Aborted());
  EXPECT_FALSE(connection->Active());
  EXPECT_EQ(connection->Socket().Handle(), kInvalidSocket);
}

// Aborting the accept wait gives up the listening socket too, so the server has to listen again
// before another attempt.
TEST(TcpServerConnection, AbortWhileAcceptingReturnsClosedWithoutError)
{
  TvoTcpServerConnection server;
  server.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  server.SetTimeOut(10000);
  server.Listen(0);
  TScopedTimer timer(50, [&] { server.Abort(); });
  server.AcceptConnection();
  EXPECT_TRUE(server.Aborted());
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(server.Socket().Handle(), kInvalidSocket);
}

// Two halves: a short connect limit must end a hanging Open although TimeOut is 60000, and it must
// not cut short a later read.
TEST(TcpClientConnection, ConnectTimeOutAppliesToTheConnectWaitOnly)
{
  test::THangingListener listener;
  if (!listener.Hangs())
    GTEST_SKIP() << "this system completes connects to a full accept queue";
  auto connection = NewClientConnection(60000);
  connection->SetConnectTimeOut(200);
  // Should the connect wait use TimeOut instead, this ends it without an error.
  TScopedTimer watchdog(5000, [&] { connection->Abort(); });
  ExpectSocketError([&] { connection->Open("127.0.0.1", listener.Port()); }, -1, "Timeout error occured");
  // Tells the two endings apart: had the watchdog ended the wait, this would be true.
  EXPECT_FALSE(connection->Aborted());

  TLoopbackPeer peer([](TPeerSocket& socket) {
    Sleep(400);
    socket.SendAll("late");
  });
  auto reader = NewClientConnection(5000);
  // The peer stays silent for 400 ms, four times this limit, so "late" can only arrive if the read
  // goes by the 5000 of TimeOut.
  reader->SetConnectTimeOut(100);
  reader->Open(peer.Address(), peer.Port());
  TMemoryStream data;
  reader->ReadData(&data);
  EXPECT_EQ(data.DataString(), "late");
}

TEST(TcpConnection, SilentPeerTimesOutAndTheConnectionStaysActive)
{
  TLoopbackPeer peer([](TPeerSocket& socket) { socket.ReceiveUntilClose(); });
  auto connection = NewClientConnection(200);
  connection->Open(peer.Address(), peer.Port());
  TMemoryStream data;
  ExpectSocketError([&] { connection->ReadData(&data); }, -1, "Timeout error occured");
  // A time-out ends the call but not the connection; the caller decides whether to try again or
  // close.
  EXPECT_TRUE(connection->Active());
  connection->Close(false);
}

// The timer fires every 20 ms within a wait of 300. If each dispatched message restarted the
// limit, the read would never time out.
TEST(TcpConnection, DispatchedMessagesDoNotExtendTheTimeOut)
{
  TLoopbackPeer peer([](TPeerSocket& socket) { socket.ReceiveUntilClose(); });
  auto connection = NewClientConnection(300);
  connection->Open(peer.Address(), peer.Port());
  int ticks = 0;
  TScopedTimer timer(20, [&] { ++ticks; });
  TMemoryStream data;
  ExpectSocketError([&] { connection->ReadData(&data); }, -1, "Timeout error occured");
  // About fifteen ticks fit into the wait; asking for more than three leaves room for a slow
  // machine while still proving that messages were dispatched.
  EXPECT_GT(ticks, 3);
  connection->Close(false);
}

// The timer comes due many times during the wait of 200, yet its handler must not run once while
// dispatching is switched off.
TEST(TcpConnection, DisableGuiProcessingDispatchesNothingDuringAWait)
{
  TLoopbackPeer peer([](TPeerSocket& socket) { socket.ReceiveUntilClose(); });
  auto connection = NewClientConnection(200);
  connection->SetDisableGuiProcessing(true);
  connection->Open(peer.Address(), peer.Port());
  int ticks = 0;
  TScopedTimer timer(10, [&] { ++ticks; });
  TMemoryStream data;
  ExpectSocketError([&] { connection->ReadData(&data); }, -1, "Timeout error occured");
  EXPECT_EQ(ticks, 0);
  connection->Close(false);
}

TEST(TcpConnection, ASecondOperationFromAHandlerDuringAWaitIsRefused)
{
  TLoopbackPeer peer([](TPeerSocket& socket) { socket.ReceiveUntilClose(); });
  auto connection = NewClientConnection(10000);
  connection->SetReadUntilClose(true);
  connection->Open(peer.Address(), peer.Port());
  std::vector<std::pair<int32_t, std::string>> refused;
  // Records an operation that was let through as code 0, so that it fails the check below rather
  // than leaving no trace.
  auto attempt = [&](auto AOperation) {
    try {
      AOperation();
      refused.emplace_back(0, "accepted");
    } catch (const EvoSocketError& error) {
      refused.emplace_back(error.ErrorCode(), error.Message());
    }
  };
  // Runs on the waiting thread from within ReadData. The five operations must be refused without
  // disturbing that wait; Abort is the one call allowed, and it ends the wait.
  TScopedTimer timer(30, [&] {
    TMemoryStream other;
    attempt([&] { connection->ReadData(&other); });
    attempt([&] { connection->WriteData(StreamOf("x").get()); });
    attempt([&] { connection->Open("127.0.0.1", 1); });
    attempt([&] { connection->Close(false); });
    attempt([&] { connection->SetNetworkStream(std::make_unique<TvoNetworkStream>()); });
    connection->Abort();
  });
  TMemoryStream data;
  connection->ReadData(&data);
  timer.Stop();
  // Five entries mean that the handler ran once; a second tick would have made ten.
  ASSERT_EQ(refused.size(), 5u);
  for (const auto& [code, message] : refused) {
    EXPECT_EQ(code, -8);
    EXPECT_EQ(message, "Another operation is in progress on this connection");
  }
  EXPECT_TRUE(connection->Active());
  connection->Close(false);
}

// Processor time of the whole process, the peer's thread included, so time spent sleeping or
// blocked does not count. 2 s and 500000000 ns give 2.5.
double ProcessCpuSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The peer's 65536 bytes keep the socket readable while the writer can only wait for room to send.
// A wait that also woke for readable data would return at once each time and turn into a busy
// loop.
TEST(TcpConnection, AWriteBlockedOnAFullSocketDoesNotSpinWhileDataArrives)
{
  const std::string payload = test::PatternData(48 << 20, 5);
  std::string received;
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    // Data for the writer to notice, then silence while its sends block.
    socket.SendAll(test::PatternData(65536));
    Sleep(1500);
    received = socket.ReceiveExactly(payload.size());
  });
  auto connection = NewClientConnection(10000);
  connection->Open(peer.Address(), peer.Port());
  // Both clocks start after Open, so they cover the write alone.
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  connection->WriteData(StreamOf(payload).get());
  const double cpu = ProcessCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  peer.Join();
  EXPECT_TRUE(received == payload);
  // Shows that the write really was blocked for most of the peer's 1500 ms pause; without that the
  // processor figure would prove nothing.
  EXPECT_GE(wall, 1.0);
  // A loop woken again and again by the unread data would burn the whole interval.
  EXPECT_LT(cpu, 0.5 * wall) << "cpu " << cpu << " s over " << wall << " s";
  // The data that arrived during the send is still there for the next receive.
  EXPECT_TRUE(connection->NetworkStream().HasBufferedData());
  TMemoryStream incoming;
  connection->ReadData(&incoming);
  EXPECT_GT(incoming.Size(), 0);
}

TEST(TcpConnection, IPv6Loopback)
{
  if (!test::HasIPv6Loopback())
    GTEST_SKIP() << "::1 cannot be bound on this machine";
  TLoopbackPeer peer([](TPeerSocket& socket) { socket.SendAll(socket.ReceiveExactly(4)); }, true);
  auto connection = NewClientConnection();
  connection->Open("::1", peer.Port());
  // 23 is the Windows number for the IPv6 family; Linux itself uses 10.
  EXPECT_EQ(connection->Socket().Family(), 23);
  EXPECT_EQ(connection->PeerIP(), "::1");
  EXPECT_EQ(connection->LocalIP(), "::1");
  connection->WriteData(StreamOf("echo").get());
  connection->SetReadUntilClose(true);
  TMemoryStream data;
  connection->ReadData(&data);
  EXPECT_EQ(data.DataString(), "echo");

  TvoTcpServerConnection server;
  server.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  // Set before Listen, which creates the socket and thereby fixes its address family.
  server.SetUseIpV6(true);
  const int32_t port = server.Listen(0);
  EXPECT_EQ(server.Socket().Family(), 23);
  // IPv6 has no broadcast, so the request is turned down with -7 on this socket.
  ExpectSocketError([&] { server.NetworkStream().EnableBroadcast(); }, -7, "Invalid address family");
  // IPv6 only: an IPv4 client is not let in.
  TLoopbackClient refused("127.0.0.1", port, [](TPeerSocket& socket) { socket.SendAll("v4"); });
  // The IPv4 attempt is over before the IPv6 client starts. Had it been let in, it would be first
  // in the queue, and the peer address and "v6" checks below would fail.
  refused.Join();
  TLoopbackClient client("::1", port, [](TPeerSocket& socket) { socket.SendAll("v6"); });
  server.AcceptConnection();
  EXPECT_EQ(server.PeerIP(), "::1");
  TMemoryStream accepted;
  server.SetReadUntilClose(true);
  server.ReadData(&accepted);
  EXPECT_EQ(accepted.DataString(), "v6");
}

} // namespace
} // namespace vo
