// The start-up of test daemons on leased port blocks: leases never meet, and a daemon that
// loses its port at start-up is started again on another block instead of failing.

#include "support/voPortLease.h"
#include "support/voRequireTool.h"
#include "support/voTestProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vo::test {
namespace {

using ::testing::HasSubstr;

// Fits in one block of the lease grid, which is 32 ports wide.
constexpr int kPortCount = 17;
constexpr int kStartTimeOutMs = 10000;
constexpr const char* kPython = "/usr/bin/python3";

int EphemeralStart()
{
  // If the file cannot be opened, first keeps the kernel's usual default of 32768.
  std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 32768;
  file >> first;
  return first;
}

// Something else listening on APort of 127.0.0.1, as another program on the machine would.
class TSquatter {
public:
  explicit TSquatter(uint16_t APort) : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
  {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(APort);
    // As a server binds: a connection of an earlier run in TIME_WAIT does not stop it.
    const int on = 1;
    ::setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Kept as a flag because a constructor cannot return failure; the tests check it, since a
    // squatter that failed to listen would prove nothing.
    FListening = ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(FFd, 1) == 0;
  }
  ~TSquatter() { ::close(FFd); }
  TSquatter(const TSquatter&) = delete;
  TSquatter& operator=(const TSquatter&) = delete;
  bool Listening() const noexcept { return FListening; }

private:
  int FFd;
  bool FListening = false;
};

// A small real daemon that exits when its port is taken.
std::vector<std::string> HttpServerOn(uint16_t APort)
{
  // Binds just the first port of the block, the one a TSquatter takes.
  return {kPython, "-m", "http.server", "--bind", "127.0.0.1", std::to_string(APort)};
}

TEST(PortLease, LeasesHeldAtOnceNeverShareAPortAndStayBelowTheEphemeralRange)
{
  // The leases stay held until the test ends, so each new one is tried against all before it.
  std::vector<std::unique_ptr<TPortLease>> leases;
  for (int i = 0; i < 40; ++i) {
    auto lease = std::make_unique<TPortLease>();
    std::string error;
    ASSERT_TRUE(lease->Acquire(kPortCount, error)) << error;
    EXPECT_EQ(lease->Host(), "127.0.0.1");
    // The block must end below the ephemeral range, or start above 60999 where the larger free
    // side lies there. A lease at 10000 covers 10000 to 10016, so 10017 is compared with the start
    // of the range.
    EXPECT_TRUE(lease->Port() + kPortCount <= EphemeralStart() || lease->Port() > 60999) << lease->Port();
    // Two ranges are apart when one ends before the other starts: 10000 and 10032 pass, as 10017
    // <= 10032.
    for (const auto& other : leases)
      EXPECT_TRUE(lease->Port() + kPortCount <= other->Port() || other->Port() + kPortCount <= lease->Port())
        << lease->Port() << " meets " << other->Port();
    leases.push_back(std::move(lease));
  }
  leases.front()->Release();
  EXPECT_EQ(leases.front()->Port(), 0);
}

// Both leases ask for the same ports while the first is still held, so they can only differ by
// address.
TEST(PortLease, FixedPortsGoOnAnAddressOfTheirOwn)
{
  TPortLease first;
  TPortLease second;
  std::string error;
  ASSERT_TRUE(first.AcquireOnOwnAddress(21, kPortCount, error)) << error;
  ASSERT_TRUE(second.AcquireOnOwnAddress(21, kPortCount, error)) << error;
  EXPECT_EQ(first.Port(), 21);
  EXPECT_NE(first.Host(), "127.0.0.1");
  EXPECT_NE(first.Host(), second.Host());
}

class DaemonStart : public ::testing::Test {
protected:
  // Checks the very path HttpServerOn runs, not whatever python3 the search path would find.
  void SetUp() override { VO_REQUIRE_PEER(::access(kPython, X_OK) == 0, "python3 is not installed"); }
};

// Forces the race a lease cannot rule out: its lock binds only other test runs, while any program
// may still take the port.
TEST_F(DaemonStart, ADaemonThatLosesItsPortIsStartedAgainOnAnotherBlock)
{
  TDaemonProcess daemon;
  // One entry per call of the preparation, which runs again for each attempt with a new lease.
  std::vector<uint16_t> tried;
  std::unique_ptr<TSquatter> squatter;
  std::string error;
  const bool started = daemon.StartOnLeasedPorts(
    {kPortCount, 0, {}},
    [&](const TPortLease& ALease, TDaemonLaunch& ALaunch, std::string&) {
      tried.push_back(ALease.Port());
      // The first time someone takes the port between the lease and the daemon's bind.
      if (tried.size() == 1)
        squatter = std::make_unique<TSquatter>(ALease.Port());
      ALaunch.Arguments = HttpServerOn(ALease.Port());
      return true;
    },
    kStartTimeOutMs, error);
  ASSERT_TRUE(started) << error;
  // Without a squatter that really listened, the first start would have failed for some other
  // reason.
  ASSERT_TRUE(squatter && squatter->Listening());
  // Two calls mean one lost port and one success, with no further attempts after that.
  ASSERT_EQ(tried.size(), 2u);
  // The squatter still listens on the first port, so that block cannot pass the free-port check
  // again.
  EXPECT_NE(tried[0], tried[1]);
  EXPECT_EQ(daemon.Lease().Port(), tried[1]);
  EXPECT_TRUE(daemon.Running());
  EXPECT_TRUE(LoopbackAccepts(tried[1]));
  daemon.Stop();
  EXPECT_FALSE(daemon.Running());
  // Stop also gives the lease back, which resets its port to 0.
  EXPECT_EQ(daemon.Lease().Port(), 0);
}

TEST_F(DaemonStart, AttemptsAreBoundedAndTheLastErrorIsReported)
{
  TDaemonProcess daemon;
  // Keeps each squatter alive across attempts, so every block stays taken and no attempt can
  // succeed.
  std::vector<std::unique_ptr<TSquatter>> squatters;
  std::string error;
  const bool started = daemon.StartOnLeasedPorts(
    {kPortCount, 0, {}},
    [&](const TPortLease& ALease, TDaemonLaunch& ALaunch, std::string&) {
      squatters.push_back(std::make_unique<TSquatter>(ALease.Port()));
      ALaunch.Arguments = HttpServerOn(ALease.Port());
      return true;
    },
    kStartTimeOutMs, error);
  EXPECT_FALSE(started);
  // One squatter is made per attempt, so their number shows that the start gave up exactly at the
  // limit.
  ASSERT_EQ(squatters.size(), static_cast<size_t>(TDaemonProcess::kStartAttempts));
  for (const auto& squatter : squatters)
    EXPECT_TRUE(squatter->Listening());
  EXPECT_THAT(error, HasSubstr("exited at start-up"));
  // The message must carry the number of the final attempt, not of the first.
  EXPECT_THAT(error, HasSubstr("attempt " + std::to_string(TDaemonProcess::kStartAttempts)));
  EXPECT_FALSE(daemon.Running());
}

// A preparation that returns false fails for a reason another block would not cure, so it ends the
// start at once.
TEST_F(DaemonStart, APreparationThatFailsIsNotRetried)
{
  TDaemonProcess daemon;
  int calls = 0;
  std::string error;
  EXPECT_FALSE(daemon.StartOnLeasedPorts(
    {},
    [&](const TPortLease&, TDaemonLaunch&, std::string& AError) {
      ++calls;
      AError = "no configuration";
      return false;
    },
    kStartTimeOutMs, error));
  EXPECT_EQ(calls, 1);
  // The preparation's own message must reach the caller unchanged, with no attempt number added.
  EXPECT_EQ(error, "no configuration");
}

} // namespace
} // namespace vo::test
