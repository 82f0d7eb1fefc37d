#pragma once

#include <cstdint>
#include <string>

namespace vo::test {

/// A block of loopback ports a test server may use while this object lives: control port
/// and passive range together. The block lies below the kernel's ephemeral range, so that
/// no outgoing connection or port-0 bind on the machine lands in it; it was free when
/// leased; and a lock file under the system's temporary folder, held for the lease's life,
/// keeps every other test run on the machine (other clones and builds included) off it.
/// The lock goes with the process however it ends. Not shared between threads.
class TPortLease {
public:
  TPortLease() = default;
  ~TPortLease() { Release(); }
  TPortLease(const TPortLease&) = delete;
  TPortLease& operator=(const TPortLease&) = delete;

  /// Leases ACount consecutive ports on 127.0.0.1; false with AError set when no free
  /// block was found in a bounded number of tries.
  bool Acquire(int ACount, std::string& AError);
  /// Leases the fixed ports AFirstPort to AFirstPort + ACount - 1 on a loopback address
  /// other than 127.0.0.1 (for a server that must listen on a well-known port).
  bool AcquireOnOwnAddress(uint16_t AFirstPort, int ACount, std::string& AError);
  void Release() noexcept;

  const std::string& Host() const noexcept { return FHost; }
  /// The first port of the block; 0 when nothing is leased.
  uint16_t Port() const noexcept { return FPort; }

private:
  bool TryLease(const std::string& AHost, uint16_t AFirstPort, int ACount);

  std::string FHost = "127.0.0.1";
  uint16_t FPort = 0;
  int FLock = -1;
};

} // namespace vo::test
