// Sending a file into a socket that keeps filling up: what a send did not take waits in
// the stream's buffer instead of being read again, so every byte must still go once and
// in order, and whenever the send stops (done, aborted, a count reached) the file must
// stand right after the last byte the socket took, as resuming an upload relies on.
#include "net/voConnection.h"

#include "platform/voStream.h"
#include "support/voLoopbackPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>
#include <unistd.h>

namespace vo {
namespace {

using test::TLoopbackPeer;
using test::TPeerSocket;

constexpr size_t kFileSize = 8 * 1024 * 1024;

struct TSendCase {
  const char* Name;
  int32_t BatchSize;
  int64_t AbortAfter;   // abort from OnProgress once this many bytes went; -1: never
  int64_t ExpectedSize; // -1: the whole file
};

void PrintTo(const TSendCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class SendFromFile : public testing::TestWithParam<TSendCase> {
protected:
  void SetUp() override
  {
    FPath = std::filesystem::temp_directory_path() / ("vo-send-" + std::to_string(::getpid()) + ".bin");
    TFileStream file(FPath.string(), TFileMode::fmCreate);
    FData = test::PatternData(kFileSize, 7);
    file.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
  }
  void TearDown() override { std::filesystem::remove(FPath); }

  std::filesystem::path FPath;
  std::string FData;
};

TEST_P(SendFromFile, EveryByteGoesOnceAndTheFileStandsAfterTheLastOneSent)
{
  const TSendCase& c = GetParam();
  std::string received;
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    // A slow reader: the client's sends meet a full socket again and again.
    for (;;) {
      const std::string piece = socket.ReceiveExactly(64 * 1024);
      received += piece;
      if (piece.size() < 64 * 1024)
        return;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  TvoTcpClientConnection connection;
  connection.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  connection.SetTimeOut(10000);
  connection.SetBatchSize(c.BatchSize);
  connection.Open(peer.Address(), peer.Port());
  connection.OnProgress = [&](TObject*, int64_t ABytesProceed, int64_t) {
    if (c.AbortAfter >= 0 && ABytesProceed >= c.AbortAfter)
      connection.Abort();
  };
  connection.InitProgress(0, 0);
  connection.SetExpectedSize(c.ExpectedSize);
  TFileStream source(FPath.string(), TFileMode::fmOpenRead);
  source.SetPosition(1000); // an upload resumed behind the first bytes
  connection.WriteData(&source);
  const int64_t position = source.Position();
  connection.Close(false);
  peer.Join();

  ASSERT_EQ(static_cast<int64_t>(received.size()), position - 1000);
  EXPECT_TRUE(received == FData.substr(1000, received.size()));
  if (c.AbortAfter < 0) {
    const int64_t wanted = c.ExpectedSize < 0 ? static_cast<int64_t>(kFileSize) - 1000 : c.ExpectedSize;
    EXPECT_EQ(static_cast<int64_t>(received.size()), wanted);
  } else {
    EXPECT_GE(static_cast<int64_t>(received.size()), c.AbortAfter);
    EXPECT_LT(static_cast<int64_t>(received.size()), static_cast<int64_t>(kFileSize) - 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Send, SendFromFile,
                         testing::Values(TSendCase{"WholeFile", 8192, -1, -1},
                                         TSendCase{"LargeBatches", 100000, -1, -1},
                                         TSendCase{"AbortMidway", 8192, 3 * 1024 * 1024, -1},
                                         TSendCase{"CountLimit", 8192, -1, 5 * 1024 * 1024 + 123}),
                         [](const testing::TestParamInfo<TSendCase>& AInfo) { return AInfo.param.Name; });

} // namespace
} // namespace vo
