#pragma once

namespace vo::test {

/// A listening socket on loopback that is never accepted until asked: the kernel
/// completes the connect, the server never says a word.
class TSilentServer {
public:
  TSilentServer();
  ~TSilentServer();
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;
  /// 0 when the socket could not be set up.
  int Port() const { return FPort; }
  /// Takes the connection that waits and tells whether the client has closed it, waiting
  /// at most AWaitMs for the end.
  bool ClientClosed(int AWaitMs);

private:
  int FHandle = -1;
  int FPort = 0;
};

} // namespace vo::test
