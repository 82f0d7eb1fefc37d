#include "support/voPortLease.h"

#include "support/voTestProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace vo::test {

namespace {

// Blocks sit on a fixed grid, so that two leases either are the same block or do not meet.
constexpr int kBlockSize = 32;
constexpr int kLowestPort = 10000;
constexpr int kAttempts = 200;

// The ports the kernel hands out for outgoing connections and port-0 binds.
void EphemeralRange(int& AFirst, int& ALast)
{
  AFirst = 32768;
  ALast = 60999;
  std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  int last = 0;
  if (file >> first >> last && first > 0 && last >= first) {
    AFirst = first;
    ALast = last;
  }
}

// The first ports of the blocks outside the ephemeral range (the larger side of it).
std::vector<uint16_t> CandidateBlocks()
{
  int first = 0;
  int last = 0;
  EphemeralRange(first, last);
  int from = kLowestPort;
  int to = first - 1;
  if (65535 - last > to - from) {
    from = last + 1;
    to = 65535;
  }
  std::vector<uint16_t> blocks;
  for (int port = from; port + kBlockSize - 1 <= to; port += kBlockSize)
    blocks.push_back(static_cast<uint16_t>(port));
  return blocks;
}

// The shared folder of the lock files: every user's runs must meet in it.
std::string LockFolder()
{
  const std::string folder = (std::filesystem::temp_directory_path() / "voftp-port-leases").string();
  if (::mkdir(folder.c_str(), 01777) == 0)
    ::chmod(folder.c_str(), 01777);
  return folder;
}

// An exclusive lock on the lease named AName; -1 when another run holds it. When the lock
// folder cannot be used at all, -2: the free-port check alone must do.
int LockLease(const std::string& AName)
{
  const std::string path = LockFolder() + "/" + AName + ".lock";
  const mode_t saved = ::umask(0);
  const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ::umask(saved);
  if (handle < 0)
    return -2;
  if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
    ::close(handle);
    return -1;
  }
  return handle;
}

std::mt19937& Random()
{
  static std::mt19937 random{std::random_device{}()};
  return random;
}

} // namespace

bool TPortLease::TryLease(const std::string& AHost, uint16_t AFirstPort, int ACount)
{
  const int lock = LockLease(AHost + "-" + std::to_string(AFirstPort));
  if (lock == -1)
    return false;
  for (int port = AFirstPort; port < AFirstPort + ACount; ++port)
    if (!LoopbackPortFree(static_cast<uint16_t>(port), AHost)) {
      if (lock >= 0)
        ::close(lock);
      return false;
    }
  FHost = AHost;
  FPort = AFirstPort;
  FLock = lock;
  return true;
}

bool TPortLease::Acquire(int ACount, std::string& AError)
{
  Release();
  const std::vector<uint16_t> blocks = CandidateBlocks();
  if (ACount < 1 || ACount > kBlockSize || blocks.empty()) {
    AError = "no block of " + std::to_string(ACount) + " loopback ports can be leased";
    return false;
  }
  std::uniform_int_distribution<size_t> pick(0, blocks.size() - 1);
  for (int attempt = 0; attempt < kAttempts; ++attempt)
    if (TryLease("127.0.0.1", blocks[pick(Random())], ACount))
      return true;
  AError = "no free block of loopback ports found";
  return false;
}

bool TPortLease::AcquireOnOwnAddress(uint16_t AFirstPort, int ACount, std::string& AError)
{
  Release();
  // Spread over 127.16.0.0/12, away from 127.0.0.1 where everything else listens.
  std::uniform_int_distribution<uint32_t> pick(1, 0xffffeu);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const uint32_t candidate = 0x7f100000u | pick(Random());
    if ((candidate & 0xffu) == 0 || (candidate & 0xffu) == 0xffu)
      continue;
    in_addr address{htonl(candidate)};
    if (TryLease(::inet_ntoa(address), AFirstPort, ACount))
      return true;
  }
  AError = "no loopback address found with ports " + std::to_string(AFirstPort) + " and up free";
  return false;
}

void TPortLease::Release() noexcept
{
  if (FLock >= 0)
    ::close(FLock);
  FLock = -1;
  FPort = 0;
  FHost = "127.0.0.1";
}

} // namespace vo::test
