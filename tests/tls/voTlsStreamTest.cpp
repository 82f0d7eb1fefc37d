/*
 * Runs the TLS network stream over real loopback sockets and checks what arrives, which errors
 * surface and how connections end. The peers are a server engine driven by hand in a thread, the
 * openssl command line program, and the stream's own server role. In most tests a client
 * connection borrowed from one helper opens against such a peer, text or a byte pattern goes
 * through it, and the outcome is compared on both sides. Results written by a peer's thread are
 * read after that thread has been joined, so the join must stay ahead of those checks. The
 * parameterized tests at the end repeat the same exchanges over TLS 1.2 and TLS 1.3.
 */
#include "tls/voTlsStream.h"

#include "net/voSocket.h"
#include "support/voLoopbackSocket.h"
#include "support/voOpenSslServer.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"
#include "support/voTlsTestPeers.h"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <thread>

namespace vo {
namespace {

using test::RestOf;
using test::MemoryStreamOf;
using test::TEnginePair;
using test::TestCertificates;
using test::TLoopbackListener;
using test::TLoopbackSocket;
using test::TOpenSslServer;
using test::TOwnCertificate;

// The scripted server's exchanges are cut for TLS 1.2, where the server's last flight ends
// the handshake and no tickets follow it: a TLS 1.3 server's tickets would still be unread
// when a client closes, and a socket closed on unread bytes resets the connection, which
// costs the server what it had not read yet. TLS 1.3 runs against s_server and our server.
std::unique_ptr<TvoTcpClientConnection> TlsClientConnection(TvoTlsNetworkStream** AStream,
                                                            TvoTlsFlags AFlags = {tfUseTLS12})
{
  auto connection = std::make_unique<TvoTcpClientConnection>();
  auto stream = std::make_unique<TvoTlsNetworkStream>();
  stream->SetTargetName("localhost");
  stream->SetTLSFlags(AFlags);
  *AStream = stream.get();
  // The connection owns the stream from here on. The pointer handed out through AStream was taken
  // before the move and is borrowed: it is valid only while the connection keeps this stream.
  connection->SetNetworkStream(std::move(stream));
  connection->SetTimeOut(10000);
  return connection;
}

// Sends AText from a temporary stream and checks that the write consumed all of it. WriteData
// starts at the source's current position, hence the rewind after filling it.
void WriteText(TvoConnection& AConnection, const std::string& AText)
{
  TMemoryStream source;
  source.WriteBuffer(AText.data(), static_cast<int64_t>(AText.size()));
  source.SetPosition(0);
  AConnection.WriteData(&source);
  EXPECT_EQ(source.Position(), source.Size()); // every byte went out
}

/// Reads until the text so far contains AText or the connection closes (bounded).
std::string ReadUntil(TvoConnection& AConnection, const std::string& AText)
{
  // The whole text is kept and searched again after each read, so a marker split over two reads is
  // still found. Text behind the marker is returned too. A marker the peer does not send, such as
  // "never", turns this into a read until the connection closes.
  TMemoryStream received;
  for (int round = 0; round < 200 && AConnection.Active(); ++round) {
    AConnection.ReadData(&received);
    if (received.DataString().find(AText) != std::string::npos)
      break;
  }
  return received.DataString();
}

/// A server on a loopback port that runs our server engine by hand in a thread, so that
/// a test decides exactly how the bytes are cut into sends.
class TScriptedTlsServer {
public:
  using TScript = std::function<void(TLoopbackSocket&, TvoTlsServerSspi&, const std::string& AFinalToken)>;

  /// AScript runs once the handshake is through, with the server's last flight still unsent.
  explicit TScriptedTlsServer(TScript AScript, bool AHandshake = true)
  {
    // AScript is captured by value because the constructor's parameter is gone before the thread
    // calls it. What the script itself captured by reference belongs to the test and must outlive
    // the join, so the tests declare those variables before the server.
    FThread = std::thread([this, AScript, AHandshake] {
      // When no client arrives within the timeout the thread ends quietly and the script does not
      // run. The same happens when the handshake fails, so a test notices either through its own
      // expectations.
      TLoopbackSocket socket = FListener.Accept(10000);
      if (!socket.IsOpen())
        return;
      TvoTlsServerSspi engine;
      std::string finalToken;
      // With AHandshake false the script gets the raw socket before a byte was exchanged, an
      // unused engine and an empty final token. This is how the tests play peers that break the
      // handshake.
      if (AHandshake && !test::ServerHandshake(socket, engine, finalToken))
        return;
      AScript(socket, engine, finalToken);
    });
  }
  // The thread uses FListener and the variables of the test, so it has to end before any of them
  // goes away. Join may be called earlier by the test; the joinable check makes the second call do
  // nothing.
  ~TScriptedTlsServer() { Join(); }
  uint16_t Port() const noexcept { return FListener.Port(); }
  void Join()
  {
    if (FThread.joinable())
      FThread.join();
  }

private:
  // The listener is built before the thread starts, so Port() is valid as soon as the constructor
  // returns and a client can be pointed at it straight away.
  TLoopbackListener FListener;
  std::thread FThread;
};

class TlsStream : public testing::Test {
protected:
  // Runs once before the tests of this suite. Certificates issued by the test authority then
  // verify without a handler, which the tests using the scripted server rely on.
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }
};

// The server sends nothing after its one combined send until the client has spoken. A stream that
// dropped the bytes behind the handshake, or went to the socket before looking at its own buffer,
// would wait here until the timeout.
TEST_F(TlsStream, FirstRecordArrivingWithTheHandshakeIsReadWithoutWaiting)
{
  std::string clientSaid;
  TScriptedTlsServer server([&](TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, const std::string& AFinal) {
    // The last handshake flight and the greeting in one send.
    ASocket.SendAll(AFinal + TEnginePair::Seal(AEngine, "220 ready\r\n"));
    TvoTlsResult result;
    clientSaid = TEnginePair::Open(AEngine, ASocket.ReceiveSome(10000), result);
  });
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream);
  int ready = 0;
  connection->OnReady = [&](TObject*) { ++ready; };
  connection->Open("127.0.0.1", server.Port());
  EXPECT_EQ(ready, 1);
  // Open has returned with the greeting already taken off the socket, so a caller that only polls
  // the socket would see nothing. HasBufferedData is what tells it that a read will deliver.
  EXPECT_TRUE(stream->HasBufferedData());
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "220 ready\r\n");
  WriteText(*connection, "USER anonymous\r\n");
  // clientSaid is written on the server's thread; the join makes it complete and readable here.
  server.Join();
  EXPECT_EQ(clientSaid, "USER anonymous\r\n");
}

