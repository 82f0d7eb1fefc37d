// Loopback throughput both ways: a TvoTcpClientConnection reading until the peer closes
// into a stream that discards everything, next to a plain blocking recv loop that makes
// the same calls (the receive size the connection uses for the batch size, one write of
// what each call brought); and a TvoTcpClientConnection sending from a stream that is not
// held in memory (as a file is not), next to a plain blocking send loop with the
// connection's send size. Arguments: batch size, MiB moved.
//
// Memory: peak_rss_kb is the peak resident size of this benchmark alone (the peak is reset
// before it starts, so an earlier benchmark's spike does not repeat in later rows), and
// peak_growth_kb what it added to the resident size it started with.
#include "net/voSocket.h"
#include "platform/voStream.h"
#include "voBenchLoopback.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Takes every byte and keeps none.
class TNullStream : public vo::TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t ACount) override
  {
    FSize += ACount;
    return ACount;
  }
  int64_t Seek(int64_t, vo::TSeekOrigin) override { return FSize; }
  void SetSize(int64_t) override {}
  int64_t Received() const { return FSize; }

private:
  int64_t FSize = 0;
};

// A listening socket on a free loopback port (in APort) for one client.
int ListenOnLoopback(int32_t& APort)
{
  const int handle = vo::bench::ListenOnLoopback(APort);
  if (handle < 0)
    throw std::runtime_error("cannot listen on loopback");
  return handle;
}

// A loopback listener whose thread sends ABytes to the first client and closes.
class TSender {
public:
  explicit TSender(int64_t ABytes)
  {
    FListener = ListenOnLoopback(FPort);
    FThread = std::thread([this, ABytes] {
      const int client = ::accept(FListener, nullptr, nullptr);
      if (client < 0)
        return;
      std::vector<char> chunk(256 * 1024, 'x');
      int64_t left = ABytes;
      while (left > 0) {
        const ssize_t n =
          ::send(client, chunk.data(), static_cast<size_t>(std::min<int64_t>(left, chunk.size())), MSG_NOSIGNAL);
        if (n <= 0)
          break;
        left -= n;
      }
      ::close(client);
    });
  }
  ~TSender()
  {
    FThread.join();
    ::close(FListener);
  }
  int32_t Port() const { return FPort; }

private:
  int FListener = -1;
  int32_t FPort = 0;
  std::thread FThread;
};

// Hands out the same 1 MiB of bytes over and over, copying them as a file read would.
class TRepeatingSource : public vo::TStream {
public:
  explicit TRepeatingSource(int64_t ASize) : FBlock(1 << 20, 'x'), FSize(ASize) {}
  int64_t Read(void* ABuffer, int64_t ACount) override
  {
    const int64_t count = std::clamp<int64_t>(FSize - FPosition, 0, ACount);
    auto* target = static_cast<char*>(ABuffer);
    for (int64_t done = 0; done < count;) {
      const int64_t offset = (FPosition + done) % static_cast<int64_t>(FBlock.size());
      const int64_t piece = std::min<int64_t>(count - done, static_cast<int64_t>(FBlock.size()) - offset);
      std::memcpy(target + done, FBlock.data() + offset, static_cast<size_t>(piece));
      done += piece;
    }
    FPosition += count;
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t AOffset, vo::TSeekOrigin AOrigin) override
  {
    FPosition = AOffset + (AOrigin == vo::TSeekOrigin::soCurrent ? FPosition
                           : AOrigin == vo::TSeekOrigin::soEnd   ? FSize
                                                                 : 0);
    return FPosition;
  }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t) override {}

private:
  std::vector<char> FBlock;
  int64_t FSize;
  int64_t FPosition = 0;
};

// A loopback listener whose thread takes everything the first client sends, in receives
// of 64 KiB, and counts it.
class TReceiver {
public:
  TReceiver()
  {
    FListener = ListenOnLoopback(FPort);
    FThread = std::thread([this] {
      const int client = ::accept(FListener, nullptr, nullptr);
      std::vector<char> buffer(64 * 1024);
      for (ssize_t n; client >= 0 && (n = ::recv(client, buffer.data(), buffer.size(), 0)) > 0;)
        FReceived += n;
      ::close(client);
    });
  }
  ~TReceiver()
  {
    if (FThread.joinable())
      FThread.join();
    ::close(FListener);
  }
  int32_t Port() const { return FPort; }
  /// Waits for the client's close; what arrived.
  int64_t Join()
  {
    FThread.join();
    return FReceived;
  }

private:
  int FListener = -1;
  int32_t FPort = 0;
  int64_t FReceived = 0;
  std::thread FThread;
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when absent.
double StatusKb(const std::string& AField)
{
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(AField + ":", 0) == 0)
      return std::stod(line.substr(AField.size() + 1));
  return 0;
}

// Resets the process's peak resident size to what is resident now, so that the peak
// read afterwards belongs to the one benchmark in between.
class TPeakMemory {
public:
  TPeakMemory()
  {
    std::ofstream("/proc/self/clear_refs") << "5";
    FStart = StatusKb("VmRSS");
  }
  void Report(benchmark::State& AState) const
  {
    const double peak = StatusKb("VmHWM");
    AState.counters["peak_rss_kb"] = peak;
    AState.counters["peak_growth_kb"] = std::max(0.0, peak - FStart);
  }

private:
  double FStart = 0;
};

