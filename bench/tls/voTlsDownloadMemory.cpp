// Peak memory of our TLS client downloading from `openssl s_server`: a plain
// TvoTlsNetworkStream on a connection, ReadData into a stream that only counts, TLS 1.2 and
// 1.3, run after run. Each download runs in a child process of its own, so that its peak
// resident size (ru_maxrss of that child) is its own and not the highest of all runs before.
// s_server sends what it reads on its standard input, which this program feeds once the
// handshake is through.
//
//   voftp_bench_tls_download [--runs=30] [--mebibytes=1024] [--batch=65536] [--limit-mib=32]
//                            [--only=1.2|1.3]
//
// Prints one line per run (protocol, MB/s, peak MiB, and for a failed run how its process
// ended) and per protocol how many runs stayed below the limit; the exit code is 1 when any
// run did not.

#include "net/voConnection.h"
#include "platform/voStream.h"
#include "support/voCountingStream.h"
#include "tls/voTlsStream.h"
#include "voOpenSslSender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vo {
namespace {

using bench::OpenWhenListening;
using test::TCountingStream;

struct TOptions {
  int Runs = 30;
  int64_t Total = int64_t{1} << 30;
  int32_t Batch = 65536;
  double LimitMiB = 32;
  std::string Only; // one protocol version ("1.2", "1.3"), or empty for both
};

TCountingStream& Sink()
{
  static TCountingStream sink;
  return sink;
}

/// A temporary folder with a self-signed certificate for localhost.
struct TCertificateFolder {
  std::string Folder;

  TCertificateFolder()
  {
    Folder = (std::filesystem::temp_directory_path() / "voftp-download-XXXXXX").string();
    if (!mkdtemp(Folder.data()))
      throw std::runtime_error("no temporary folder");
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                                "-addext subjectAltName=DNS:localhost -keyout " +
                                Folder + "/key.pem -out " + Folder + "/cert.pem 2>/dev/null";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("openssl req failed");
  }
  ~TCertificateFolder() { std::filesystem::remove_all(Folder); }
};

/// The child's part: downloads ATotal bytes and writes its rate (MB/s) to AResultFd.
int Download(const TOptions& AOptions, TvoTlsFlags AFlags, int32_t APort, int AResultFd)
{
  try {
    auto stream = std::make_unique<TvoTlsNetworkStream>();
    stream->SetTLSFlags(AFlags);
    stream->SetTargetName("localhost");
    stream->SetCertificateFlags({cfIgnoreUnknownAuthority}); // a certificate made for this run
    TvoTcpClientConnection connection;
    connection.SetNetworkStream(std::move(stream));
    connection.SetTimeOut(30000);
    connection.SetBatchSize(AOptions.Batch);
    OpenWhenListening(connection, APort);
    TCountingStream& sink = Sink();
    const auto start = std::chrono::steady_clock::now();
    while (sink.Size() < AOptions.Total && connection.Active())
      connection.ReadData(&sink);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sink.Size() < AOptions.Total)
      return 2;
    const double rate = static_cast<double>(sink.Size()) / seconds / 1e6;
    if (::write(AResultFd, &rate, sizeof rate) != sizeof rate)
      return 3;
    connection.Close(false);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "download failed after %lld bytes: %s\n", static_cast<long long>(Sink().Size()), error.what());
    return 4;
  }
}

struct TRun {
  bool Ok = false;
  double Rate = 0;
  double PeakMiB = 0;
  int Status = 0; // the child's wait status: how a failed run ended
};

/// How a failed child ended, for its line: "exit 4", "signal 6 (Aborted)".
std::string HowItEnded(int AStatus)
{
  if (WIFSIGNALED(AStatus))
    return "signal " + std::to_string(WTERMSIG(AStatus)) + " (" + strsignal(WTERMSIG(AStatus)) + ")";
  return "exit " + std::to_string(WEXITSTATUS(AStatus));
}