TEST_F(TlsStream, RecordSplitAcrossReceivesIsCompletedByTheSecond)
{
  TScriptedTlsServer server([&](TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, const std::string& AFinal) {
    ASocket.SendAll(AFinal);
    const std::string record = TEnginePair::Seal(AEngine, "220 split greeting\r\n");
    // A TLS record starts with a 5 byte header, so a cut after 9 bytes leaves the header whole and
    // 4 bytes of the encrypted body. The client knows the record's length but cannot decrypt it
    // yet and has to keep the piece for the next receive.
    ASocket.SendAll(record.substr(0, 9));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // two separate segments
    ASocket.SendAll(record.substr(9));
    ASocket.ReceiveSome(10000); // until the client is done
  });
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream);
  connection->Open("127.0.0.1", server.Port());
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "220 split greeting\r\n");
  EXPECT_EQ(stream->State(), trOk);
  connection->Close(true);
}

TEST_F(TlsStream, CloseNotifyBothWays)
{
  // From the server: the data before it arrives and the connection closes itself.
  {
    TScriptedTlsServer server([&](TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, const std::string& AFinal) {
      ASocket.SendAll(AFinal);
      ASocket.ReceiveSome(10000); // QUIT
      TMemoryStream token;
      // The text is sealed before Shutdown because close-notify ends the server's sending
      // direction. Both go out in one send, so the client finds the data and the end of the stream
      // together and must deliver the first before acting on the second.
      const std::string bye = TEnginePair::Seal(AEngine, "221 bye\r\n");
      ASSERT_EQ(AEngine.Shutdown(token), trSendCloseToken);
      ASocket.SendAll(bye + token.DataString());
      ASocket.ReceiveSome(10000);
    });
    TvoTlsNetworkStream* stream = nullptr;
    auto connection = TlsClientConnection(&stream);
    connection->Open("127.0.0.1", server.Port());
    WriteText(*connection, "QUIT\r\n");
    // "never" is not sent, so the read goes on until the close-notify has made the connection
    // inactive. The server's socket is still open at that point, waiting in its last receive.
    EXPECT_EQ(ReadUntil(*connection, "never"), "221 bye\r\n");
    EXPECT_FALSE(connection->Active());
  }
  // From the client: the server's engine sees the close-notify.
  {
    TvoTlsResult seen = trOk;
    TScriptedTlsServer server([&](TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, const std::string& AFinal) {
      ASocket.SendAll(AFinal);
      std::string received;
      // The close-notify may come in pieces or behind other bytes, so receiving goes on until the
      // engine reports trPeerClosed. An empty receive ends the loop with seen unchanged, which
      // fails the check after the join.
      for (int round = 0; round < 10 && seen != trPeerClosed; ++round) {
        const std::string more = ASocket.ReceiveSome(10000);
        if (more.empty())
          break;
        TEnginePair::Open(AEngine, more, seen);
      }
    });
    TvoTlsNetworkStream* stream = nullptr;
    auto connection = TlsClientConnection(&stream);
    connection->Open("127.0.0.1", server.Port());
    connection->Close(true);
    server.Join();
    EXPECT_EQ(seen, trPeerClosed);
  }
}

TEST_F(TlsStream, BatchSizeBelowOneFailsTheWrite)
{
  TScriptedTlsServer server([&](TLoopbackSocket& ASocket, TvoTlsServerSspi&, const std::string& AFinal) {
    ASocket.SendAll(AFinal);
    ASocket.ReceiveSome(10000);
  });
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream);
  connection->Open("127.0.0.1", server.Port());
  connection->SetBatchSize(0);
  TMemoryStream source = MemoryStreamOf("STOR file\r\n");
  try {
    connection->WriteData(&source);
    ADD_FAILURE() << "no error";
  } catch (const EvoSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), -4);
    EXPECT_STREQ(e.what(), "Invalid Batch Size");
  }
  // The batch size is rejected before anything is taken from the source, so a caller could correct
  // it and write the same stream again.
  EXPECT_EQ(source.Position(), 0);
  connection->Close(false);
}

