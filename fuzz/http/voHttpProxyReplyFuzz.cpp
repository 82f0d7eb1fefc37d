// Feeds arbitrary bytes to the HTTP CONNECT proxy client as the proxy's reply, over a real
// loopback connection: status line and header reading (interim replies, the length
// limit), body lengths, chunked and gzip bodies, keep-alive and the 407 retries (a retry
// finds the proxy silent and closed). Only the library's own errors may come out.
#include "../voLoopbackListener.h"
#include "../voThirdPartyLeaks.h"
#include "client/voHttpProxy.h"
#include "platform/voException.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr size_t kMaxInput = 32768;

/// The process's loopback listener, whose pending connections of this input the harness
/// accepts itself, on the client's own thread, from the request event.
class TListener {
public:
  TListener() { FHandle = SharedLoopbackListener(FPort); }
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  int Accept() const { return ::accept4(FHandle, nullptr, nullptr, SOCK_CLOEXEC); }
  int32_t Port() const noexcept { return FPort; }

private:
  int FHandle = -1;
  int32_t FPort = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize > kMaxInput)
    return 0;
  const std::string reply(reinterpret_cast<const char*>(AData), ASize);
  TListener listener;
  if (listener.Port() == 0)
    return 0;
  vo::TvoHttpProxy proxy;
  proxy.SetServer("127.0.0.1");
  proxy.SetPort(listener.Port());
  proxy.SetTimeOut(1000);
  proxy.SetUserName("user");
  proxy.SetPassword("password");
  proxy.SetRequestVersion(ASize % 2 == 0 ? vo::TvoHttpVersion::hvHttp1_1 : vo::TvoHttpVersion::hvHttp1_0);
  bool answered = false;
  proxy.OnSendRequest = [&](vo::TObject*, const std::string&, int32_t, vo::TStringList&) {
    // The whole reply goes out once, on the first connection; every later request meets
    // a proxy that closes without a word.
    const int peer = listener.Accept();
    if (peer < 0)
      return;
    // The request is read first: closing on unread bytes would reset the connection and
    // throw away the reply.
    char request[4096];
    while (::recv(peer, request, sizeof request, MSG_DONTWAIT) > 0) {
    }
    if (!answered && !reply.empty() && ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
      // A client that has gone is part of what is tried.
    }
    answered = true;
    ::shutdown(peer, SHUT_WR);
    ::close(peer);
  };
  try {
    proxy.OpenTunnel("target.example", 21);
  } catch (const vo::Exception&) {
    // Refusals, unreadable replies and broken bodies end here by design.
  }
  return 0;
}
