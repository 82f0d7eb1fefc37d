// Downloads over TLS from `openssl s_server` report progress batch by batch and honour an
// abort asked for from OnProgress within one socket call, as a plain download does.

#include "tls/voTlsStream.h"

#include "net/voConnection.h"
#include "support/voCountingStream.h"
#include "support/voLoopbackSocket.h"
#include "support/voOpenSslServer.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

namespace vo {
namespace {

using test::TCountingStream;
using test::TestCertificates;
using test::TLoopbackListener;
using test::TLoopbackSocket;
using test::TOpenSslServer;

constexpr int64_t kDownload = 10 * 1024 * 1024;
constexpr int64_t kPiece = 1024 * 1024;
constexpr int64_t kMaximumRecord = 16384;

/// What a download saw: the OnProgress calls, the bytes when the abort was asked for (-1:
/// never) and the bytes that arrived in all.
struct TDownload {
  int ProgressCalls = 0;
  int64_t AbortedAt = -1;
  int64_t Received = 0;
};

/// Reads from AConnection until kDownload bytes arrived, the connection closed or an
/// abort asked for once AAbortAt bytes had been reported (bounded by the time-out).
TDownload Download(TvoTcpClientConnection& AConnection, int32_t ABatchSize, int64_t AAbortAt)
{
  TDownload result;
  AConnection.SetBatchSize(ABatchSize);
  AConnection.InitProgress(0, -1);
  AConnection.OnProgress = [&](TObject*, int64_t AProceed, int64_t) {
    ++result.ProgressCalls;
    if (AAbortAt >= 0 && result.AbortedAt < 0 && AProceed >= AAbortAt) {
      result.AbortedAt = AProceed;
      AConnection.Abort();
    }
  };
  TCountingStream sink;
  while (sink.Size() < kDownload && AConnection.Active() && !AConnection.Aborted())
    AConnection.ReadData(&sink);
  result.Received = sink.Size();
  AConnection.OnProgress = nullptr;
  return result;
}

/// The same download over a plain connection from a loopback peer, for comparison.
TDownload PlainDownload(int32_t ABatchSize)
{
  TLoopbackListener listener;
  std::thread sender([&] {
    TLoopbackSocket socket = listener.Accept(10000);
    const std::string piece(static_cast<size_t>(kPiece), 'x');
    for (int64_t sent = 0; socket.IsOpen() && sent < kDownload; sent += kPiece)
      socket.SendAll(piece);
    socket.ReceiveSome(10000); // until the client closes
  });
  TDownload result;
  TvoTcpClientConnection connection;
  try {
    connection.SetNetworkStream(std::make_unique<TvoNetworkStream>());
    connection.SetTimeOut(10000);
    connection.Open("127.0.0.1", listener.Port());
    result = Download(connection, ABatchSize, -1);
  } catch (const Exception& error) {
    ADD_FAILURE() << "plain download: " << error.what();
  }
  connection.Close(false);
  sender.join();
  return result;
}

struct TCase {
  const char* Name;
  const char* Option;
  TvoTlsFlags Flags;
  int32_t BatchSize;
};

void PrintTo(const TCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name << " batch " << ACase.BatchSize;
}

class TlsDownloadFromOpenSsl : public testing::TestWithParam<TCase> {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }
  void SetUp() override
  {
    VO_REQUIRE_PEER(TOpenSslServer::Available(), "the openssl program is not installed");
    Server = std::make_unique<TOpenSslServer>();
    std::string error;
    ASSERT_TRUE(Server->Start({"-cert", TestCertificates().ServerChain, "-key", TestCertificates().ServerKey,
                               GetParam().Option, "-naccept", "1"},
                              error))
      << error;
    auto stream = std::make_unique<TvoTlsNetworkStream>();
    stream->SetTargetName("localhost");
    stream->SetTLSFlags(GetParam().Flags);
    Connection.SetNetworkStream(std::move(stream));
    Connection.SetTimeOut(10000);
    Connection.Open("127.0.0.1", Server->Port());
    // Fed only once s_server is through the handshake: input that is there before makes it
    // finish the handshake inside its write and then wait to read what the client never sends.
    ASSERT_TRUE(Server->WaitForOutput("CIPHER is")) << Server->Output();
    // s_server sends what arrives on its input; a byte other than its command letters.
    Feeder = std::thread([server = Server.get()] {
      const std::string piece(static_cast<size_t>(kPiece), 'x');
      for (int64_t fed = 0; fed < kDownload; fed += kPiece)
        server->Send(piece);
    });
  }
  void TearDown() override
  {
    Connection.Close(false);
    if (Server)
      Server->Stop(); // a feeder still writing then returns
    if (Feeder.joinable())
      Feeder.join();
    Server.reset();
  }

  std::unique_ptr<TOpenSslServer> Server;
  TvoTcpClientConnection Connection;
  std::thread Feeder;
};

TEST_P(TlsDownloadFromOpenSsl, ProgressComesBatchByBatchAsOverPlain)
{
  ASSERT_TRUE(Connection.Active());
  const TDownload tls = Download(Connection, GetParam().BatchSize, -1);
  EXPECT_EQ(tls.Received, kDownload);
  const TDownload plain = PlainDownload(GetParam().BatchSize);
  ASSERT_EQ(plain.Received, kDownload);
  // Every batch is reported; where a receive ends inside a batch that batch is reported in
  // two parts, over plain as over TLS.
  const int batches = static_cast<int>(kDownload / GetParam().BatchSize);
  EXPECT_GE(tls.ProgressCalls, batches) << "plain: " << plain.ProgressCalls;
  EXPECT_GE(plain.ProgressCalls, batches);
  RecordProperty("progress_calls_tls", tls.ProgressCalls);
  RecordProperty("progress_calls_plain", plain.ProgressCalls);
}

TEST_P(TlsDownloadFromOpenSsl, AbortFromOnProgressStopsWithinOneSocketCall)
{
  ASSERT_TRUE(Connection.Active());
  const int64_t abortAt = 2 * kPiece + 12345;
  const TDownload tls = Download(Connection, GetParam().BatchSize, abortAt);
  ASSERT_GE(tls.AbortedAt, abortAt);
  EXPECT_TRUE(Connection.Aborted());
  // What one receive brought (a socket call of at most its size plus a record the engine
  // held from the call before) may still arrive; nothing of a later call.
  const int64_t oneCall = std::max<int64_t>(TvoNetworkStream::kReceiveCallSize, GetParam().BatchSize) + 1024;
  EXPECT_LE(tls.AbortedAt, abortAt + GetParam().BatchSize);
  EXPECT_LE(tls.Received - tls.AbortedAt, oneCall + kMaximumRecord) << "aborted at " << tls.AbortedAt;
  EXPECT_LT(tls.Received, kDownload);
}

INSTANTIATE_TEST_SUITE_P(Protocols, TlsDownloadFromOpenSsl,
                         testing::Values(TCase{"TLSv1.2", "-tls1_2", {tfUseTLS12}, 8192},
                                         TCase{"TLSv1.3", "-tls1_3", {tfUseTLS13}, 8192},
                                         TCase{"TLSv1.2", "-tls1_2", {tfUseTLS12}, 65536},
                                         TCase{"TLSv1.3", "-tls1_3", {tfUseTLS13}, 65536}));

} // namespace
} // namespace vo