// The handshake helper has already consumed the client's last TLS 1.2 flight, so whatever the
// server receives after sending its own would come from the close. Close(false) must leave it with
// an empty receive and a closed socket.
TEST_F(TlsStream, CloseWithoutNotifyBuildsNoTraffic)
{
  std::string afterHandshake;
  bool closed = false;
  TScriptedTlsServer server([&](TLoopbackSocket& ASocket, TvoTlsServerSspi&, const std::string& AFinal) {
    ASocket.SendAll(AFinal);
    afterHandshake = ASocket.ReceiveSome(10000, &closed);
  });
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream);
  connection->Open("127.0.0.1", server.Port());
  connection->Close(false);
  server.Join();
  EXPECT_EQ(afterHandshake, "");
  EXPECT_TRUE(closed);
}

TEST_F(TlsStream, BadPeersFailClearlyAndQuickly)
{
  struct TCase {
    const char* Name;
    std::function<void(TLoopbackSocket&)> Peer;
    // A set code demands a socket error with exactly that code, so the engine's error type fails
    // such a case. With 0 either error type passes as long as it carries a message.
    int32_t Code = 0; // 0: any code
  } cases[] = {
    {"silent after our hello",
     [](TLoopbackSocket& ASocket) {
       ASocket.ReceiveSome(10000);
       // The first receive takes the client's hello. This one keeps the socket open and silent, so
       // the client has to end the wait by its own timeout.
       ASocket.ReceiveSome(10000); // until the client gives up and closes
     },
     -1},
    {"plain text instead of a handshake",
     [](TLoopbackSocket& ASocket) {
       ASocket.ReceiveSome(10000);
       ASocket.SendAll("220 Plain FTP server ready\r\n");
       ASocket.ReceiveSome(10000);
     }},
    {"closes in the middle of the handshake",
     [](TLoopbackSocket& ASocket) {
       ASocket.ReceiveSome(10000);
       ASocket.Close();
     }},
    {"half a handshake message, then closes",
     [](TLoopbackSocket& ASocket) {
       ASocket.ReceiveSome(10000);
       // The length is given because the literal contains zero bytes: built from the pointer
       // alone, the string would end after 4 of its 7 bytes.
       ASocket.SendAll(std::string("\x16\x03\x03\x10\x00\x02\x00", 7));
       ASocket.Close();
     }},
  };
  // A connection kept open after the peer's close (as FTP data connections are) must fail
  // the same way instead of waiting for the rest of the handshake for ever.
  for (const bool keepOpen : {false, true})
    for (const auto& c : cases) {
      TScriptedTlsServer server(
        [&](TLoopbackSocket& ASocket, TvoTlsServerSspi&, const std::string&) { c.Peer(ASocket); }, false);
      TvoTlsNetworkStream* stream = nullptr;
      auto connection = TlsClientConnection(&stream);
      // Far shorter than the 10000 the peers wait, so in the silent case it is the client that
      // gives up first.
      connection->SetTimeOut(1000);
      connection->SetKeepOpenOnPeerClose(keepOpen);
      try {
        connection->Open("127.0.0.1", server.Port());
        ADD_FAILURE() << c.Name << ": no error";
      } catch (const EvoSSPIError& e) {
        // Puts the message into the test report. A property recorded twice under one key keeps its
        // last value, so the report shows the text from the keepOpen pass where both passes throw.
        RecordProperty(c.Name, e.what());
        EXPECT_NE(std::string(e.what()), "") << c.Name;
        EXPECT_EQ(c.Code, 0) << c.Name << ": " << e.what();
      } catch (const EvoSocketError& e) {
        RecordProperty(c.Name, e.what());
        EXPECT_NE(std::string(e.what()), "") << c.Name;
        if (c.Code != 0) {
          EXPECT_EQ(e.ErrorCode(), c.Code) << c.Name << ": " << e.what();
        }
      }
      // Runs after the failed Open as well. It ends the receive in which a peer may still be
      // waiting, so the server's destructor can join its thread without sitting out the timeout.
      connection->Close(false);
    }
}

TEST_F(TlsStream, TruncatedRecordThenCloseEndsTheReadWithoutData)
{
  TScriptedTlsServer server([&](TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, const std::string& AFinal) {
    ASocket.SendAll(AFinal);
    ASocket.ReceiveSome(10000); // RETR
    const std::string record = TEnginePair::Seal(AEngine, "150 data follows\r\n");
    // Half a record cannot be authenticated, so none of its text may reach the caller, not even
    // the part that did arrive. The read has to end with an empty result and an inactive
    // connection instead of an exception.
    ASocket.SendAll(record.substr(0, record.size() / 2));
    ASocket.Close();
  });
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream);
  connection->Open("127.0.0.1", server.Port());
  WriteText(*connection, "RETR file\r\n");
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "");
  EXPECT_FALSE(connection->Active());
}

