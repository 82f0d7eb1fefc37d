#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vo::test {

/// `openssl s_server` (run through stdbuf) on a free loopback port, started for one test and killed with this
/// object. Its standard input and output are pipes: lines written to it are sent to the
/// client (a line holding only "R", "k" or "K" asks for renegotiation or a key update),
/// and what it prints (connection details, the client's data) can be waited for.
class TOpenSslServer {
public:
  TOpenSslServer() = default;
  ~TOpenSslServer();
  TOpenSslServer(const TOpenSslServer&) = delete;
  TOpenSslServer& operator=(const TOpenSslServer&) = delete;

  /// True when the openssl program can be run.
  static bool Available();

  /// Starts s_server with AArguments (certificate, protocol options, -naccept ...) on
  /// 127.0.0.1 and an ephemeral port; false with AError set when it does not come up
  /// within 10 s.
  bool Start(const std::vector<std::string>& AArguments, std::string& AError);
  uint16_t Port() const noexcept { return FPort; }

  /// Writes AText to the server's standard input.
  void Send(const std::string& AText);
  /// Waits up to ATimeOutMs for AText to appear in the output seen so far.
  bool WaitForOutput(const std::string& AText, int ATimeOutMs = 10000);
  /// Everything printed so far (standard output and error together).
  const std::string& Output() const noexcept { return FOutput; }
  /// Ends the program now; a Send still writing to it then returns.
  void Stop();
  /// Waits up to ATimeOutMs for the program to end by itself; false when it still runs.
  bool WaitForExit(int ATimeOutMs = 10000);

private:
  bool ReadOutput(int ATimeOutMs);
  bool WaitUntil(const std::function<bool()>& ADone, int ATimeOutMs);

  pid_t FPid = -1;
  int FInput = -1;
  int FOutputFd = -1;
  uint16_t FPort = 0;
  std::string FOutput;
};

} // namespace vo::test