TRun RunOnce(const TOptions& AOptions, const TCertificateFolder& AFiles, TvoTlsFlags AFlags,
             const std::string& AProtocol)
{
  const int32_t port = bench::FreeLoopbackPort();
  bench::TOpenSslSender server({AProtocol, "-cert", AFiles.Folder + "/cert.pem", "-key", AFiles.Folder + "/key.pem"},
                               port);
  int result[2];
  if (::pipe2(result, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    ::close(server.Input());
    ::_exit(Download(AOptions, AFlags, port, result[1]));
  }
  ::close(result[1]);
  // Fed from a thread started after the fork, so that the child is a copy of one thread.
  const int64_t total = server.WaitForHandshake() ? AOptions.Total : 0;
  std::thread feeder(bench::FeedZeros, server.Input(), total);
  TRun run;
  double rate = 0;
  const bool reported = ::read(result[0], &rate, sizeof rate) == sizeof rate;
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  ::close(result[0]);
  server.Stop();
  feeder.join();
  run.Ok = reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.Status = status;
  run.Rate = rate;
  run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

TOptions ParseOptions(int AArgc, char** AArgv)
{
  TOptions options;
  for (int i = 1; i < AArgc; ++i) {
    const std::string argument = AArgv[i];
    const auto value = [&](const char* AName) -> const char* {
      const size_t length = std::strlen(AName);
      return argument.compare(0, length, AName) == 0 ? AArgv[i] + length : nullptr;
    };
    if (const char* runs = value("--runs="))
      options.Runs = std::max(1, std::atoi(runs));
    else if (const char* mebibytes = value("--mebibytes="))
      options.Total = std::max<int64_t>(1, std::atoll(mebibytes)) << 20;
    else if (const char* batch = value("--batch="))
      options.Batch = std::max(1, std::atoi(batch));
    else if (const char* limit = value("--limit-mib="))
      options.LimitMiB = std::atof(limit);
    else if (const char* only = value("--only="))
      options.Only = only;
    else
      throw std::runtime_error("unknown argument " + argument);
  }
  return options;
}

} // namespace
} // namespace vo

int main(int argc, char** argv)
{
  using namespace vo;
  try {
    const TOptions options = ParseOptions(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    TCertificateFolder files;
    struct TProtocol {
      const char* Name;
      TvoTlsFlags Flags;
      const char* Option;
    };
    const TProtocol protocols[] = {{"TLS 1.2", {tfUseTLS12}, "-tls1_2"}, {"TLS 1.3", {tfUseTLS13}, "-tls1_3"}};
    bool allBelow = true;
    std::printf("%lld MiB per download, BatchSize %d, limit %.0f MiB\n", static_cast<long long>(options.Total >> 20),
                options.Batch, options.LimitMiB);
    for (const TProtocol& protocol : protocols) {
      if (!options.Only.empty() && std::string(protocol.Name) != "TLS " + options.Only)
        continue;
      int below = 0;
      double highest = 0;
      for (int i = 1; i <= options.Runs; ++i) {
        const TRun run = RunOnce(options, files, protocol.Flags, protocol.Option);
        const bool ok = run.Ok && run.PeakMiB < options.LimitMiB;
        below += ok ? 1 : 0;
        highest = std::max(highest, run.PeakMiB);
        std::printf("%s run %2d: %s %8.0f MB/s  peak %7.1f MiB%s\n", protocol.Name, i, run.Ok ? "ok    " : "FAILED",
                    run.Rate, run.PeakMiB, run.Ok ? "" : (", " + HowItEnded(run.Status)).c_str());
        std::fflush(stdout);
      }
      std::printf("%s: %d of %d runs below %.0f MiB, highest peak %.1f MiB\n", protocol.Name, below, options.Runs,
                  options.LimitMiB, highest);
      allBelow = allBelow && below == options.Runs;
    }
    return allBelow ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
}