/// Receives and decrypts until the client's close-notify or its socket closes (bounded).
std::string OpenUntilClientCloses(TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine)
{
  std::string plain;
  TvoTlsResult result = trOk;
  // Returning on trPeerClosed, not just on a closed socket, matters to callers that answer
  // afterwards while the client still has its socket open for reading.
  for (int round = 0; round < 200 && result != trPeerClosed; ++round) {
    bool closed = false;
    const std::string more = ASocket.ReceiveSome(10000, &closed);
    // An empty receive alone may be a timeout and is tried again; it ends the loop only when the
    // socket is reported closed.
    if (more.empty() && closed)
      break;
    // Text that arrives in the same receive as the close-notify is appended before the loop looks
    // at the result, so the last bytes are not lost.
    plain += TEnginePair::Open(AEngine, more, result);
  }
  return plain;
}

// A server script: finish the handshake, then keep every plain byte in AReceived until
// the client closes.
TScriptedTlsServer::TScript ReceiveUntilClientCloses(std::string& AReceived)
{
  // AReceived is filled on the server's thread through this reference. The caller keeps the string
  // alive and reads it after Join.
  return [&AReceived](TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, const std::string& AFinal) {
    ASocket.SendAll(AFinal);
    AReceived = OpenUntilClientCloses(ASocket, AEngine);
  };
}

// Builds a reproducible pattern that shows lost, repeated or swapped blocks. i * 7 alone would
// repeat every 256 bytes; mixing in i >> 8 changes each block: byte 0 is 0, while byte 256 is the
// low byte of 1792 ^ 1, which is 1. The whole pattern repeats after 65536 bytes.
std::string Payload(size_t ASize)
{
  std::string bytes(ASize, '\0');
  for (size_t i = 0; i < ASize; ++i)
    bytes[i] = static_cast<char>((i * 7) ^ (i >> 8));
  return bytes;
}

// A read of known length takes exactly its bytes, counted from where the destination
// stands, and keeps the decrypted rest for the next read.
TEST_F(TlsStream, ReadOfKnownLengthStopsAtItAndKeepsTheRest)
{
  const std::string payload = Payload(60000);
  TScriptedTlsServer server([&](TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, const std::string& AFinal) {
    ASocket.SendAll(AFinal + TEnginePair::Seal(AEngine, payload.substr(0, 20000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the first record is read alone
    ASocket.SendAll(TEnginePair::Seal(AEngine, payload.substr(20000)));
    OpenUntilClientCloses(ASocket, AEngine);
  });
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream);
  connection->Open("127.0.0.1", server.Port());
  // Even when reading until close, a known length has to end the read: the server keeps its side
  // open, so a read that ignored the length would not return in time.
  connection->SetReadUntilClose(true);
  // Older bytes behind the position are overwritten, not counted.
  TMemoryStream destination = MemoryStreamOf(std::string(100000, 'x'));
  destination.SetPosition(0);
  // The first read takes the 20000 bytes of the first send and 10000 of the second. The other read
  // must begin with whatever was decrypted beyond that point, and ends at 60000.
  for (int64_t end : {30000, 60000}) {
    connection->InitProgress(0, -1);
    // The length counts for one read, from where the destination stands. It is therefore 30000
    // again in the second round and not the total of 60000.
    connection->SetExpectedSize(30000);
    connection->ReadData(&destination);
    EXPECT_EQ(destination.Position(), end);
  }
  EXPECT_EQ(destination.Size(), 100000);
  const std::string got = destination.DataString();
  // Compared inside EXPECT_TRUE so that a failure prints the short message instead of two strings
  // of 60000 bytes.
  EXPECT_TRUE(got.substr(0, 60000) == payload) << "the bytes read differ";
  EXPECT_EQ(got.substr(60000), std::string(40000, 'x'));
  EXPECT_FALSE(stream->HasBufferedData());
  connection->Close(true);
}

// Small batches are encrypted several to a socket call; progress still comes batch by batch.
TEST_F(TlsStream, SmallBatchesReportProgressOneBatchAtATime)
{
  std::string received;
  TScriptedTlsServer server(ReceiveUntilClientCloses(received));
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream);
  connection->Open("127.0.0.1", server.Port());
  connection->SetBatchSize(1000);
  connection->InitProgress(0, -1);
  int64_t last = 0;
  int64_t largestStep = 0;
  connection->OnProgress = [&](TObject*, int64_t AProceed, int64_t) {
    // Keeps the widest gap between two reports. Had several batches been reported together after
    // one socket call, the gap would be a multiple of 1000; with a batch each, the 300000 bytes
    // take 300 reports.
    largestStep = std::max(largestStep, AProceed - last);
    last = AProceed;
  };
  const std::string payload = Payload(300000);
  TMemoryStream source = MemoryStreamOf(payload);
  connection->WriteData(&source);
  EXPECT_EQ(last, 300000);
  EXPECT_EQ(largestStep, 1000);
  connection->Close(true);
  server.Join();
  EXPECT_TRUE(received == payload) << "the server got " << received.size() << " bytes";
}

TEST_F(TlsStream, WriteOfKnownLengthSendsNoMore)
{
  std::string received;
  TScriptedTlsServer server(ReceiveUntilClientCloses(received));
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream);
  connection->Open("127.0.0.1", server.Port());
  connection->SetBatchSize(4096);
  connection->InitProgress(0, -1);
  // The length is deliberately no multiple of the batch size: 4096 + 4096 leaves 1808, so the
  // third batch has to be cut short. A writer that checked the length only between full batches
  // would send 12288 bytes.
  connection->SetExpectedSize(10000);
  const std::string payload = Payload(30000);
  TMemoryStream source = MemoryStreamOf(payload);
  connection->WriteData(&source);
  EXPECT_EQ(source.Position(), 10000);
  connection->Close(true);
  server.Join();
  EXPECT_TRUE(received == payload.substr(0, 10000)) << "the server got " << received.size() << " bytes";
}

