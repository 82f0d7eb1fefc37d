// Receiving into a file: the bytes skip the process's memory (socket to pipe to file), so
// they must still land at the file's position in order, with progress per BatchSize, an
// abort within one socket call, a count limit at the exact byte, and the usual copy where
// a bandwidth limit paces the transfer or the destination cannot take piped bytes.
#include "net/voConnection.h"

#include "platform/voException.h"
#include "platform/voStream.h"
#include "support/voLoopbackPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <unistd.h>
#include <vector>

namespace vo {
namespace {

using test::TLoopbackPeer;
using test::TPeerSocket;

constexpr size_t kSent = 4 * 1024 * 1024;
constexpr int64_t kResumeAt = 600;          // a download resumed inside the file
constexpr int64_t kOneCallAtMost = 1 << 20; // what one receive may bring through the pipe

// Counts which way the bytes came in.
class TWatchedFile : public TFileStream {
public:
  using TFileStream::TFileStream;
  bool AcceptsPipe() override { return CanSplice(); }
  int64_t Write(const void* ABuffer, int64_t ACount) override
  {
    ++CopiedWrites;
    return TFileStream::Write(ABuffer, ACount);
  }
  void WriteFromPipe(int APipe, int64_t ACount) override
  {
    ++PipedWrites;
    TFileStream::WriteFromPipe(APipe, ACount);
  }
  int CopiedWrites = 0;
  int PipedWrites = 0;
};

struct TIntoFileCase {
  const char* Name;
  int32_t BatchSize;
  int64_t ExpectedSize; // -1: until the peer closes
  int64_t AbortAfter;   // abort from OnProgress once this many bytes came; -1: never
  int32_t BitsPerSec;   // 0: no bandwidth limit
};

void PrintTo(const TIntoFileCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

std::string ReadWholeFile(const std::filesystem::path& APath)
{
  std::ifstream in(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReceiveIntoStream : public testing::Test {
protected:
  void SetUp() override
  {
    FPath = std::filesystem::temp_directory_path() / ("vo-receive-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<uintptr_t>(this)) + ".bin");
    std::ofstream(FPath, std::ios::binary) << FOld;
  }
  void TearDown() override { std::filesystem::remove(FPath); }

  // Receives what the peer sends (then closes) into the file from kResumeAt on.
  int64_t Receive(const TIntoFileCase& ACase, TStream& ADestination, std::vector<int64_t>& AProgress)
  {
    TLoopbackPeer peer([&](TPeerSocket& socket) {
      socket.SendAll(FData); // fails harmlessly once the reader has stopped
      socket.Close();
    });
    TvoTcpClientConnection connection;
    connection.SetNetworkStream(std::make_unique<TvoNetworkStream>());
    connection.SetTimeOut(10000);
    connection.SetBatchSize(ACase.BatchSize);
    connection.SetBitsPerSec(ACase.BitsPerSec);
    connection.SetReadUntilClose(true);
    connection.SetKeepOpenOnPeerClose(true);
    connection.Open(peer.Address(), peer.Port());
    connection.OnProgress = [&](TObject*, int64_t ABytesProceed, int64_t) {
      AProgress.push_back(ABytesProceed);
      if (ACase.AbortAfter >= 0 && ABytesProceed >= ACase.AbortAfter)
        connection.Abort();
    };
    connection.InitProgress(0, 0);
    connection.SetExpectedSize(ACase.ExpectedSize);
    ADestination.SetPosition(kResumeAt);
    connection.ReadData(&ADestination);
    connection.Close(false);
    peer.Join();
    return AProgress.empty() ? 0 : AProgress.back();
  }

  std::filesystem::path FPath;
  std::string FOld = std::string(1000, 'x');
  std::string FData = test::PatternData(kSent, 5);
};

class ReceiveIntoFile : public ReceiveIntoStream, public testing::WithParamInterface<TIntoFileCase> {};

TEST_P(ReceiveIntoFile, BytesLandAtThePositionInOrderWithProgressPerBatch)
{
  const TIntoFileCase& c = GetParam();
  std::vector<int64_t> progress;
  TWatchedFile file(FPath.string(), TFileMode::fmOpenReadWrite);
  const int64_t received = Receive(c, file, progress);

  if (c.AbortAfter >= 0) {
    EXPECT_GE(received, c.AbortAfter);
    EXPECT_LT(received, c.AbortAfter + kOneCallAtMost);
  } else {
    EXPECT_EQ(received, c.ExpectedSize < 0 ? static_cast<int64_t>(kSent) : c.ExpectedSize);
  }
  // The file stands after the last byte received, which is all that arrived.
  EXPECT_EQ(file.Position(), kResumeAt + received);
  const std::string want = FOld.substr(0, kResumeAt) + FData.substr(0, static_cast<size_t>(received));
  const std::string got = ReadWholeFile(FPath);
  ASSERT_EQ(got.size(), std::max(want.size(), FOld.size()));
  EXPECT_TRUE(got.compare(0, want.size(), want) == 0);

  int64_t previous = 0;
  for (const int64_t value : progress) {
    EXPECT_GT(value, previous);
    EXPECT_LE(value - previous, c.BatchSize);
    previous = value;
  }
  // The pipe carries the bytes unless a bandwidth limit paces them chunk by chunk.
  if (c.BitsPerSec > 0) {
    EXPECT_EQ(file.PipedWrites, 0);
    EXPECT_GT(file.CopiedWrites, 0);
  } else {
    EXPECT_GT(file.PipedWrites, 0);
    EXPECT_EQ(file.CopiedWrites, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Receive, ReceiveIntoFile,
                         testing::Values(TIntoFileCase{"DefaultBatch", 8192, -1, -1, 0},
                                         TIntoFileCase{"LargeBatch", 100000, -1, -1, 0},
                                         TIntoFileCase{"CountLimit", 8192, 1234567, -1, 0},
                                         TIntoFileCase{"AbortFromProgress", 8192, -1, 1000000, 0},
                                         TIntoFileCase{"BandwidthLimit", 65536, 300000, -1, 64 * 1024 * 1024}),
                         [](const testing::TestParamInfo<TIntoFileCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// A stream that says it takes piped bytes but keeps the stock way of reading them.
class TPipeAcceptingMemory : public TMemoryStream {
public:
  bool AcceptsPipe() override { return true; }
};

TEST_F(ReceiveIntoStream, AStreamWithoutItsOwnPipeWriteGetsEveryByteThroughABuffer)
{
  std::vector<int64_t> progress;
  TPipeAcceptingMemory memory;
  memory.WriteBuffer(FOld.data(), static_cast<int64_t>(FOld.size()));
  Receive(TIntoFileCase{"Memory", 8192, -1, -1, 0}, memory, progress);
  EXPECT_TRUE(memory.DataString() == FOld.substr(0, kResumeAt) + FData);
}

// A file stream made to see the bytes through Write, as a checksum would.
class TWriteSummingFile : public TFileStream {
public:
  using TFileStream::TFileStream;
  int64_t Write(const void* ABuffer, int64_t ACount) override
  {
    Seen += ACount;
    return TFileStream::Write(ABuffer, ACount);
  }
  int64_t Seen = 0;
};

TEST_F(ReceiveIntoStream, AFileStreamThatOverridesWriteStillSeesEveryByte)
{
  std::vector<int64_t> progress;
  TWriteSummingFile file(FPath.string(), TFileMode::fmOpenReadWrite);
  Receive(TIntoFileCase{"Summing", 8192, -1, -1, 0}, file, progress);
  EXPECT_EQ(file.Seen, static_cast<int64_t>(kSent));
  EXPECT_TRUE(ReadWholeFile(FPath) == FOld.substr(0, kResumeAt) + FData);
}

TEST_F(ReceiveIntoStream, AFileThatCannotBeWrittenFailsWithTheSystemsReason)
{
  std::vector<int64_t> progress;
  TFileStream readOnly(FPath.string(), TFileMode::fmOpenRead);
  try {
    Receive(TIntoFileCase{"ReadOnly", 8192, -1, -1, 0}, readOnly, progress);
    FAIL() << "the write should have failed";
  } catch (const EWriteError& error) {
    EXPECT_STREQ(error.what(), "Stream write error: Bad file descriptor");
  }
  EXPECT_EQ(ReadWholeFile(FPath), FOld);
}

} // namespace
} // namespace vo
