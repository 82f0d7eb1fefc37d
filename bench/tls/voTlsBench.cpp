// Loopback throughput of a TLS connection (our client role against our server role) next
// to a plain connection, moving 1 GiB per run. Compare the TLS figures with
// `openssl speed -evp aes-128-gcm` (16 KiB blocks) on the same machine.

#include "net/voSocket.h"
#include "platform/voStream.h"
#include "tls/voCertificateStore.h"
#include "tls/voTlsStream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace vo {
namespace {

constexpr int64_t kTotal = int64_t{1} << 30;
constexpr int64_t kBlock = 1 << 20;

/// A destination that only counts what it is given.
class TCountingStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t ACount) override
  {
    FPosition += ACount;
    return ACount;
  }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    if (AOrigin == TSeekOrigin::soBeginning)
      FPosition = AOffset;
    else
      FPosition += AOffset;
    return FPosition;
  }
  int64_t Size() override { return FPosition; }
  void SetSize(int64_t ANewSize) override { FPosition = ANewSize; }

private:
  int64_t FPosition = 0;
};

struct TServerCertificate {
  std::string Folder;
  TvoCertificateBundle Bundle;

  TServerCertificate()
  {
    Folder = (std::filesystem::temp_directory_path() / "voftp-bench-XXXXXX").string();
    if (!mkdtemp(Folder.data()))
      throw std::runtime_error("no temporary folder");
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
                                Folder + "/key.pem -out " + Folder + "/cert.pem 2>/dev/null";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("openssl req failed");
    Bundle = LoadCertificateFromPem(Folder + "/cert.pem", Folder + "/key.pem");
  }
  ~TServerCertificate() { std::filesystem::remove_all(Folder); }
};

TServerCertificate& Certificate()
{
  static TServerCertificate certificate;
  return certificate;
}

std::unique_ptr<TvoNetworkStream> ServerStream(bool ATls, TvoTlsFlags AFlags)
{
  if (!ATls)
    return std::make_unique<TvoNetworkStream>();
  auto stream = std::make_unique<TvoTlsNetworkStream>();
  stream->SetTLSFlags(AFlags);
  stream->OnGetCertificate = [](TObject*, TvoCertificate*& ACertificate, TvoCertificateList&, bool&) {
    ACertificate = Certificate().Bundle.Certificate.get();
  };
  return stream;
}

std::unique_ptr<TvoNetworkStream> ClientStream(bool ATls, TvoTlsFlags AFlags)
{
  if (!ATls)
    return std::make_unique<TvoNetworkStream>();
  auto stream = std::make_unique<TvoTlsNetworkStream>();
  stream->SetTLSFlags(AFlags);
  stream->SetTargetName("localhost");
  stream->SetCertificateFlags({cfIgnoreUnknownAuthority}); // a certificate made for this run
  return stream;
}

void Transfer(benchmark::State& AState, bool ATls, TvoTlsFlags AFlags)
{
  const int32_t batch = static_cast<int32_t>(AState.range(0));
  std::string cipher;
  for (auto _ : AState) {
    TvoTcpServerConnection listener;
    listener.SetNetworkStream(ServerStream(ATls, AFlags));
    listener.SetLocalBinding("127.0.0.1");
    listener.SetTimeOut(30000);
    listener.SetBatchSize(batch);
    const int32_t port = listener.Listen(0);
    std::thread server([&] {
      listener.AcceptConnection();
      TCountingStream sink;
      while (sink.Size() < kTotal && listener.Active())
        listener.ReadData(&sink);
      listener.Close(false);
    });

    TvoTcpClientConnection connection;
    connection.SetNetworkStream(ClientStream(ATls, AFlags));
    connection.SetTimeOut(30000);
    connection.SetBatchSize(batch);
    connection.Open("127.0.0.1", port);
    if (auto* tls = dynamic_cast<TvoTlsNetworkStream*>(&connection.NetworkStream()))
      cipher = tls->Engine()->ProtocolName() + " " + tls->Engine()->CipherName();
    TMemoryStream block;
    block.SetSize(kBlock);
    for (int64_t sent = 0; sent < kTotal; sent += kBlock) {
      block.SetPosition(0);
      connection.WriteData(&block);
    }
    server.join();
    connection.Close(false);
  }
  AState.SetBytesProcessed(AState.iterations() * kTotal);
  AState.SetLabel(ATls ? cipher : "plain");
}

void BM_Plain(benchmark::State& AState) { Transfer(AState, false, {}); }
void BM_Tls12(benchmark::State& AState) { Transfer(AState, true, {tfUseTLS12}); }
void BM_Tls13(benchmark::State& AState) { Transfer(AState, true, {tfUseTLS13}); }

BENCHMARK(BM_Plain)->Arg(8192)->Arg(65536)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tls12)->Arg(8192)->Arg(65536)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tls13)->Arg(8192)->Arg(65536)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vo

BENCHMARK_MAIN();
