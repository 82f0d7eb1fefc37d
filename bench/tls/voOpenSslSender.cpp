/*
 * Runs `openssl s_server` as a child process whose standard input and output are pipes, so that a
 * benchmark can download from it. The caller picks a port, constructs the sender, connects with
 * retries while the child starts, and waits for the handshake report before feeding zeros into the
 * input pipe. Stopping the child breaks that pipe, which releases a feeder blocked in a write on
 * another thread.
 */
#include "voOpenSslSender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vo::bench {

int32_t FreeLoopbackPort()
{
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 here, so the kernel picks a free one and getsockname reads it back.
  const bool bound = ::bind(handle, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(handle);
  if (!bound)
    throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

TOpenSslSender::TOpenSslSender(const std::vector<std::string>& AArguments, int32_t APort)
{
  int input[2];
  int output[2];
  // Close-on-exec keeps this process's pipe ends out of the child; the dup2 copies below do not
  // inherit the flag.
  if (::pipe2(input, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> arguments = {"stdbuf",   "-oL", "openssl", "s_server",
                                        "-naccept", "1",   "-accept", "127.0.0.1:" + std::to_string(APort)};
  arguments.insert(arguments.end(), AArguments.begin(), AArguments.end());
  std::vector<char*> argv;
  for (auto& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&FPid, "stdbuf", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // The child's ends are closed here by now. Otherwise a write to the input would not fail, nor a
  // read of the output end, once s_server is gone.
  FInput = input[1];
  FOutput = output[0];
  if (spawned != 0) {
    FPid = -1;
    throw std::runtime_error("cannot run openssl s_server");
  }
}

TOpenSslSender::~TOpenSslSender()
{
  Stop();
  ::close(FInput);
  ::close(FOutput);
}

bool TOpenSslSender::WaitForHandshake()
{
  std::string report;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Searches all text so far, since the phrase may be split between two reads.
  while (report.find("CIPHER is") == std::string::npos) {
    // Recomputed each round, so that many small reads cannot stretch the total wait.
    const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd watched{FOutput, POLLIN, 0};
    if (left <= 0 || ::poll(&watched, 1, static_cast<int>(left)) <= 0)
      return false;
    char buffer[4096];
    const ssize_t got = ::read(FOutput, buffer, sizeof buffer);
    if (got <= 0)
      return false;
    report.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

void TOpenSslSender::Stop()
{
  if (FPid <= 0)
    return;
  ::kill(FPid, SIGTERM);
  ::waitpid(FPid, nullptr, 0);
  // Makes a second call, such as the destructor's, do nothing instead of signalling a reaped
  // process id.
  FPid = -1;
}

void FeedZeros(int AFd, int64_t ATotal)
{
  constexpr int64_t kBlock = 1 << 20;
  std::vector<char> block(kBlock, 0);
  for (int64_t written = 0; written < ATotal;) {
    const ssize_t result = ::write(AFd, block.data(), static_cast<size_t>(std::min(kBlock, ATotal - written)));
    // The process must ignore SIGPIPE; otherwise a broken pipe ends it before write can return -1.
    if (result <= 0)
      return;
    written += result;
  }
}

void OpenWhenListening(TvoTcpClientConnection& AConnection, int32_t APort)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    try {
      AConnection.Open("127.0.0.1", APort);
      return;
    } catch (const EvoSocketError&) {
      // Checked only after a failed attempt.
      if (std::chrono::steady_clock::now() > deadline)
        throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

} // namespace vo::bench
