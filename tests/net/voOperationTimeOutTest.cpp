// OperationTimeOut: a limit on one operation as a whole, which a peer that keeps it
// just busy enough (a byte now and then, a window that never opens, a connect that never
// completes) cannot stretch, while TimeOut, which counts only inactivity, is far away.
#include "net/voConnection.h"

#include "net/voNetTestUtils.h"
#include "support/voLoopbackPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

namespace vo {
namespace {

using test::TLoopbackPeer;
using test::TPeerSocket;

constexpr int32_t kInactivityTimeOut = 10000;
constexpr int kDripBytes = 25; // one each 100 ms: 2.5 s in all

enum class TStall { stDripRead, stFullWindow, stPendingConnect };

struct TDeadlineCase {
  const char* Name;
  TStall Stall;
  int32_t OperationTimeOut;
  int32_t ExpectedCode; // 0: the operation ends normally
};

void PrintTo(const TDeadlineCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

// Waits (bounded) until the test says it is done with the peer.
void HoldUntil(const std::atomic<bool>& ADone)
{
  for (int i = 0; i < 800 && !ADone; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class OperationTimeOut : public testing::TestWithParam<TDeadlineCase> {
protected:
  // Runs the stalled operation; what was received goes to AReceived.
  void RunOperation(TvoTcpClientConnection& AConnection, TMemoryStream& AReceived, int32_t APort)
  {
    switch (GetParam().Stall) {
    case TStall::stDripRead:
      AConnection.Open("127.0.0.1", APort);
      AConnection.SetReadUntilClose(true);
      AConnection.SetKeepOpenOnPeerClose(true);
      AConnection.ReadData(&AReceived);
      break;
    case TStall::stFullWindow: {
      AConnection.Open("127.0.0.1", APort);
      TMemoryStream source;
      source.SetSize(256 << 20); // far more than the socket buffers hold
      AConnection.WriteData(&source);
      break;
    }
    case TStall::stPendingConnect:
      AConnection.Open("127.0.0.1", APort);
      break;
    }
  }
};

TEST_P(OperationTimeOut, EndsAStalledOperationWithItsOwnError)
{
  const TDeadlineCase& c = GetParam();
  std::atomic<bool> done{false};
  std::unique_ptr<TLoopbackPeer> peer;
  std::unique_ptr<test::THangingListener> hanging;
  int32_t port = 0;
  if (c.Stall == TStall::stPendingConnect) {
    hanging = std::make_unique<test::THangingListener>();
    if (!hanging->Hangs())
      GTEST_SKIP() << "this system completes connects to a full accept queue";
    port = hanging->Port();
  } else {
    peer = std::make_unique<TLoopbackPeer>([&, stall = c.Stall](TPeerSocket& socket) {
      if (stall == TStall::stDripRead)
        for (int i = 0; i < kDripBytes && !done && socket.SendAll("x"); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      else
        HoldUntil(done); // reads nothing
      socket.Close();
    });
    port = peer->Port();
  }
  TvoTcpClientConnection connection;
  connection.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  connection.SetTimeOut(kInactivityTimeOut);
  connection.SetOperationTimeOut(c.OperationTimeOut);
  TMemoryStream received;
  int32_t code = 0;
  std::string message;
  try {
    RunOperation(connection, received, port);
  } catch (const EvoSocketError& error) {
    code = error.ErrorCode();
    message = error.Message();
  }
  done = true;
  connection.Close(false);
  if (peer)
    peer->Join();

  EXPECT_EQ(code, c.ExpectedCode) << message;
  if (c.ExpectedCode != 0) {
    EXPECT_EQ(message,
              "The operation did not finish within OperationTimeOut (" + std::to_string(c.OperationTimeOut) + " ms)");
  }
  if (c.Stall == TStall::stDripRead) {
    // The bytes that came before the limit stay; the limit came before the last byte.
    const int64_t expected = c.ExpectedCode == 0 ? kDripBytes : received.Size();
    EXPECT_EQ(received.DataString(), std::string(static_cast<size_t>(expected), 'x'));
    if (c.ExpectedCode != 0) {
      EXPECT_GT(received.Size(), 0);
      EXPECT_LT(received.Size(), kDripBytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
  Stalls, OperationTimeOut,
  testing::Values(TDeadlineCase{"DripFedReceive", TStall::stDripRead, 1000, 10060},
                  TDeadlineCase{"DripFedReceiveWithoutLimit", TStall::stDripRead, 0, 0},
                  TDeadlineCase{"SendIntoAWindowThatStaysShut", TStall::stFullWindow, 1000, 10060},
                  TDeadlineCase{"ConnectThatNeverCompletes", TStall::stPendingConnect, 1000, 10060}),
  [](const testing::TestParamInfo<TDeadlineCase>& AInfo) { return std::string(AInfo.param.Name); });

// One limit for one operation: the waits of an operation made of several calls count
// together, and the next operation starts afresh.
TEST(OperationTimeOutScope, CountsTheWholeOperationAndStartsAgainWithTheNext)
{
  std::atomic<bool> done{false};
  TLoopbackPeer peer([&](TPeerSocket& socket) {
    for (int i = 0; i < kDripBytes && !done && socket.SendAll("x"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    socket.Close();
  });
  TvoTcpClientConnection connection;
  connection.SetNetworkStream(std::make_unique<TvoNetworkStream>());
  connection.SetTimeOut(kInactivityTimeOut);
  connection.SetOperationTimeOut(1000);
  connection.Open(peer.Address(), peer.Port());
  TMemoryStream received;
  int32_t code = 0;
  {
    TvoConnection::TOperationDeadline operation(connection);
    try {
      // Each read returns after the first byte; only the operation's clock sees them all.
      for (int i = 0; i < kDripBytes; ++i)
        connection.ReadData(&received);
    } catch (const EvoSocketError& error) {
      code = error.ErrorCode();
    }
  }
  EXPECT_EQ(code, 10060);
  EXPECT_LT(received.Size(), kDripBytes);
  // A new operation has its own second.
  const int64_t before = received.Size();
  connection.ReadData(&received);
  EXPECT_GT(received.Size(), before);
  done = true;
  connection.Close(false);
  peer.Join();
}

} // namespace
} // namespace vo