// After our close-notify the peer may still send (TLS 1.3 session tickets, data, its own
// close-notify); reading on until it closes must discard that, not fail.
TEST_F(TlsStream, ReadingAfterOurCloseNotifyDiscardsUntilThePeerCloses)
{
  for (TvoTlsFlags flags : {TvoTlsFlags{tfUseTLS12}, TvoTlsFlags{tfUseTLS12, tfUseTLS13}}) {
    TScriptedTlsServer server([&](TLoopbackSocket& ASocket, TvoTlsServerSspi& AEngine, const std::string& AFinal) {
      ASocket.SendAll(AFinal);
      // Waits for the client's close-notify, not for its socket to close, since the client keeps
      // that open to read what follows.
      OpenUntilClientCloses(ASocket, AEngine);
      TMemoryStream token;
      // Sealed before Shutdown, as the engine's close-notify has to be the last thing it sends.
      // The client thus meets data first and the close behind it.
      const std::string late = TEnginePair::Seal(AEngine, "late data");
      AEngine.Shutdown(token);
      ASocket.SendAll(late + token.DataString());
      ASocket.Close();
    });
    TvoTlsNetworkStream* stream = nullptr;
    auto connection = TlsClientConnection(&stream, flags);
    connection->Open("127.0.0.1", server.Port());
    connection->SetReadUntilClose(true);
    connection->SetKeepOpenOnPeerClose(true);
    // Sends our close-notify but leaves the socket open, so the following read still has something
    // to receive. Closing the connection here would end the test before the late data came.
    connection->Shutdown(true);
    TMemoryStream discarded;
    EXPECT_NO_THROW(connection->ReadData(&discarded));
    // The 9 bytes of "late data" were received after our close-notify and must not show up in the
    // destination.
    EXPECT_EQ(discarded.Size(), 0);
    EXPECT_TRUE(stream->CloseRequired());
    connection->Close(false);
  }
}

// Our client role against our server role, both streams on real loopback connections.
TEST_F(TlsStream, OurClientAgainstOurServerMovesLargeDataBothWays)
{
  for (TvoTlsFlags flags : {TvoTlsFlags{tfUseTLS12}, TvoTlsFlags{tfUseTLS12, tfUseTLS13}}) {
    TvoTcpServerConnection listener;
    auto serverStream = std::make_unique<TvoTlsNetworkStream>();
    // The handlers below hand out plain pointers into these bundles, so both must stay alive until
    // the handshake and the server thread are done.
    TOwnCertificate own(TestCertificates().ServerChain, TestCertificates().ServerKey);
    TOwnCertificate clientOwn(TestCertificates().ClientCertificate, TestCertificates().ClientKey);
    serverStream->SetTLSFlags(flags);
    serverStream->SetRequireClientCertificate(true);
    int asked = 0;
    std::string clientSubject;
    serverStream->OnGetCertificate = [&](TObject*, TvoCertificate*& ACertificate, TvoCertificateList& AExtra, bool&) {
      ++asked;
      ACertificate = own.Bundle.Certificate.get();
      AExtra.Add(own.Bundle.Chain[0].get());
    };
    serverStream->OnVerifyPeer = [&](TObject*, TvoCertificate* ACertificate, const std::string&, int32_t ACode,
                                     bool& AVerified) {
      EXPECT_EQ(ACode, 0);
      EXPECT_TRUE(AVerified);
      clientSubject = ACertificate ? ACertificate->SubjectName() : "";
    };
    listener.SetNetworkStream(std::move(serverStream));
    listener.SetLocalBinding("127.0.0.1");
    listener.SetTimeOut(10000);
    // Port 0 lets the system choose a free port, which Listen returns. Listening before the thread
    // starts also means the client can connect even if AcceptConnection has not been reached yet.
    const int32_t port = listener.Listen(0);

    std::string payload(3 * 1024 * 1024 + 17, '\0');
    // The text "END" must not occur inside the payload, or the reads would stop early.
    // Neighbouring bytes differ by 16 or 17 here because 131 / 8 is 16.375, while "E" to "N" is a
    // step of 9, so the marker cannot appear by chance.
    for (size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<char>((i * 131) >> 3);
    std::string echoed;
    std::thread serverThread([&] {
      listener.AcceptConnection();
      const std::string received = ReadUntil(listener, "END");
      EXPECT_EQ(received.size(), payload.size() + 3);
      WriteText(listener, received);
      // Keeps the server side reading after the echo, so that it takes the client's close-notify
      // instead of leaving while the client is still receiving.
      ReadUntil(listener, "never"); // until the client closes
    });

    TvoTlsNetworkStream* stream = nullptr;
    auto connection = TlsClientConnection(&stream, flags);
    connection->SetBatchSize(65536);
    int verifications = 0;
    stream->OnVerifyPeer = [&](TObject*, TvoCertificate* ACertificate, const std::string& AText, int32_t ACode,
                               bool& AVerified) {
      ++verifications;
      EXPECT_TRUE(AVerified);
      EXPECT_EQ(ACode, 0);
      EXPECT_EQ(AText, "ok");
      EXPECT_EQ(ACertificate->SubjectName(), "localhost");
    };
    stream->OnGetCertificate = [&](TObject*, TvoCertificate*& ACertificate, TvoCertificateList&, bool&) {
      ACertificate = clientOwn.Bundle.Certificate.get();
    };
    connection->Open("127.0.0.1", port);
    WriteText(*connection, payload + "END");
    echoed = ReadUntil(*connection, "END");
    connection->Close(true);
    // asked and clientSubject are set by handlers that run on the server thread during its
    // handshake, so they are checked after this join.
    serverThread.join();
    EXPECT_TRUE(echoed == payload + "END") << "echo differs, size " << echoed.size();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(verifications, 1);
    EXPECT_EQ(clientSubject, "voftp test client");
  }
}

// No OnGetCertificate handler is set, so the server role has nothing to present. The client sends
// a genuine hello from a bare engine, which is enough to bring the server to the point where it
// fails.
TEST_F(TlsStream, ServerRoleWithoutCertificateFailsWithLocalCertificateError)
{
  TvoTcpServerConnection listener;
  listener.SetNetworkStream(std::make_unique<TvoTlsNetworkStream>());
  listener.SetLocalBinding("127.0.0.1");
  const int32_t port = listener.Listen(0);
  std::thread clientThread([&] {
    TLoopbackSocket socket;
    socket.Connect(static_cast<uint16_t>(port));
    TvoTlsClientSspi client;
    TMemoryStream hello;
    TvoCertificateList none(false);
    client.Negotiate(hello, none, false);
    socket.SendAll(hello.DataString());
    socket.ReceiveSome(10000);
  });
  try {
    listener.AcceptConnection();
    ADD_FAILURE() << "accepted without a certificate";
  } catch (const EvoSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), -9);
    EXPECT_STREQ(e.what(), "Error querying local certificate");
  }
  // Has to come before the join: the client thread waits in a receive that ends when this side
  // closes.
  listener.Close(false);
  clientThread.join();
}

