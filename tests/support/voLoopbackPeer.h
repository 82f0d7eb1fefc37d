#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace vo::test {

/// The peer's end of one TCP connection: a blocking socket whose calls give up after a
/// few seconds, so a test that goes wrong fails instead of hanging.
class TPeerSocket {
public:
  explicit TPeerSocket(int AHandle) : FHandle(AHandle) {}
  ~TPeerSocket();
  TPeerSocket(const TPeerSocket&) = delete;
  TPeerSocket& operator=(const TPeerSocket&) = delete;

  /// Sends every byte; false when the connection failed first.
  bool SendAll(const std::string& AData);
  /// Receives up to ACount bytes (fewer when the peer closes or the wait gives up).
  std::string ReceiveExactly(size_t ACount);
  /// Receives until the peer closes (or the wait gives up).
  std::string ReceiveUntilClose();
  /// Stops sending (the other side sees the close) but keeps receiving.
  void ShutdownSend();
  /// Closes with a reset instead of an orderly close.
  void Reset();
  void Close();

  int Handle() const noexcept { return FHandle; }

private:
  int FHandle;
};

/// A listening loopback socket whose thread accepts one connection and runs AScript on
/// it. Waits are bounded: the accept gives up after ATimeOutMs.
class TLoopbackPeer {
public:
  using TScript = std::function<void(TPeerSocket&)>;

  /// Listens on 127.0.0.1 (or ::1 when AIPv6) on a free port.
  explicit TLoopbackPeer(TScript AScript, bool AIPv6 = false, int ATimeOutMs = 10000);
  ~TLoopbackPeer();
  TLoopbackPeer(const TLoopbackPeer&) = delete;
  TLoopbackPeer& operator=(const TLoopbackPeer&) = delete;

  int32_t Port() const noexcept { return FPort; }
  const std::string& Address() const noexcept { return FAddress; }
  /// Waits for the script to end.
  void Join();

private:
  int FListening = -1;
  int32_t FPort = 0;
  std::string FAddress;
  std::thread FThread;
};

/// Connects to AAddress:APort from a thread (after ADelayMs) and runs AScript.
class TLoopbackClient {
public:
  TLoopbackClient(std::string AAddress, int32_t APort, TLoopbackPeer::TScript AScript, int ADelayMs = 0);
  ~TLoopbackClient();
  TLoopbackClient(const TLoopbackClient&) = delete;
  TLoopbackClient& operator=(const TLoopbackClient&) = delete;

  void Join();

private:
  std::thread FThread;
};

/// True when ::1 can be bound on this machine.
bool HasIPv6Loopback();
/// A loopback port on which nothing listens right now.
int32_t UnusedLoopbackPort();
/// A listening socket whose accept queue is full, so that a further connect to it stays
/// pending; closed with the object.
class THangingListener {
public:
  THangingListener();
  ~THangingListener();
  THangingListener(const THangingListener&) = delete;
  THangingListener& operator=(const THangingListener&) = delete;

  int32_t Port() const noexcept { return FPort; }
  /// False when this system completes connects even with a full accept queue.
  bool Hangs() const noexcept { return FHangs; }

private:
  int FListening = -1;
  int FQueued[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t FPort = 0;
  bool FHangs = false;
};

/// A pattern of ASize bytes that shows where a byte went missing.
std::string PatternData(size_t ASize, uint32_t ASeed = 1);

} // namespace vo::test
