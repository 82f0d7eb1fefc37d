// Feeds arbitrary bytes to the HTTP CONNECT proxy client as the proxy's reply, without a
// socket: the proxy's connection hands the bytes out of memory as they arrive, in slices
// of a size the input chooses (one byte up to 32 KiB, at most about 256 of them), and lets
// the reader look at what has arrived before it takes it, as a socket does.
// Exercised: status line and header reading in pieces (interim replies, LF-only lines,
// the length limit, never a byte past the header), body lengths, chunked and gzip bodies,
// keep-alive and the 407 retries (a retry on the same connection reads on; one on a new
// connection meets a proxy that closes without a word). Only the library's own errors may
// come out.
//
// Input: byte 0 chooses the slice size (bits 0-3), the request version (bit 4) and whether
// Basic goes with the first request (bit 5); the rest is what the proxy sends.
#include "../voThirdPartyLeaks.h"
#include "client/voHttpProxy.h"
#include "platform/voException.h"
#include "platform/voStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr size_t kMaxReads = 256;

/// What the proxy sends and how far it has arrived and been read.
struct TArrivals {
  std::string_view Bytes;
  size_t Slice = 1;
  size_t Read = 0;
  size_t Arrived = 0;

  /// The next slice arrives once everything that had arrived has been read.
  void Arrive()
  {
    if (Read == Arrived)
      Arrived = std::min(Bytes.size(), Arrived + Slice);
  }
  /// The proxy has nothing more to say.
  void Silence() { Read = Arrived = Bytes.size(); }
};

/// Looks at the bytes that have arrived, as a socket's stream does.
class TArrivalsStream : public vo::TvoNetworkStream {
public:
  explicit TArrivalsStream(const TArrivals& AArrivals) : FArrivals(AArrivals) {}

  int32_t PeekBuffer(void* ABuffer, int32_t ASize) override
  {
    const size_t count = std::min(static_cast<size_t>(std::max(ASize, 0)), FArrivals.Arrived - FArrivals.Read);
    if (count > 0)
      std::memcpy(ABuffer, FArrivals.Bytes.data() + FArrivals.Read, count);
    return static_cast<int32_t>(count);
  }

private:
  const TArrivals& FArrivals;
};

/// The proxy's connection: reads take what has arrived (everything, when reading until the
/// proxy closes), never more than ExpectedSize allows; writes go nowhere; the end of the
/// bytes is the proxy's close.
class TMemoryProxyConnection : public vo::TvoTcpClientConnection {
public:
  explicit TMemoryProxyConnection(TArrivals& AArrivals) : FArrivals(AArrivals)
  {
    SetNetworkStream(std::make_unique<TArrivalsStream>(AArrivals));
  }

  /// The first connection hears the bytes; every later one a proxy that closes at once.
  void Connect()
  {
    if (FConnected)
      FArrivals.Silence();
    FConnected = true;
    SetActive(true);
  }

  bool ReadData(vo::TStream* ADestination) override
  {
    FArrivals.Arrive();
    size_t piece = (ReadUntilClose() ? FArrivals.Bytes.size() : FArrivals.Arrived) - FArrivals.Read;
    // As a socket's stream cuts its reads.
    const int64_t transferred = NetworkStream().BytesTransferred();
    if (ExpectedSize() >= transferred)
      piece = std::min(piece, static_cast<size_t>(ExpectedSize() - transferred));
    if (ADestination && piece > 0) {
      ADestination->WriteBuffer(FArrivals.Bytes.data() + FArrivals.Read, static_cast<int64_t>(piece));
      NetworkStream().AddProgress(static_cast<int64_t>(piece));
    }
    FArrivals.Read += piece;
    FArrivals.Arrived = std::max(FArrivals.Arrived, FArrivals.Read);
    if (FArrivals.Read >= FArrivals.Bytes.size())
      SetActive(false);
    return true;
  }
  bool WriteData(vo::TStream*) override { return true; }
  void Close(bool) override { SetActive(false); }

private:
  TArrivals& FArrivals;
  bool FConnected = false;
};

class THarnessProxy : public vo::TvoHttpProxy {
public:
  explicit THarnessProxy(TArrivals& AArrivals) : FMemory(AArrivals) {}
  ~THarnessProxy() override { FMemory.Close(false); }

  vo::TvoTcpClientConnection& GetConnection() override { return FMemory; }
  void OpenConnection(const std::string&, int32_t) override { FMemory.Connect(); }

private:
  TMemoryProxyConnection FMemory;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize < 1)
    return 0;
  TArrivals arrivals;
  arrivals.Bytes = std::string_view(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  // At most a few hundred reads, so that a large input still runs fast.
  arrivals.Slice = std::max(size_t{1} << (AData[0] % 16), arrivals.Bytes.size() / kMaxReads + 1);
  THarnessProxy proxy(arrivals);
  proxy.SetServer("proxy.example");
  proxy.SetUserName("user");
  proxy.SetPassword("password");
  proxy.SetRequestVersion((AData[0] & 0x10) ? vo::TvoHttpVersion::hvHttp1_1 : vo::TvoHttpVersion::hvHttp1_0);
  proxy.SetAuthorizationType((AData[0] & 0x20) ? vo::TvoAuthorizationType::atBasic
                                               : vo::TvoAuthorizationType::atAutoDetect);
  try {
    proxy.OpenTunnel("target.example", 21);
  } catch (const vo::Exception&) {
    // Refusals, unreadable replies and broken bodies end here by design.
  }
  return 0;
}
