// A TLS reader whose peer sends many records at once, from the end of the handshake on:
// the stream holds no more than about one socket call of decrypted bytes, whatever the
// peer's pacing, and every byte arrives in order. Our client and server roles, each as the
// reader, on a real loopback connection.

#include "tls/voTlsStream.h"

#include "net/voConnection.h"
#include "support/voCountingStream.h"
#include "support/voLoopbackSocket.h"
#include "support/voTestCertificates.h"
#include "support/voTlsTestPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace vo {
namespace {

using test::MemoryStreamOf;
using test::RestOf;
using test::TEnginePair;
using test::TestCertificates;
using test::TLoopbackListener;
using test::ServerHandshake;
using test::TLoopbackSocket;
using test::TOwnCertificate;

constexpr int64_t kTotal = 24 * 1024 * 1024;
constexpr int64_t kBlock = 1024 * 1024;
// One socket call's worth (64 KiB and the records' overhead) and one record the engine
// held from the call before, with room to spare.
constexpr int64_t kHeldAtMost = 128 * 1024;

uint8_t PatternAt(int64_t AOffset)
{
  return static_cast<uint8_t>((AOffset * 131) >> 3);
}

/// Checks every byte against the pattern as it arrives and keeps none.
class TPatternChecker : public test::TCountingStream {
public:
  int64_t Write(const void* ABuffer, int64_t ACount) override
  {
    const auto* bytes = static_cast<const uint8_t*>(ABuffer);
    const int64_t position = Size();
    for (int64_t i = 0; i < ACount; ++i)
      if (bytes[i] != PatternAt(position + i) && FFirstWrong < 0)
        FFirstWrong = position + i;
    return TCountingStream::Write(ABuffer, ACount);
  }
  int64_t FirstWrong() const noexcept { return FFirstWrong; }

private:
  int64_t FFirstWrong = -1;
};

/// Sends kTotal bytes of the pattern in writes of 1 MiB, each encrypted into many records.
void SendPattern(TvoConnection& AConnection)
{
  TMemoryStream block;
  block.SetSize(kBlock);
  for (int64_t sent = 0; sent < kTotal && AConnection.Active(); sent += kBlock) {
    for (int64_t i = 0; i < kBlock; ++i)
      block.Memory()[i] = PatternAt(sent + i);
    block.SetPosition(0);
    AConnection.WriteData(&block);
  }
}

struct TReading {
  int64_t Received = 0;
  int64_t FirstWrong = -1;
  int64_t MostHeld = 0;
};

/// Reads until kTotal bytes arrived (bounded by the time-out of each wait), noting how many
/// decrypted bytes the stream held after the session began and after every read.
TReading ReadPattern(TvoTcpConnection& AConnection, TvoTlsNetworkStream& AStream)
{
  TReading reading;
  TPatternChecker checker;
  reading.MostHeld = AStream.PlainBytesHeld();
  while (checker.Size() < kTotal && AConnection.Active()) {
    AConnection.ReadData(&checker);
    reading.MostHeld = std::max(reading.MostHeld, AStream.PlainBytesHeld());
  }
  reading.Received = checker.Size();
  reading.FirstWrong = checker.FirstWrong();
  return reading;
}

struct TCase {
  const char* Name;
  TvoTlsFlags Flags;
  bool ServerReads;
  int32_t BatchSize;
};

void PrintTo(const TCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TlsReaderOfManyRecords : public testing::TestWithParam<TCase> {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }
};

TEST_P(TlsReaderOfManyRecords, HoldsAtMostOneSocketCallAndLosesNothing)
{
  const TCase& tlsCase = GetParam();
  TOwnCertificate own(TestCertificates().ServerChain, TestCertificates().ServerKey);
  TvoTcpServerConnection listener;
  auto serverStream = std::make_unique<TvoTlsNetworkStream>();
  TvoTlsNetworkStream* server = serverStream.get();
  serverStream->SetTLSFlags(tlsCase.Flags);
  serverStream->OnGetCertificate = [&](TObject*, TvoCertificate*& ACertificate, TvoCertificateList& AExtra, bool&) {
    ACertificate = own.Bundle.Certificate.get();
    AExtra.Add(own.Bundle.Chain[0].get());
  };
  listener.SetNetworkStream(std::move(serverStream));
  listener.SetLocalBinding("127.0.0.1");
  listener.SetTimeOut(10000);
  listener.SetBatchSize(tlsCase.BatchSize);
  const int32_t port = listener.Listen(0);

  TvoTcpClientConnection connection;
  auto clientStream = std::make_unique<TvoTlsNetworkStream>();
  TvoTlsNetworkStream* client = clientStream.get();
  clientStream->SetTargetName("localhost");
  clientStream->SetTLSFlags(tlsCase.Flags);
  connection.SetNetworkStream(std::move(clientStream));
  connection.SetTimeOut(10000);
  connection.SetBatchSize(tlsCase.BatchSize);

  TReading reading;
  std::thread serverThread([&] {
    try {
      listener.AcceptConnection();
      if (tlsCase.ServerReads) {
        reading = ReadPattern(listener, *server);
      } else {
        SendPattern(listener); // the records follow the server's last handshake flight at once
        TMemoryStream rest;
        while (listener.Active()) // until the client closes
          listener.ReadData(&rest);
      }
    } catch (const Exception& error) {
      ADD_FAILURE() << "server: " << error.what();
    }
    listener.Close(false);
  });
  try {
    connection.Open("127.0.0.1", port);
    if (tlsCase.ServerReads) {
      SendPattern(connection);
      TMemoryStream rest;
      while (connection.Active()) // until the server closes
        connection.ReadData(&rest);
    } else {
      reading = ReadPattern(connection, *client);
    }
  } catch (const Exception& error) {
    ADD_FAILURE() << "client: " << error.what();
  }
  connection.Close(false);
  serverThread.join();
  EXPECT_EQ(reading.Received, kTotal);
  EXPECT_EQ(reading.FirstWrong, -1);
  EXPECT_LE(reading.MostHeld, kHeldAtMost);
}

INSTANTIATE_TEST_SUITE_P(Roles, TlsReaderOfManyRecords,
                         testing::Values(TCase{"ClientReadsTls12", {tfUseTLS12}, false, 65536},
                                         TCase{"ClientReadsTls13", {tfUseTLS13}, false, 65536},
                                         TCase{"ClientReadsTls13SmallBatches", {tfUseTLS13}, false, 1000},
                                         TCase{"ServerReadsTls12", {tfUseTLS12}, true, 65536},
                                         TCase{"ServerReadsTls13", {tfUseTLS13}, true, 65536}),
                         [](const testing::TestParamInfo<TCase>& AInfo) { return std::string(AInfo.param.Name); });

/// A server that runs our server engine by hand: once the handshake is through it encrypts
/// kTotal bytes of the pattern ahead and sends its last handshake flight and all the
/// records in one blocking send, so that the reader finds the socket full until the end.
class TRecordFlood {
public:
  explicit TRecordFlood(TvoTlsFlags AFlags)
  {
    FThread = std::thread([this, AFlags] {
      TLoopbackSocket socket = FListener.Accept(10000);
      if (!socket.IsOpen())
        return;
      TvoTlsServerSspi engine;
      engine.SetTLSFlags(AFlags);
      std::string records;
      if (!ServerHandshake(socket, engine, records))
        return;
      std::string plain(static_cast<size_t>(kBlock), '\0');
      for (int64_t sealed = 0; sealed < kTotal; sealed += kBlock) {
        for (int64_t i = 0; i < kBlock; ++i)
          plain[static_cast<size_t>(i)] = static_cast<char>(PatternAt(sealed + i));
        records += TEnginePair::Seal(engine, plain);
      }
      socket.SendAll(records);
      socket.ReceiveSome(10000); // until the client closes
    });
  }
  ~TRecordFlood()
  {
    if (FThread.joinable())
      FThread.join();
  }
  uint16_t Port() const noexcept { return FListener.Port(); }

private:
  TLoopbackListener FListener;
  std::thread FThread;
};

struct TFloodCase {
  const char* Name;
  TvoTlsFlags Flags;
  int32_t BatchSize;
};

void PrintTo(const TFloodCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TlsReaderOfAFlood : public testing::TestWithParam<TFloodCase> {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }

  void SetUp() override
  {
    Flood = std::make_unique<TRecordFlood>(GetParam().Flags);
    auto stream = std::make_unique<TvoTlsNetworkStream>();
    Stream = stream.get();
    stream->SetTargetName("localhost");
    stream->SetTLSFlags(GetParam().Flags);
    Connection.SetNetworkStream(std::move(stream));
    Connection.SetTimeOut(10000);
    Connection.SetBatchSize(GetParam().BatchSize);
  }
  void TearDown() override
  {
    Connection.Close(false);
    Flood.reset();
  }

  std::unique_ptr<TRecordFlood> Flood;
  TvoTlsNetworkStream* Stream = nullptr;
  TvoTcpClientConnection Connection;
};

TEST_P(TlsReaderOfAFlood, HoldsLittleReportsEveryBatchAndLosesNothing)
{
  Connection.Open("127.0.0.1", Flood->Port());
  ASSERT_TRUE(Connection.Active());
  Connection.InitProgress(0, -1);
  int64_t calls = 0;
  int64_t largestStep = 0;
  int64_t last = 0;
  Connection.OnProgress = [&](TObject*, int64_t AProceed, int64_t) {
    ++calls;
    largestStep = std::max(largestStep, AProceed - last);
    last = AProceed;
  };
  const TReading reading = ReadPattern(Connection, *Stream);
  EXPECT_EQ(reading.Received, kTotal);
  EXPECT_EQ(reading.FirstWrong, -1);
  EXPECT_LE(reading.MostHeld, kHeldAtMost);
  // What the handshake's last read brought is reported by the first read of the transfer.
  EXPECT_EQ(last, kTotal);
  EXPECT_LE(largestStep, GetParam().BatchSize);
  EXPECT_GE(calls, kTotal / GetParam().BatchSize);
}

TEST_P(TlsReaderOfAFlood, AbortFromOnProgressLandsWithinOneSocketCall)
{
  Connection.Open("127.0.0.1", Flood->Port());
  ASSERT_TRUE(Connection.Active());
  Connection.InitProgress(0, -1);
  const int64_t abortAt = 3 * kBlock + 12345;
  int64_t abortedAt = -1;
  Connection.OnProgress = [&](TObject*, int64_t AProceed, int64_t) {
    if (abortedAt < 0 && AProceed >= abortAt) {
      abortedAt = AProceed;
      Connection.Abort();
    }
  };
  TPatternChecker checker;
  while (checker.Size() < kTotal && Connection.Active() && !Connection.Aborted())
    Connection.ReadData(&checker);
  ASSERT_GE(abortedAt, abortAt);
  // The bytes of the socket call in which the abort was asked for, and a record the
  // engine held from the call before, may still arrive; nothing of a later call.
  const int64_t oneCall = std::max<int64_t>(TvoNetworkStream::kReceiveCallSize, GetParam().BatchSize) + 1024;
  EXPECT_LE(abortedAt, abortAt + GetParam().BatchSize);
  EXPECT_LE(checker.Size() - abortedAt, oneCall + 16384);
  EXPECT_EQ(checker.FirstWrong(), -1);
}

INSTANTIATE_TEST_SUITE_P(Batches, TlsReaderOfAFlood,
                         testing::Values(TFloodCase{"Tls12Batch8192", {tfUseTLS12}, 8192},
                                         TFloodCase{"Tls13Batch8192", {tfUseTLS13}, 8192},
                                         TFloodCase{"Tls12Batch65536", {tfUseTLS12}, 65536},
                                         TFloodCase{"Tls13Batch65536", {tfUseTLS13}, 65536}),
                         [](const testing::TestParamInfo<TFloodCase>& AInfo) { return std::string(AInfo.param.Name); });

// The server's first record comes with its last handshake flight and waits in the stream;
// its second arrives while the client waits to send more of a long upload, so that the
// write loop takes the socket's read notification. The next read hands over the first
// record and must read the socket for the second instead of waiting for a notification
// that will not come again.
TEST_F(TlsReaderOfManyRecords, DataArrivingDuringAWriteIsReadAfterTheKeptRecord)
{
  constexpr int64_t kUpload = 32 * 1024 * 1024;
  TLoopbackListener listener;
  std::thread serverThread([&] {
    TLoopbackSocket socket = listener.Accept(10000);
    if (!socket.IsOpen())
      return;
    TvoTlsServerSspi engine;
    engine.SetTLSFlags({tfUseTLS12});
    std::string finalToken;
    if (!ServerHandshake(socket, engine, finalToken))
      return;
    socket.SendAll(finalToken + TEnginePair::Seal(engine, "first record|"));
    socket.ReceiveSome(10000); // the upload has begun; the client's socket fills up
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    socket.SendAll(TEnginePair::Seal(engine, "second record"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Now the rest of the upload, until the client closes.
    for (int64_t received = 0; received < 2 * kUpload;) {
      bool closed = false;
      const std::string more = socket.ReceiveSome(10000, &closed);
      if (more.empty())
        break;
      received += static_cast<int64_t>(more.size());
    }
  });
  TvoTcpClientConnection connection;
  auto stream = std::make_unique<TvoTlsNetworkStream>();
  stream->SetTargetName("localhost");
  stream->SetTLSFlags({tfUseTLS12});
  connection.SetNetworkStream(std::move(stream));
  connection.SetTimeOut(5000);
  std::string got;
  try {
    connection.Open("127.0.0.1", listener.Port());
    TMemoryStream upload;
    upload.SetSize(kUpload);
    upload.SetPosition(0);
    connection.WriteData(&upload);
    TMemoryStream received;
    while (received.DataString().find("second record") == std::string::npos && connection.Active())
      connection.ReadData(&received);
    got = received.DataString();
  } catch (const Exception& error) {
    ADD_FAILURE() << error.what();
  }
  connection.Close(false);
  serverThread.join();
  EXPECT_EQ(got, "first record|second record");
}

} // namespace
} // namespace vo
