// A data connection that raised its socket's low-water mark while the peer sent fast
// must still take every byte at once when the peer slows down: a trickle after a fast
// start, or a short tail the peer follows with nothing (neither a close nor more data)
// until the reader has it. Either would otherwise wait for a mark that never fills and
// end in a time-out.
#include "net/voConnection.h"

#include "net/voNetTestUtils.h"
#include "platform/voStream.h"
#include "support/voLoopbackPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <sys/socket.h>
#include <thread>

namespace vo {
namespace {

using test::TLoopbackPeer;
using test::TPeerSocket;

constexpr size_t kFastRound = 4 * 1024 * 1024;
constexpr size_t kFastPart = 4 * kFastRound;

struct TSlowEndCase {
  const char* Name;
  int Pieces; // after the fast part, pieces of PieceSize bytes
  size_t PieceSize;
  int GapMs;          // between two pieces
  bool Limited;       // ExpectedSize is the total, and the peer never closes first
  bool HoldUntilSeen; // the peer stays silent until the reader has every byte, then closes
  uint32_t TimerMs;   // a timer of the reader's message loop (0: none), waking every wait
};

void PrintTo(const TSlowEndCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

int SocketLowWater(int AHandle)
{
  int value = 0;
  socklen_t size = sizeof value;
  ::getsockopt(AHandle, SOL_SOCKET, SO_RCVLOWAT, &value, &size);
  return value;
}

class ReceiveLowWater : public testing::TestWithParam<TSlowEndCase> {};

TEST_P(ReceiveLowWater, SlowEndArrivesWithoutTimeOut)
{
  const TSlowEndCase& c = GetParam();
  const size_t total = kFastPart + static_cast<size_t>(c.Pieces) * c.PieceSize;
  const std::string data = test::PatternData(total);
  std::atomic<int64_t> received{0};
  std::atomic<bool> seen{false};
  // Bounded waits for the reader (its own time-out, at most 3 s, ends a reader that waits
  // for a mark).
  auto waitFor = [](auto ACondition) {
    for (int i = 0; !ACondition() && i < 5000; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    // The fast part in rounds, each once the last is read: a fast drain raises the mark,
    // and the next round is read under it. The slow end cannot join the last drain.
    for (size_t sent = 0; sent < kFastPart; sent += kFastRound) {
      if (!socket.SendAll(data.substr(sent, kFastRound)))
        return;
      waitFor([&] { return received >= static_cast<int64_t>(sent + kFastRound); });
    }
    for (int i = 0; i < c.Pieces; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.GapMs));
      if (!socket.SendAll(data.substr(kFastPart + i * c.PieceSize, c.PieceSize)))
        return;
    }
    if (c.Limited) {
      socket.ReceiveUntilClose(); // the reader closes once it has its count
      return;
    }
    if (c.HoldUntilSeen)
      waitFor([&] { return seen.load(); });
    socket.Close();
  });
  TvoTcpClientConnection connection;
  connection.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  // Shorter than the trickle, which gives one piece per gap and no more.
  connection.SetTimeOut(c.HoldUntilSeen || c.Limited ? 3000 : 1000);
  connection.SetReadUntilClose(true);
  connection.SetKeepOpenOnPeerClose(true);
  connection.Open(peer.Address(), peer.Port());
  int highestMark = 0;
  connection.OnProgress = [&](TObject*, int64_t ABytesProceed, int64_t) {
    highestMark = std::max(highestMark, SocketLowWater(connection.Socket().Handle()));
    received = ABytesProceed;
    if (ABytesProceed == static_cast<int64_t>(total))
      seen = true;
  };
  connection.InitProgress(0, 0);
  connection.SetExpectedSize(c.Limited ? static_cast<int64_t>(total) : -1);
  std::optional<test::net::TScopedTimer> timer;
  if (c.TimerMs > 0)
    timer.emplace(c.TimerMs, [] {});
  TMemoryStream destination;
  connection.ReadData(&destination);
  connection.Close(false);
  peer.Join();

  EXPECT_GT(highestMark, 1) << "the fast part never raised the mark";
  EXPECT_TRUE(seen);
  ASSERT_EQ(destination.Size(), static_cast<int64_t>(total));
  EXPECT_TRUE(destination.DataString() == data);
}

INSTANTIATE_TEST_SUITE_P(Receive, ReceiveLowWater,
                         testing::Values(TSlowEndCase{"TrickleLongerThanTimeOut", 25, 100, 60, false, false, 0},
                                         TSlowEndCase{"TrickleWhileMessagesArrive", 25, 100, 60, false, false, 5},
                                         TSlowEndCase{"ShortTailThenSilence", 1, 1000, 50, false, true, 0},
                                         TSlowEndCase{"CountReachedBelowMark", 1, 1000, 0, true, false, 0},
                                         TSlowEndCase{"BurstsBelowMarkLongerThanTimeOut", 4, 48 * 1024, 400, false,
                                                      false, 0}),
                         [](const testing::TestParamInfo<TSlowEndCase>& AInfo) { return AInfo.param.Name; });

} // namespace
} // namespace vo
