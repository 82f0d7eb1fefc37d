/*
 * Runs openssl s_server as a child process and talks to it through two pipes. Start spawns it and
 * reads its output until the line naming the chosen port is complete; from then on the wait calls
 * pull output into one growing buffer and search that, so text printed earlier is still found.
 * Output is read only inside those waits, with no thread behind them, and the buffer is never
 * cleared: a repeated report matches its first appearance.
 */
#include "support/voOpenSslServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vo::test {

namespace {

using TClock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as waiting for ever.
int MillisecondsLeft(TClock::time_point ADeadline)
{
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

TOpenSslServer::~TOpenSslServer()
{
  if (FInput >= 0)
    close(FInput);
  Stop();
  if (FOutputFd >= 0)
    close(FOutputFd);
}

void TOpenSslServer::Stop()
{
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    // Reaping leaves no zombie, and clearing FPid keeps a second Stop from signalling a process
    // that has since been given the same number.
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
}

bool TOpenSslServer::Available()
{
  return std::system("openssl version >/dev/null 2>&1 && stdbuf --version >/dev/null 2>&1") == 0;
}

bool TOpenSslServer::Start(const std::vector<std::string>& AArguments, std::string& AError)
{
  int input[2];
  int output[2];
  // Close-on-exec keeps the pipe ends themselves out of the child, which gets only the copies made
  // by dup2 below. If it inherited the write end of its own input, closing FInput would never give
  // it an end of file.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    AError = "pipe failed";
    return false;
  }
  // s_server writes its reports through stdio, which a pipe would hold back: line buffering
  // lets a test wait for each report as it happens.
  std::vector<std::string> arguments = {"stdbuf", "-oL", "openssl", "s_server", "-accept", "127.0.0.1:0"};
  arguments.insert(arguments.end(), AArguments.begin(), AArguments.end());
  // These pointers lead into the strings of arguments, which must not change until the spawn is
  // done.
  std::vector<char*> argv;
  for (auto& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  const int spawned = posix_spawnp(&FPid, "stdbuf", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. Were output[1] left open here, reading would never see the end
  // of the output once the child exits.
  close(input[0]);
  close(output[1]);
  FInput = input[1];
  FOutputFd = output[0];
  if (spawned != 0) {
    FPid = -1;
    AError = "cannot run openssl";
    return false;
  }
  const std::string announcement = "ACCEPT 127.0.0.1:";
  const bool announced = WaitUntil(
    [&] {
      const size_t at = FOutput.find(announcement);
      return at != std::string::npos && FOutput.find('\n', at) != std::string::npos;
    },
    10000);
  if (!announced) {
    AError = "s_server did not start: " + FOutput;
    return false;
  }
  FPort = static_cast<uint16_t>(std::atoi(FOutput.c_str() + FOutput.find(announcement) + announcement.size()));
  if (FPort == 0) {
    AError = "s_server reported no port: " + FOutput;
    return false;
  }
  return true;
}

void TOpenSslServer::Send(const std::string& AText)
{
  size_t done = 0;
  while (done < AText.size()) {
    const ssize_t written = write(FInput, AText.data() + done, AText.size() - done);
    // A signal only interrupts the write, which is tried again; other failures drop the rest of
    // the text silently.
    if (written <= 0 && errno != EINTR)
      return;
    if (written > 0)
      done += static_cast<size_t>(written);
  }
}

bool TOpenSslServer::ReadOutput(int ATimeOutMs)
{
  pollfd watched{FOutputFd, POLLIN, 0};
  if (poll(&watched, 1, ATimeOutMs) <= 0)
    return false;
  char buffer[4096];
  const ssize_t received = read(FOutputFd, buffer, sizeof buffer);
  if (received <= 0)
    return false;
  FOutput.append(buffer, static_cast<size_t>(received));
  return true;
}

bool TOpenSslServer::WaitUntil(const std::function<bool()>& ADone, int ATimeOutMs)
{
  const auto deadline = TClock::now() + std::chrono::milliseconds(ATimeOutMs);
  while (!ADone()) {
    const int left = MillisecondsLeft(deadline);
    // ReadOutput fails on time-out and at the end of the output alike; the condition is then
    // judged one last time on what has arrived.
    if (left == 0 || !ReadOutput(left))
      return ADone();
  }
  return true;
}

bool TOpenSslServer::WaitForOutput(const std::string& AText, int ATimeOutMs)
{
  return WaitUntil([&] { return FOutput.find(AText) != std::string::npos; }, ATimeOutMs);
}

bool TOpenSslServer::WaitForExit(int ATimeOutMs)
{
  const auto deadline = TClock::now() + std::chrono::milliseconds(ATimeOutMs);
  while (FPid > 0) {
    if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
      FPid = -1;
      return true;
    }
    if (MillisecondsLeft(deadline) == 0)
      return false;
    // Reading on while waiting keeps the child from blocking on a full pipe and so never exiting.
    // The short sleep prevents a busy loop once the pipe has ended, when reads fail at once.
    if (!ReadOutput(50))
      usleep(10000);
  }
  return true;
}

} // namespace vo::test
