// Peak memory of the FTP component facing a hostile server that answers its greeting with
// 1 GiB: one line without an end, or continuation lines of two lengths (the line count
// and the byte count of a reply are bounded separately). Each case runs in a child
// process of its own, so that its peak resident size (ru_maxrss) is its own; a plain
// greeting gives the base line. Prints one row per case: the error the component gave
// and the peak in MiB.
#include "ftp/voFtp.h"
#include "voBenchLoopback.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int64_t kHostileBytes = int64_t{1} << 30;

struct TCase {
  const char* Name;
  /// 0: a plain greeting; otherwise the length of each line (without CR LF); -1: one
  /// line without an end.
  int64_t LineLength;
};

// Sends the hostile greeting as fast as the client takes it, until it is sent or the
// client has gone.
void Serve(int AListener, int64_t ALineLength)
{
  const int peer = ::accept4(AListener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0)
    return;
  std::string chunk;
  if (ALineLength == 0)
    chunk = "220 Ready\r\n";
  else if (ALineLength < 0)
    chunk = "220 " + std::string(1 << 20, 'x');
  else
    while (chunk.size() < (1u << 20))
      chunk += "220-" + std::string(static_cast<size_t>(ALineLength) - 4, 'c') + "\r\n";
  for (int64_t sent = 0; sent < kHostileBytes;) {
    const ssize_t done = ::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (done <= 0 || ALineLength == 0)
      break;
    sent += done;
  }
  // After a plain greeting, one answer to each command of the login and the goodbye.
  const char* const answers[] = {"230 Logged in\r\n", "500 No FEAT\r\n", "221 Bye\r\n"};
  char buffer[256];
  for (const char* answer : answers)
    if (ALineLength != 0 || ::recv(peer, buffer, sizeof buffer, 0) <= 0 ||
        ::send(peer, answer, std::char_traits<char>::length(answer), MSG_NOSIGNAL) <= 0)
      break;
  ::close(peer);
}

// The child: one component against one hostile server; the exit code tells the outcome.
int RunCase(const TCase& ACase)
{
  int32_t port = 0;
  const int listener = vo::bench::ListenOnLoopback(port);
  if (listener < 0)
    return 90;
  std::thread server(Serve, listener, ACase.LineLength);
  int32_t code = 0;
  {
    vo::TvoFtp ftp;
    ftp.SetServer("127.0.0.1");
    ftp.SetPort(port);
    ftp.SetTimeOut(60000);
    try {
      ftp.Open();
    } catch (const vo::Exception& e) {
      code = e.ErrorCode();
    }
    ftp.Close();
  }
  server.join();
  ::close(listener);
  std::printf("%-34s error %6d", ACase.Name, code);
  std::fflush(stdout);
  return 0;
}

} // namespace

int main()
{
  const TCase cases[] = {{"PlainGreeting (base line)", 0},
                         {"OneLineOf1GiBWithoutAnEnd", -1},
                         {"ContinuationLinesOf1KiB", 1024},
                         {"ContinuationLinesOf80Bytes", 80}};
  std::printf("%-34s %12s %s\n", "case", "", "peak RSS");
  for (const TCase& c : cases) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0)
      ::_exit(RunCase(c));
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("%s failed\n", c.Name);
      return 1;
    }
    std::printf("  %8.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  }
  return 0;
}
