// Loopback throughput of a TLS connection next to a plain one and next to bare socket calls
// (the kernel's own limit), in the same run: our client role against our server role and
// against `openssl s_server` (uploading to it, and decrypting a download from it), TLS 1.2
// and 1.3, both with AES-128-GCM. The reference is EVP AES-128-GCM encrypting 16 KiB blocks in this process,
// which is what `openssl speed -evp aes-128-gcm -bytes 16384` measures. A summary at the end
// gives the median of each benchmark in MB/s, as a share of the reference and of the plain
// connection with the same batch size.
//
// Arguments beyond Google Benchmark's: --mebibytes=N moves N MiB per transfer instead of
// 1024 (run one size per process and compare maxrss_kb to see that memory stays flat).

#include "net/voSocket.h"
#include "platform/voStream.h"
#include "support/voCountingStream.h"
#include "tls/voCertificateStore.h"
#include "tls/voTlsStream.h"
#include "voBenchLoopback.h"
#include "voOpenSslSender.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vo {
namespace {

using bench::OpenWhenListening;
using test::TCountingStream;

int64_t GTotal = int64_t{1} << 30;
constexpr int64_t kBlock = 1 << 20;
constexpr int kEvpBlock = 16384;
constexpr const char* kTls12Cipher = "ECDHE-RSA-AES128-GCM-SHA256";
constexpr const char* kTls13Cipher = "TLS_AES_128_GCM_SHA256";

/// A temporary folder with a self-signed certificate for localhost and an OpenSSL
/// configuration that restricts both of our roles to AES-128-GCM.
struct TBenchFiles {
  std::string Folder;
  TvoCertificateBundle Bundle;

  TBenchFiles()
  {
    Folder = (std::filesystem::temp_directory_path() / "voftp-bench-XXXXXX").string();
    if (!mkdtemp(Folder.data()))
      throw std::runtime_error("no temporary folder");
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext "
                                "subjectAltName=DNS:localhost -keyout " +
                                KeyFile() + " -out " + CertificateFile() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("openssl req failed");
    std::ofstream(ConfigFile()) << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                                << "[tls]\nCipherString = " << kTls12Cipher << "\nCiphersuites = " << kTls13Cipher
                                << "\n";
  }
  ~TBenchFiles() { std::filesystem::remove_all(Folder); }

  std::string CertificateFile() const { return Folder + "/cert.pem"; }
  std::string KeyFile() const { return Folder + "/key.pem"; }
  std::string ConfigFile() const { return Folder + "/openssl.cnf"; }
  TvoCertificate* Certificate()
  {
    if (!Bundle.Certificate)
      Bundle = LoadCertificateFromPem(CertificateFile(), KeyFile());
    return Bundle.Certificate.get();
  }
};

TBenchFiles& Files()
{
  static TBenchFiles files;
  return files;
}

void ReportTransfer(benchmark::State& AState, const std::string& ALabel)
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  AState.counters["maxrss_kb"] = static_cast<double>(usage.ru_maxrss);
  AState.SetBytesProcessed(AState.iterations() * GTotal);
  AState.SetLabel(ALabel);
}