TEST_F(TlsStream, RootCertificateGoesWithOurChainOnlyWhenAskedFor)
{
  VO_REQUIRE_PEER(TOpenSslServer::Available(), "the openssl program is not installed");
  for (bool sendRoot : {false, true}) {
    TvoTcpServerConnection listener;
    auto serverStream = std::make_unique<TvoTlsNetworkStream>();
    TOwnCertificate own(TestCertificates().ServerChain, TestCertificates().ServerKey);
    serverStream->SetSendRootCertificate(sendRoot);
    // The handler offers the root in both rounds; SetSendRootCertificate alone decides whether it
    // goes out. The client is thus shown one certificate in the first round and two in the second.
    serverStream->OnGetCertificate = [&](TObject*, TvoCertificate*& ACertificate, TvoCertificateList& AExtra, bool&) {
      ACertificate = own.Bundle.Certificate.get();
      AExtra.Add(own.Bundle.Chain[0].get()); // the self-signed test CA
    };
    listener.SetNetworkStream(std::move(serverStream));
    listener.SetLocalBinding("127.0.0.1");
    listener.SetTimeOut(10000);
    const int32_t port = listener.Listen(0);
    std::thread serverThread([&] {
      try {
        listener.AcceptConnection();
        ReadUntil(listener, "never"); // until s_client leaves
      } catch (const EvoSocketError&) {
        // Over TLS 1.3 s_client may leave with its own Finished: the accept then reports
        // the closed connection. What it was shown is all that counts here.
      }
    });
    // -showcerts prints the certificates as the server sent them, and the empty standard input
    // makes s_client leave after the handshake. Its error output is dropped, so it does not mix
    // with the text being counted.
    const std::string command =
      "openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -showcerts </dev/null 2>/dev/null";
    std::string shown;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      // Reads until the program closes its output, so the text is complete before the certificates
      // are counted.
      for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        shown.append(buffer, got);
      pclose(pipe);
    }
    serverThread.join();
    size_t certificates = 0;
    for (size_t at = shown.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = shown.find("BEGIN CERTIFICATE", at + 1))
      ++certificates;
    EXPECT_EQ(certificates, sendRoot ? 2u : 1u) << shown;
  }
}

// One protocol version to test: the option that pins the openssl server to it, the versions our
// client offers, and the name the client's engine must report after the handshake.
struct TProtocol {
  const char* Option;
  TvoTlsFlags Flags;
  const char* Name;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TProtocol& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TlsStreamAgainstOpenSsl : public testing::TestWithParam<TProtocol> {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }
  void SetUp() override { VO_REQUIRE_PEER(TOpenSslServer::Available(), "the openssl program is not installed"); }

