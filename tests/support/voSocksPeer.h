#pragma once

#include "support/voLoopbackPeer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vo::test {

/// One exchange of a scripted SOCKS server: receive exactly Receive bytes (the request it
/// expects), then send the reply pieces one by one with a short pause between them, so
/// that they arrive separately.
struct TSocksStep {
  size_t Receive = 0;
  std::vector<std::string> Reply;
};

/// A fake SOCKS server on loopback for the replies a real one does not give: it accepts
/// one connection, runs its steps, records the bytes of every request, and then echoes
/// the tunnelled data, only records it, or hangs up.
class TScriptedSocksPeer {
public:
  enum class TAfterSteps {
    /// Echo (and record) the tunnelled bytes until the client closes.
    asEcho,
    /// Record the tunnelled bytes until the client closes.
    asRecord,
    /// Close at once.
    asHangUp
  };

  explicit TScriptedSocksPeer(std::vector<TSocksStep> ASteps, TAfterSteps AAfter = TAfterSteps::asEcho,
                              bool AIPv6 = false);

  int32_t Port() const noexcept { return FPeer->Port(); }
  const std::string& Address() const noexcept { return FPeer->Address(); }
  /// Waits for the script to end (the client must have closed or be about to), then gives
  /// the requests received, one per step.
  std::vector<std::string> Requests();
  /// After Requests: what the client sent through the tunnel.
  std::string Tunnelled();

private:
  struct TRecord {
    std::vector<std::string> Requests;
    std::string Tunnelled;
  };
  std::shared_ptr<TRecord> FRecord;
  std::unique_ptr<TLoopbackPeer> FPeer;
};

/// Bytes from a list of byte values, for writing requests and replies in tests.
std::string Bytes(std::initializer_list<int> AValues);

} // namespace vo::test