std::unique_ptr<TvoNetworkStream> ServerStream(bool ATls, TvoTlsFlags AFlags)
{
  if (!ATls)
    return std::make_unique<TvoNetworkStream>();
  auto stream = std::make_unique<TvoTlsNetworkStream>();
  stream->SetTLSFlags(AFlags);
  stream->OnGetCertificate = [](TObject*, TvoCertificate*& ACertificate, TvoCertificateList&, bool&) {
    ACertificate = Files().Certificate();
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

std::string CipherOf(TvoTcpClientConnection& AConnection)
{
  if (auto* tls = dynamic_cast<TvoTlsNetworkStream*>(&AConnection.NetworkStream()))
    return tls->Engine()->ProtocolName() + " " + tls->Engine()->CipherName();
  return "plain";
}

/// Sends GTotal bytes in blocks of 1 MiB, as an upload from a file would.
void SendTotal(TvoTcpClientConnection& AConnection)
{
  TMemoryStream block;
  block.SetSize(kBlock);
  for (int64_t sent = 0; sent < GTotal; sent += kBlock) {
    block.SetPosition(0);
    AConnection.WriteData(&block);
  }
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
    int64_t received = 0;
    std::thread server([&] {
      listener.AcceptConnection();
      TCountingStream sink;
      while (sink.Size() < GTotal && listener.Active())
        listener.ReadData(&sink);
      received = sink.Size();
      listener.Close(false);
    });

    TvoTcpClientConnection connection;
    connection.SetNetworkStream(ClientStream(ATls, AFlags));
    connection.SetTimeOut(30000);
    connection.SetBatchSize(batch);
    connection.Open("127.0.0.1", port);
    cipher = CipherOf(connection);
    SendTotal(connection);
    server.join();
    connection.Close(false);
    if (received != GTotal)
      AState.SkipWithError("short transfer");
  }
  ReportTransfer(AState, cipher);
}

/// `openssl s_server` for one connection on a port of ours; what it receives goes nowhere.
class TOpenSslServer {
public:
  TOpenSslServer(const std::string& AProtocol, int32_t APort)
  {
    if (::pipe2(FInput, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    std::vector<std::string> arguments = {"openssl",
                                          "s_server",
                                          "-quiet",
                                          "-naccept",
                                          "1",
                                          "-accept",
                                          "127.0.0.1:" + std::to_string(APort),
                                          AProtocol,
                                          "-cert",
                                          Files().CertificateFile(),
                                          "-key",
                                          Files().KeyFile(),
                                          "-cipher",
                                          kTls12Cipher,
                                          "-ciphersuites",
                                          kTls13Cipher};
    std::vector<char*> argv;
    for (auto& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The input stays open and silent: at its end s_server would stop or spin.
    posix_spawn_file_actions_adddup2(&actions, FInput[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&FPid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(FInput[0]);
    if (spawned != 0)
      throw std::runtime_error("cannot run openssl s_server");
  }
  ~TOpenSslServer()
  {
    if (FPid > 0) {
      ::kill(FPid, SIGTERM);
      ::waitpid(FPid, nullptr, 0);
    }
    ::close(FInput[1]);
  }
  /// Waits for s_server to end after the connection (-naccept 1); false after ATimeOutMs.
  bool WaitForExit(int ATimeOutMs)
  {
    for (int waited = 0; waited < ATimeOutMs; waited += 1) {
      if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
        FPid = -1;
        return true;
      }
      ::usleep(1000);
    }
    return false;
  }

private:
  pid_t FPid = -1;
  int FInput[2] = {-1, -1};
};

void TransferToOpenSsl(benchmark::State& AState, TvoTlsFlags AFlags, const std::string& AProtocol)
{
  const int32_t batch = static_cast<int32_t>(AState.range(0));
  std::string cipher;
  for (auto _ : AState) {
    const int32_t port = bench::FreeLoopbackPort();
    TOpenSslServer server(AProtocol, port);
    TvoTcpClientConnection connection;
    connection.SetNetworkStream(ClientStream(true, AFlags));
    connection.SetTimeOut(30000);
    connection.SetBatchSize(batch);
    OpenWhenListening(connection, port);
    cipher = CipherOf(connection);
    SendTotal(connection);
    connection.Close(true); // the close-notify ends s_server once it has read everything
    if (!server.WaitForExit(30000))
      AState.SkipWithError("s_server did not finish");
  }
  ReportTransfer(AState, cipher + " to s_server");
}

/// Our client decrypting a download: s_server sends GTotal bytes fed to its input, our
/// client reads them with ReadData into a stream that only counts.
void TransferFromOpenSsl(benchmark::State& AState, TvoTlsFlags AFlags, const std::string& AProtocol)
{
  const int32_t batch = static_cast<int32_t>(AState.range(0));
  std::string cipher;
  for (auto _ : AState) {
    const int32_t port = bench::FreeLoopbackPort();
    bench::TOpenSslSender server({AProtocol, "-cert", Files().CertificateFile(), "-key", Files().KeyFile(), "-cipher",
                                  kTls12Cipher, "-ciphersuites", kTls13Cipher},
                                 port);
    TvoTcpClientConnection connection;
    connection.SetNetworkStream(ClientStream(true, AFlags));
    connection.SetTimeOut(30000);
    connection.SetBatchSize(batch);
    OpenWhenListening(connection, port);
    cipher = CipherOf(connection);
    std::thread feeder(bench::FeedZeros, server.Input(), server.WaitForHandshake() ? GTotal : 0);
    TCountingStream sink;
    while (sink.Size() < GTotal && connection.Active())
      connection.ReadData(&sink);
    connection.Close(false);
    server.Stop(); // a feeder still writing then returns
    feeder.join();
    if (sink.Size() != GTotal)
      AState.SkipWithError("short transfer");
  }
  ReportTransfer(AState, cipher + " from s_server");
}

/// The kernel's own limit: GTotal bytes over loopback with plain blocking send calls of
/// the argument's size and receive calls of 64 KiB, no library code on either side.
void BM_RawSocket(benchmark::State& AState)
{
  const size_t sendSize = static_cast<size_t>(AState.range(0));
  for (auto _ : AState) {
    int32_t port = 0;
    const int listener = bench::ListenOnLoopback(port);
    if (listener < 0)
      throw std::runtime_error("cannot listen on loopback");
    int64_t received = 0;
    std::thread server([&] {
      const int peer = ::accept(listener, nullptr, nullptr);
      std::vector<char> buffer(64 * 1024);
      for (ssize_t n; peer >= 0 && (n = ::recv(peer, buffer.data(), buffer.size(), 0)) > 0;)
        received += n;
      ::close(peer);
    });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::vector<char> block(kBlock, 'x');
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      for (int64_t sent = 0; sent < GTotal;) {
        const size_t offset = static_cast<size_t>(sent % kBlock);
        const ssize_t n =
          ::send(client, block.data() + offset, std::min(sendSize, block.size() - offset), MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += n;
      }
    ::close(client);
    server.join();
    ::close(listener);
    if (received != GTotal)
      AState.SkipWithError("short transfer");
  }
  AState.SetBytesProcessed(AState.iterations() * GTotal);
  AState.SetLabel("send/recv, 64 KiB receives");
}

/// What `openssl speed -evp aes-128-gcm -bytes 16384` measures: EVP updates of one 16 KiB
/// block in place, GTotal bytes per iteration.
void BM_EvpAes128Gcm(benchmark::State& AState)
{
  std::vector<unsigned char> block(kEvpBlock, 0x5a);
  const unsigned char key[16] = {1, 2, 3};
  const unsigned char iv[12] = {4, 5, 6};
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (!context || EVP_EncryptInit_ex(context, EVP_aes_128_gcm(), nullptr, key, iv) != 1) {
    EVP_CIPHER_CTX_free(context);
    AState.SkipWithError("no AES-128-GCM");
    return;
  }
  for (auto _ : AState) {
    for (int64_t done = 0; done < GTotal; done += kEvpBlock) {
      int written = 0;
      EVP_EncryptUpdate(context, block.data(), &written, block.data(), kEvpBlock);
    }
    benchmark::DoNotOptimize(block.data());
  }
  EVP_CIPHER_CTX_free(context);
  AState.SetBytesProcessed(AState.iterations() * GTotal);
  AState.SetLabel("EVP AES-128-GCM 16 KiB blocks");
}

void BM_Plain(benchmark::State& AState)
{
  Transfer(AState, false, {});
}
void BM_Tls12(benchmark::State& AState)
{
  Transfer(AState, true, {tfUseTLS12});
}
void BM_Tls13(benchmark::State& AState)
{
  Transfer(AState, true, {tfUseTLS13});
}
void BM_Tls12ToOpenSsl(benchmark::State& AState)
{
  TransferToOpenSsl(AState, {tfUseTLS12}, "-tls1_2");
}
void BM_Tls13ToOpenSsl(benchmark::State& AState)
{
  TransferToOpenSsl(AState, {tfUseTLS13}, "-tls1_3");
}
void BM_Tls12FromOpenSsl(benchmark::State& AState)
{
  TransferFromOpenSsl(AState, {tfUseTLS12}, "-tls1_2");
}
void BM_Tls13FromOpenSsl(benchmark::State& AState)
{
  TransferFromOpenSsl(AState, {tfUseTLS13}, "-tls1_3");
}

void Batches(benchmark::internal::Benchmark* ABenchmark)
{
  ABenchmark->Arg(8192)->Arg(16384)->Arg(65536)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_EvpAes128Gcm)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSocket)->Apply(Batches)->Arg(262144);
BENCHMARK(BM_Plain)->Apply(Batches);
BENCHMARK(BM_Tls12)->Apply(Batches);
BENCHMARK(BM_Tls13)->Apply(Batches);
BENCHMARK(BM_Tls12ToOpenSsl)->Apply(Batches);
BENCHMARK(BM_Tls13ToOpenSsl)->Apply(Batches);
BENCHMARK(BM_Tls12FromOpenSsl)->Apply(Batches);
BENCHMARK(BM_Tls13FromOpenSsl)->Apply(Batches);

double Median(std::vector<double> AValues)
{
  std::sort(AValues.begin(), AValues.end());
  const size_t middle = AValues.size() / 2;
  return AValues.size() % 2 ? AValues[middle] : (AValues[middle - 1] + AValues[middle]) / 2;
}

/// The console report, followed by the medians of all repetitions side by side with the
/// reference and the plain connection of the same batch size.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
  TSummaryReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& AReports) override
  {
    ConsoleReporter::ReportRuns(AReports);
    for (const Run& run : AReports) {
      const auto rate = run.counters.find("bytes_per_second");
      if (run.error_occurred || rate == run.counters.end())
        continue;
      std::string name = run.run_name.function_name.substr(3); // without "BM_"
      if (!run.run_name.args.empty())
        name += "/" + run.run_name.args;
      if (FResults.find(name) == FResults.end())
        FOrder.push_back(name);
      TResult& result = FResults[name];
      // With --benchmark_report_aggregates_only only the aggregates arrive here.
      if (run.run_type == Run::RT_Iteration)
        result.Rates.push_back(rate->second.value / 1e6);
      else if (run.aggregate_name == "median")
        result.ReportedMedian = rate->second.value / 1e6;
      result.Runs = std::max<int64_t>({result.Runs, run.repetitions, static_cast<int64_t>(result.Rates.size())});
    }
  }

  void Finalize() override
  {
    ConsoleReporter::Finalize();
    const double reference = MedianOf("EvpAes128Gcm");
    std::printf("\nMedians, MB/s (1 MB = 10^6 bytes), %lld MiB per transfer; reference: EVP AES-128-GCM, "
                "16 KiB blocks, %.0f MB/s\n",
                static_cast<long long>(GTotal >> 20), reference);
    std::printf("%-24s %5s %10s %10s %10s\n", "benchmark", "runs", "MB/s", "/EVP", "/plain");
    for (const std::string& name : FOrder) {
      const double median = MedianOf(name);
      const size_t slash = name.find('/');
      const double plain = slash == std::string::npos ? 0 : MedianOf("Plain" + name.substr(slash));
      std::printf("%-24s %5lld %10.0f %10s %10s\n", name.c_str(), static_cast<long long>(FResults[name].Runs), median,
                  Ratio(median, reference).c_str(), Ratio(median, plain).c_str());
    }
    // The sending thread must both encrypt and push the records through the kernel, so a
    // TLS transfer cannot beat the two costs added up.
    double raw = 0;
    for (const std::string& name : FOrder)
      if (name.rfind("RawSocket/", 0) == 0)
        raw = std::max(raw, MedianOf(name));
    if (raw > 0 && reference > 0) {
      const double ceiling = 1 / (1 / reference + 1 / raw);
      std::printf("TLS ceiling on this machine, 1/(1/EVP + 1/best RawSocket): %.0f MB/s = %.2f of EVP\n", ceiling,
                  ceiling / reference);
    }
    std::fflush(stdout);
  }

private:
  struct TResult {
    std::vector<double> Rates;
    double ReportedMedian = -1;
    int64_t Runs = 0;
  };

  static std::string Ratio(double AValue, double AReference)
  {
    char text[32] = "-";
    if (AReference > 0)
      std::snprintf(text, sizeof text, "%.2f", AValue / AReference);
    return text;
  }

  double MedianOf(const std::string& AName)
  {
    const auto found = FResults.find(AName);
    if (found == FResults.end())
      return 0;
    if (found->second.ReportedMedian >= 0)
      return found->second.ReportedMedian;
    return found->second.Rates.empty() ? 0 : Median(found->second.Rates);
  }

  std::vector<std::string> FOrder;
  std::map<std::string, TResult> FResults;
};

/// Takes --mebibytes=N out of the arguments.
void TakeTransferSize(int& AArgc, char** AArgv)
{
  constexpr const char* kOption = "--mebibytes=";
  int kept = 1;
  for (int i = 1; i < AArgc; ++i) {
    if (std::strncmp(AArgv[i], kOption, std::strlen(kOption)) == 0)
      GTotal = std::max<int64_t>(1, std::atoll(AArgv[i] + std::strlen(kOption))) << 20;
    else
      AArgv[kept++] = AArgv[i];
  }
  AArgc = kept;
}

} // namespace
} // namespace vo

int main(int argc, char** argv)
{
  vo::TakeTransferSize(argc, argv);
  ::signal(SIGPIPE, SIG_IGN); // a feeder of s_server that outlives it gets EPIPE instead
  // Before the TLS library reads its configuration, so that both roles use AES-128-GCM.
  ::setenv("OPENSSL_CONF", vo::Files().ConfigFile().c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  vo::TSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
