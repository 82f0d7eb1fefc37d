#pragma once

#include <cstdint>
#include <string>

namespace vo::test {

/// A plain blocking TCP socket on loopback for tests that drive a protocol engine by hand.
/// Every wait is bounded by the time-out given.
class TLoopbackSocket {
public:
  TLoopbackSocket() = default;
  explicit TLoopbackSocket(int AFd) : FFd(AFd) {}
  ~TLoopbackSocket();
  TLoopbackSocket(TLoopbackSocket&& AOther) noexcept : FFd(AOther.FFd) { AOther.FFd = -1; }
  TLoopbackSocket& operator=(TLoopbackSocket&& AOther) noexcept;

  /// Connects to 127.0.0.1:APort; false when refused or not done within ATimeOutMs.
  bool Connect(uint16_t APort, int ATimeOutMs = 5000);
  bool IsOpen() const noexcept { return FFd >= 0; }
  int Handle() const noexcept { return FFd; }

  /// Sends all of AData; false when the connection failed.
  bool SendAll(const std::string& AData);
  /// Waits up to ATimeOutMs for data and returns what one receive gives; empty at the end
  /// of the stream or on time-out (AClosed tells which).
  std::string ReceiveSome(int ATimeOutMs, bool* AClosed = nullptr);
  void Close() noexcept;

private:
  int FFd = -1;
};

/// A listening socket on 127.0.0.1 and an ephemeral port.
class TLoopbackListener {
public:
  TLoopbackListener();
  ~TLoopbackListener();
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;

  uint16_t Port() const noexcept { return FPort; }
  /// The next connection, or a closed socket when none arrives within ATimeOutMs.
  TLoopbackSocket Accept(int ATimeOutMs = 5000);

private:
  int FFd = -1;
  uint16_t FPort = 0;
};

} // namespace vo::test
