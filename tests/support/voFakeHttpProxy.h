#pragma once

#include "support/voLoopbackPeer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vo::test {

/// A scripted HTTP proxy on a loopback port, for the replies real proxies do not give on
/// demand. Its thread accepts connections one after the other and runs the next script on
/// each; connections beyond the scripts are closed at once. Every wait is bounded (the
/// peer socket's time-outs); when the object goes, it ends the running script's
/// connection and stops its thread.
class TFakeHttpProxy {
public:
  using TScript = std::function<void(TFakeHttpProxy& AProxy, TPeerSocket& ASocket)>;

  explicit TFakeHttpProxy(std::vector<TScript> AScripts);
  ~TFakeHttpProxy();
  TFakeHttpProxy(const TFakeHttpProxy&) = delete;
  TFakeHttpProxy& operator=(const TFakeHttpProxy&) = delete;

  int32_t Port() const noexcept { return FPort; }
  /// Waits until every script has run (or the accept wait gives up) and stops the thread.
  void Stop();

  /// Reads one request up to and including its empty line and records it with the
  /// number of the connection it came on; empty when the client closed first.
  std::string ReadRequest(TPeerSocket& ASocket);
  /// The requests read so far.
  std::vector<std::string> Requests();
  /// The connection (0-based) each recorded request came on.
  std::vector<int> RequestConnections();
  /// Number of connections accepted so far.
  int Connections() const noexcept { return FConnections.load(); }

  /// The value of AField ("Proxy-Authorization") in ARequest; empty when absent.
  static std::string FieldOf(const std::string& ARequest, const std::string& AField);
  /// A reply: AStatusLine, the AFields lines, an empty line and ABody.
  static std::string Reply(const std::string& AStatusLine, const std::vector<std::string>& AFields,
                           const std::string& ABody = {});
  /// Copies what arrives back to the sender until the client closes.
  static void Echo(TPeerSocket& ASocket);

private:
  void Run(std::vector<TScript> AScripts);

  int FListening = -1;
  int32_t FPort = 0;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FConnections{0};
  std::atomic<int> FActiveHandle{-1};
  int FCurrentConnection = 0;
  std::mutex FLock;
  std::vector<std::string> FRequests;
  std::vector<int> FRequestConnections;
  std::thread FThread;
};

} // namespace vo::test