  void StartServer(const std::string& ACertificate, const std::string& AKey, std::vector<std::string> AExtra = {},
                   int AAccepts = 1)
  {
    // s_server exits after the number of connections given by -naccept. One is enough for most
    // tests; resuming a session takes two connections to the same process.
    std::vector<std::string> arguments = {
      "-cert", ACertificate, "-key", AKey, GetParam().Option, "-naccept", std::to_string(AAccepts)};
    arguments.insert(arguments.end(), AExtra.begin(), AExtra.end());
    std::string error;
    ASSERT_TRUE(Server.Start(arguments, error)) << error;
  }

  TOpenSslServer Server;
};

// Leaves OnVerifyPeer unset, so the chain has to pass on the trusted test authority and the target
// name alone.
TEST_P(TlsStreamAgainstOpenSsl, GoodChainPassesWithoutAHandler)
{
  StartServer(TestCertificates().ServerChain, TestCertificates().ServerKey);
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream, GetParam().Flags);
  connection->Open("127.0.0.1", Server.Port());
  ASSERT_TRUE(connection->Active());
  EXPECT_EQ(stream->Engine()->ProtocolName(), GetParam().Name);
  WriteText(*connection, "NOOP from voftp\n");
  EXPECT_TRUE(Server.WaitForOutput("NOOP from voftp")) << Server.Output();
  Server.Send("200 from s_server\n");
  EXPECT_NE(ReadUntil(*connection, "200 from s_server\n").find("200 from s_server\n"), std::string::npos);
  connection->Close(true);
  EXPECT_TRUE(Server.WaitForOutput("DONE")) << Server.Output();
}

TEST_P(TlsStreamAgainstOpenSsl, RejectedServerFailsOpenUnlessTheHandlerAccepts)
{
  const auto& certs = TestCertificates();
  struct TCase {
    std::string Certificate;
    std::string Key;
    int Code;
  } cases[] = {
    {certs.ExpiredCertificate, certs.ExpiredKey, X509_V_ERR_CERT_HAS_EXPIRED},
    {certs.OtherHostCertificate, certs.OtherHostKey, X509_V_ERR_HOSTNAME_MISMATCH},
    {certs.SelfSignedCertificate, certs.SelfSignedKey, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
  };
  // Three certificates, each without and with a handler, make six runs. Each needs a server of its
  // own, because the certificate changes and -naccept 1 ends the program after one connection.
  for (const auto& c : cases) {
    for (bool accept : {false, true}) {
      TOpenSslServer server;
      std::string error;
      ASSERT_TRUE(server.Start({"-cert", c.Certificate, "-key", c.Key, GetParam().Option, "-naccept", "1"}, error))
        << error;
      TvoTlsNetworkStream* stream = nullptr;
      auto connection = TlsClientConnection(&stream, GetParam().Flags);
      int calls = 0;
      if (accept)
        stream->OnVerifyPeer = [&](TObject* ASender, TvoCertificate* ACertificate, const std::string& AText,
                                   int32_t ACode, bool& AVerified) {
          ++calls;
          EXPECT_EQ(ASender, stream);
          // The handler learns the failed verdict and its OpenSSL code first and can then overrule
          // it. Without a handler the same code and text come out of Open as the error.
          EXPECT_FALSE(AVerified);
          EXPECT_EQ(ACode, c.Code);
          EXPECT_EQ(AText, X509_verify_cert_error_string(c.Code));
          ASSERT_NE(ACertificate, nullptr);
          // Reached only when a certificate was passed in: the assertion before it returns from
          // the handler, which leaves the verdict at false and lets Open fail.
          AVerified = true;
        };
      try {
        connection->Open("127.0.0.1", server.Port());
        EXPECT_TRUE(accept) << "rejected certificate accepted, code " << c.Code;
        EXPECT_EQ(calls, 1);
        WriteText(*connection, "accepted anyway\n");
        EXPECT_TRUE(server.WaitForOutput("accepted anyway"));
      } catch (const EvoSocketError& e) {
        EXPECT_FALSE(accept) << e.what();
        EXPECT_EQ(e.ErrorCode(), c.Code);
        EXPECT_EQ(e.Message(), X509_verify_cert_error_string(c.Code));
      }
      connection->Close(false);
    }
  }
}

TEST_P(TlsStreamAgainstOpenSsl, IgnoreFlagsAcceptWhatTheyName)
{
  StartServer(TestCertificates().ExpiredCertificate, TestCertificates().ExpiredKey);
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream, GetParam().Flags);
  // Only the date check is waived. Chain and host name still have to be right, and Verified() then
  // reports true without a handler having been asked.
  stream->SetCertificateFlags({cfIgnoreDateInvalid});
  connection->Open("127.0.0.1", Server.Port());
  EXPECT_TRUE(connection->Active());
  EXPECT_TRUE(stream->Engine()->Verified());
}

