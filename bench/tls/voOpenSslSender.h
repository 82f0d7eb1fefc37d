#pragma once

#include "net/voConnection.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vo::bench {

/// A loopback port that was free a moment ago.
int32_t FreeLoopbackPort();

/// `openssl s_server` for one connection on APort of 127.0.0.1, sending the client what is
/// written to Input(). Its report (line-buffered through stdbuf) tells when the handshake is
/// through: input that is there before makes s_server finish the handshake inside its
/// write and then wait for the client to send something, so feed it only afterwards.
class TOpenSslSender {
public:
  /// AArguments: the certificate, key, protocol and cipher options.
  TOpenSslSender(const std::vector<std::string>& AArguments, int32_t APort);
  ~TOpenSslSender();
  TOpenSslSender(const TOpenSslSender&) = delete;
  TOpenSslSender& operator=(const TOpenSslSender&) = delete;

  int Input() const noexcept { return FInput; }
  /// Waits up to 20 s for s_server to report the negotiated cipher.
  bool WaitForHandshake();
  /// Ends s_server; a write still waiting on its input then fails.
  void Stop();

private:
  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
};

/// Writes ATotal zero bytes to AFd in blocks of 1 MiB (zeros hold none of s_server's
/// command letters); stops early when the reader is gone.
void FeedZeros(int AFd, int64_t ATotal);

/// Connects AConnection to APort of 127.0.0.1 once s_server listens there (it needs a
/// moment to start); gives up after 10 s with the last connection error.
void OpenWhenListening(TvoTcpClientConnection& AConnection, int32_t APort);

} // namespace vo::bench
