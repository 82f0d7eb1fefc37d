#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vo::test {

/// The tunnelling half of a scripted proxy: after the script has answered a CONNECT, the
/// client's connection is handed over and copied both ways to a loopback port, on a
/// thread of its own, so that the proxy's script thread can take the next connection.
/// Each relay ends when both sides have closed, after a few idle seconds, or when this
/// object goes (which also waits for every relay thread).
class TTunnelRelays {
public:
  TTunnelRelays();
  ~TTunnelRelays();
  TTunnelRelays(const TTunnelRelays&) = delete;
  TTunnelRelays& operator=(const TTunnelRelays&) = delete;

  /// Connects to 127.0.0.1:ATargetPort and relays between it and a duplicate of
  /// AClientHandle (the caller keeps its own handle); false when the connect failed.
  bool Start(int AClientHandle, int32_t ATargetPort);

  /// The port of "CONNECT host:port HTTP/1.x"; 0 when the request line has none.
  static int32_t TargetPortOf(const std::string& ARequest);

private:
  void Relay(int AClient, int ATarget);

  int FWake[2] = {-1, -1};
  std::mutex FLock;
  std::vector<std::thread> FThreads;
};

} // namespace vo::test