void ReportMemory(benchmark::State& AState, const TPeakMemory& APeak, int64_t ABytesPerIteration)
{
  APeak.Report(AState);
  AState.SetBytesProcessed(AState.iterations() * ABytesPerIteration);
}

// The bytes one socket call of the connection moves for ABatch-sized chunks (see
// TvoNetworkStream::SocketCallSize): the bare loops make the same calls.
size_t ConnectionCallSize(int64_t ABatch, int32_t ACallSize)
{
  return static_cast<size_t>(ABatch >= ACallSize ? ABatch : ACallSize / ABatch * ABatch);
}

void BM_ConnectionReadUntilClose(benchmark::State& AState)
{
  const int32_t batchSize = static_cast<int32_t>(AState.range(0));
  const int64_t bytes = AState.range(1) << 20;
  const TPeakMemory peak;
  for (auto _ : AState) {
    TSender sender(bytes);
    vo::TvoTcpClientConnection connection;
    connection.SetNetworkStream(std::make_unique<vo::TvoNetworkStream>());
    connection.SetBatchSize(batchSize);
    connection.SetTimeOut(30000);
    connection.SetReadUntilClose(true);
    connection.SetKeepOpenOnPeerClose(true);
    connection.Open("127.0.0.1", sender.Port());
    connection.InitProgress(0, bytes);
    TNullStream sink;
    connection.ReadData(&sink);
    if (sink.Received() != bytes)
      AState.SkipWithError("short transfer");
    connection.Close(false);
  }
  ReportMemory(AState, peak, bytes);
}

void BM_PlainRecvLoop(benchmark::State& AState)
{
  const size_t callSize = ConnectionCallSize(AState.range(0), vo::TvoNetworkStream::kReceiveCallSize);
  const int64_t bytes = AState.range(1) << 20;
  const TPeakMemory peak;
  std::vector<char> buffer(callSize);
  for (auto _ : AState) {
    TSender sender(bytes);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(sender.Port()));
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      AState.SkipWithError("connect failed");
      ::close(client);
      break;
    }
    TNullStream sink;
    for (;;) {
      const ssize_t n = ::recv(client, buffer.data(), callSize, 0);
      if (n <= 0)
        break;
      sink.WriteBuffer(buffer.data(), n);
    }
    const int64_t received = sink.Received();
    benchmark::DoNotOptimize(received);
    ::close(client);
    if (received != bytes)
      AState.SkipWithError("short transfer");
  }
  ReportMemory(AState, peak, bytes);
}

void BM_ConnectionWrite(benchmark::State& AState)
{
  const int32_t batchSize = static_cast<int32_t>(AState.range(0));
  const int64_t bytes = AState.range(1) << 20;
  const TPeakMemory peak;
  for (auto _ : AState) {
    TReceiver receiver;
    vo::TvoTcpClientConnection connection;
    connection.SetNetworkStream(std::make_unique<vo::TvoNetworkStream>());
    connection.SetBatchSize(batchSize);
    connection.SetTimeOut(30000);
    connection.Open("127.0.0.1", receiver.Port());
    TRepeatingSource source(bytes);
    connection.WriteData(&source);
    connection.Close(false);
    if (receiver.Join() != bytes)
      AState.SkipWithError("short transfer");
  }
  ReportMemory(AState, peak, bytes);
}

void BM_PlainSendLoop(benchmark::State& AState)
{
  // The connection reads a stream that is not in memory in calls of this size.
  const size_t callSize = ConnectionCallSize(AState.range(0), vo::TvoNetworkStream::kReadAndSendCallSize);
  const int64_t bytes = AState.range(1) << 20;
  const TPeakMemory peak;
  std::vector<char> buffer(callSize);
  for (auto _ : AState) {
    TReceiver receiver;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(receiver.Port()));
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      AState.SkipWithError("connect failed");
      ::close(client);
      break;
    }
    TRepeatingSource source(bytes);
    for (int64_t count; (count = source.Read(buffer.data(), static_cast<int64_t>(callSize))) > 0;)
      for (int64_t sent = 0; sent < count;) {
        const ssize_t n = ::send(client, buffer.data() + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += n;
      }
    ::close(client);
    if (receiver.Join() != bytes)
      AState.SkipWithError("short transfer");
  }
  ReportMemory(AState, peak, bytes);
}

void TransferSizes(benchmark::internal::Benchmark* ABenchmark)
{
  for (int64_t batch : {8192, 65536})
    for (int64_t mebibytes : {256, 1024})
      ABenchmark->Args({batch, mebibytes});
  ABenchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

BENCHMARK(BM_PlainRecvLoop)->Apply(TransferSizes);
BENCHMARK(BM_ConnectionReadUntilClose)->Apply(TransferSizes);
BENCHMARK(BM_PlainSendLoop)->Apply(TransferSizes);
BENCHMARK(BM_ConnectionWrite)->Apply(TransferSizes);

} // namespace

BENCHMARK_MAIN();