TEST_P(TlsStreamAgainstOpenSsl, ClientCertificateFromTheHandlerOnRequest)
{
  const auto& certs = TestCertificates();
  StartServer(certs.ServerChain, certs.ServerKey,
              {"-Verify", "1", "-CAfile", certs.CaCertificate, "-verify_return_error"});
  auto bundle = LoadCertificateFromPkcs12(certs.ClientPkcs12, certs.Pkcs12Password);
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream, GetParam().Flags);
  int asked = 0;
  stream->OnGetCertificate = [&](TObject*, TvoCertificate*& ACertificate, TvoCertificateList& AExtra, bool& AHandled) {
    ++asked;
    EXPECT_EQ(ACertificate, nullptr);
    EXPECT_EQ(AExtra.Count(), 0);
    ACertificate = bundle.Certificate.get();
    AHandled = true;
  };
  connection->Open("127.0.0.1", Server.Port());
  WriteText(*connection, "signed in\n");
  // In TLS 1.3 the client finishes before the server has checked the client's certificate, so a
  // successful Open is no proof. The text coming out at the server shows that the certificate was
  // accepted.
  EXPECT_TRUE(Server.WaitForOutput("signed in")) << Server.Output();
  EXPECT_EQ(asked, 1);
  EXPECT_NE(Server.Output().find("voftp test client"), std::string::npos) << Server.Output();
}

TEST_P(TlsStreamAgainstOpenSsl, RenegotiationOrKeyUpdateDoesNotVerifyAgain)
{
  StartServer(TestCertificates().ServerChain, TestCertificates().ServerKey);
  TvoTlsNetworkStream* stream = nullptr;
  auto connection = TlsClientConnection(&stream, GetParam().Flags);
  int verifications = 0;
  // Counts calls and leaves the verdict as it came, so the good chain is accepted by the normal
  // check.
  stream->OnVerifyPeer = [&](TObject*, TvoCertificate*, const std::string&, int32_t, bool&) { ++verifications; };
  connection->Open("127.0.0.1", Server.Port());
  WriteText(*connection, "before\n");
  ASSERT_TRUE(Server.WaitForOutput("before"));
  // s_server takes these letters at the start of a line as commands: R renegotiates, K updates the
  // keys. TLS 1.3 has no renegotiation, so the two protocols need different commands to change
  // keys in mid-connection.
  Server.Send(std::string(GetParam().Name) == "TLSv1.2" ? "R\n" : "K\n");
  // Waiting for this output makes sure the command was carried out before the next text is sent,
  // so that text really follows the change.
  ASSERT_TRUE(Server.WaitForOutput("SSL_do_handshake ->")) << Server.Output();
  Server.Send("after the new keys\n");
  EXPECT_NE(ReadUntil(*connection, "after the new keys\n").find("after the new keys\n"), std::string::npos);
  Server.Send("and more\n");
  EXPECT_NE(ReadUntil(*connection, "and more\n").find("and more\n"), std::string::npos);
  // A renegotiation the server started may still be under way here (the server sends its
  // data without waiting for it); our side must see it through before it may send.
  for (int round = 0; round < 50 && stream->Engine()->HandshakeInProgress(); ++round) {
    TMemoryStream ignored;
    connection->ReadData(&ignored);
  }
  WriteText(*connection, "client after the new keys\n");
  EXPECT_TRUE(Server.WaitForOutput("client after the new keys")) << Server.Output();
  EXPECT_EQ(verifications, 1);
}

TEST_P(TlsStreamAgainstOpenSsl, SessionOfferedByASecondStreamIsResumed)
{
  // Both connections go to one server process, since the session made by the first has to be known
  // to it when the second offers it.
  StartServer(TestCertificates().ServerChain, TestCertificates().ServerKey, {}, 2);
  TvoTlsNetworkStream* first = nullptr;
  auto control = TlsClientConnection(&first, GetParam().Flags);
  control->Open("127.0.0.1", Server.Port());
  WriteText(*control, "control\n");
  ASSERT_TRUE(Server.WaitForOutput("control"));
  Server.Send("reply\n"); // TLS 1.3 tickets come before it
  ReadUntil(*control, "reply\n");
  // Taken after the reply was read and not right after Open: TLS 1.3 tickets come in after the
  // handshake, and the client picks them up only while reading. The local copy is used once the
  // first connection is closed.
  const TvoTlsSession session = first->Session();
  EXPECT_TRUE(session.IsResumable());
  EXPECT_FALSE(first->SessionReused());
  control->Close(true);
  // s_server handles one connection at a time, so the second client waits until the first is
  // reported done.
  ASSERT_TRUE(Server.WaitForOutput("DONE"));

  TvoTlsNetworkStream* second = nullptr;
  auto data = TlsClientConnection(&second, GetParam().Flags);
  // Must precede Open, because a session is offered in the client's first handshake message.
  second->SetSessionToResume(session);
  data->Open("127.0.0.1", Server.Port());
  EXPECT_TRUE(second->SessionReused());
  WriteText(*data, "data\n");
  EXPECT_TRUE(Server.WaitForOutput("data\n"));
}

INSTANTIATE_TEST_SUITE_P(Protocols, TlsStreamAgainstOpenSsl,
                         testing::Values(TProtocol{"-tls1_2", {tfUseTLS12}, "TLSv1.2"},
                                         TProtocol{"-tls1_3", {tfUseTLS12, tfUseTLS13}, "TLSv1.3"}),
                         [](const testing::TestParamInfo<TProtocol>& AInfo) {
                           // Skips the leading dash, since test names may hold only letters,
                           // digits and underscores: "-tls1_2" becomes "tls1_2".
                           return std::string(AInfo.param.Option + 1);
                         });

} // namespace
} // namespace vo
