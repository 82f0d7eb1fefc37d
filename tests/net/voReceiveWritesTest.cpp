// What a receive hands to its destination and to the progress handler: the bytes of one
// socket call in one write, progress in steps of BatchSize, and a count limit that cuts
// both at the exact byte.
#include "net/voConnection.h"

#include "net/voNetTestUtils.h"
#include "support/voLoopbackPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace vo {
namespace {

using test::TLoopbackPeer;
using test::TPeerSocket;

// Remembers every write it gets (and keeps the bytes).
class TCountingStream : public TMemoryStream {
public:
  int64_t Write(const void* ABuffer, int64_t ACount) override
  {
    Writes.push_back(ACount);
    return TMemoryStream::Write(ABuffer, ACount);
  }
  std::vector<int64_t> Writes;
};

// Remembers what each receive asked for and what it brought.
class TRecordingStream : public TvoNetworkStream {
public:
  int32_t ReceiveBuffer(void* ABuffer, int32_t ASize) override
  {
    const int32_t result = TvoNetworkStream::ReceiveBuffer(ABuffer, ASize);
    Asked.push_back(ASize);
    if (result > 0)
      Brought.push_back(result);
    return result;
  }
  std::vector<int32_t> Asked;
  std::vector<int64_t> Brought;
};

struct TReceiveCase {
  int32_t BatchSize;
  int64_t ExpectedSize; // -1: read until the peer closes
  size_t Sent;
};

void PrintTo(const TReceiveCase& ACase, std::ostream* AOut)
{
  *AOut << "BatchSize " << ACase.BatchSize << ", ExpectedSize " << ACase.ExpectedSize;
}

class ReceiveWrites : public testing::TestWithParam<TReceiveCase> {};

TEST_P(ReceiveWrites, DestinationGetsEachSocketCallWholeAndProgressComesPerBatch)
{
  const TReceiveCase& c = GetParam();
  const std::string data = test::PatternData(c.Sent);
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    socket.SendAll(data); // fails harmlessly once a count limit has closed the reader
    socket.Close();
  });
  TvoTcpClientConnection connection;
  auto stream = std::make_unique<TRecordingStream>();
  TRecordingStream& recording = *stream;
  connection.SetNetworkStream(std::move(stream));
  connection.SetTimeOut(10000);
  connection.SetBatchSize(c.BatchSize);
  connection.SetReadUntilClose(true);
  connection.SetKeepOpenOnPeerClose(true);
  connection.Open(peer.Address(), peer.Port());
  std::vector<int64_t> progress;
  connection.OnProgress = [&](TObject*, int64_t ABytesProceed, int64_t) { progress.push_back(ABytesProceed); };
  connection.InitProgress(0, 0);
  connection.SetExpectedSize(c.ExpectedSize);
  TCountingStream destination;
  connection.ReadData(&destination);
  connection.Close(false);
  peer.Join();

  const size_t wanted = c.ExpectedSize < 0 ? c.Sent : static_cast<size_t>(c.ExpectedSize);
  ASSERT_EQ(destination.DataString(), data.substr(0, wanted));
  // One write per socket call that brought bytes, of exactly what it brought.
  EXPECT_EQ(destination.Writes, recording.Brought);
  for (const int32_t asked : recording.Asked) {
    if (c.ExpectedSize < 0)
      EXPECT_EQ(asked, std::max(c.BatchSize, TvoNetworkStream::kReceiveCallSize / c.BatchSize * c.BatchSize));
    else
      EXPECT_LE(asked, c.BatchSize); // a count limit still cuts each call to one batch
  }
  // Progress: ceil(brought / BatchSize) events per call, none above BatchSize, ending at
  // the total.
  size_t events = 0;
  for (const int64_t brought : recording.Brought)
    events += static_cast<size_t>((brought + c.BatchSize - 1) / c.BatchSize);
  ASSERT_EQ(progress.size(), events);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), static_cast<int64_t>(wanted));
  int64_t previous = 0;
  for (const int64_t value : progress) {
    EXPECT_GT(value, previous);
    EXPECT_LE(value - previous, c.BatchSize);
    previous = value;
  }
}

INSTANTIATE_TEST_SUITE_P(Receive, ReceiveWrites,
                         testing::Values(TReceiveCase{8192, -1, 300000}, TReceiveCase{8192, 100000, 300000},
                                         TReceiveCase{65536, -1, 300000}, TReceiveCase{100000, -1, 300000},
                                         TReceiveCase{1000, -1, 300000}, TReceiveCase{1000, 4500, 300000}));

} // namespace
} // namespace vo
