/*
 * Runs the voftp program as a child process and collects its exit code and output. TCliProcess
 * sends the standard streams through files in a temporary folder: Start forks, Signal may
 * interrupt, Wait reaps and reads the files, and RunVoftp does all of it in one call.
 * RunVoftpOnTerminal uses a pseudo-terminal instead, to answer a prompt. Both ways end in Reap,
 * which enforces the deadline.
 */
#include "cli/voCliRunner.h"

#include "support/voTestProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace vo::test {
namespace {

using TClock = std::chrono::steady_clock;

std::string ReadWhole(const std::string& APath)
{
  std::ifstream file(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The pointers lead into AArguments, which must stay alive and unchanged until execv; the closing
// null ends the list.
std::vector<char*> ArgumentVector(std::vector<std::string>& AArguments)
{
  std::vector<char*> argv;
  for (std::string& argument : AArguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// In the child: environment and folder, then the program.
[[noreturn]] void ExecVoftp(const std::vector<std::string>& AArguments, const TCliRunSetup& ASetup)
{
  for (const auto& [name, value] : ASetup.Environment)
    setenv(name.c_str(), value.c_str(), 1);
  if (!ASetup.Folder.empty() && chdir(ASetup.Folder.c_str()) != 0)
    _exit(126);
  std::vector<std::string> arguments = {VoftpProgram()};
  arguments.insert(arguments.end(), AArguments.begin(), AArguments.end());
  std::vector<char*> argv = ArgumentVector(arguments);
  execv(argv[0], argv.data());
  // Reached only when execv fails.
  _exit(127);
}

// Waits for APid until ADeadline, killing it then; the exit status, -1 when killed.
int Reap(pid_t APid, TClock::time_point ADeadline, bool& ATimedOut)
{
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(APid, &status, WNOHANG);
    if (done == APid)
      break;
    // Tested after waitpid, so a child that has already ended keeps its real status even past the
    // deadline.
    if (TClock::now() >= ADeadline) {
      ATimedOut = true;
      kill(APid, SIGKILL);
      // Collects the killed child so that no zombie remains.
      waitpid(APid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by any signal gives -1 as well; only ATimedOut tells a timeout apart.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string VoftpProgram()
{
  return VOFTP_CLI_PROGRAM;
}

TCliProcess::~TCliProcess()
{
  // Still positive only if Wait has not reaped the child, which must be gone before its folder is
  // removed.
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  RemoveTempFolder(FFolder);
}

bool TCliProcess::Start(const std::vector<std::string>& AArguments, const TCliRunSetup& ASetup)
{
  std::string error;
  FFolder = MakeTempFolder("voftp-cli-run", error);
  if (FFolder.empty())
    return false;
  {
    // The block closes the file before the fork, so the child finds the whole input.
    std::ofstream input(FFolder + "/stdin", std::ios::binary);
    input << ASetup.Input;
  }
  FPid = fork();
  if (FPid < 0)
    return false;
  if (FPid == 0) {
    const int in = open((FFolder + "/stdin").c_str(), O_RDONLY);
    // With files, unlike pipes, the child cannot block on a full buffer while nobody reads.
    const int out = open((FFolder + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((FFolder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    // Our own process group: a signal to the test's terminal group stays away.
    setpgid(0, 0);
    ExecVoftp(AArguments, ASetup);
  }
  return true;
}

void TCliProcess::Signal(int ASignal)
{
  // After Wait FPid is -1, and kill with -1 would signal every process the test may reach.
  if (FPid > 0)
    kill(FPid, ASignal);
}

TCliRunResult TCliProcess::Wait(int ATimeOutMs)
{
  TCliRunResult result;
  if (FPid <= 0)
    return result;
  result.ExitCode = Reap(FPid, TClock::now() + std::chrono::milliseconds(ATimeOutMs), result.TimedOut);
  // The number may be reused once reaped, so the destructor must not signal it.
  FPid = -1;
  result.Out = ReadWhole(FFolder + "/stdout");
  result.Err = ReadWhole(FFolder + "/stderr");
  return result;
}

TCliRunResult RunVoftp(const std::vector<std::string>& AArguments, const TCliRunSetup& ASetup)
{
  TCliProcess process;
  if (!process.Start(AArguments, ASetup))
    return {};
  return process.Wait(ASetup.TimeOutMs);
}

// Types AInput once, after AWaitFor has appeared. The terminal merges both output streams, so
// everything lands in Out and Err stays empty.
TCliRunResult RunVoftpOnTerminal(const std::vector<std::string>& AArguments, const std::string& AWaitFor,
                                 const std::string& AInput, const TCliRunSetup& ASetup)
{
  TCliRunResult result;
  int master = -1;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 24;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0)
    return result;
  if (pid == 0)
    ExecVoftp(AArguments, ASetup);
  const auto deadline = TClock::now() + std::chrono::milliseconds(ASetup.TimeOutMs);
  bool typed = false;
  for (;;) {
    // Searches all output so far, so a prompt split over two reads is still found.
    if (!typed && result.Out.find(AWaitFor) != std::string::npos) {
      typed = true;
      if (write(master, AInput.data(), AInput.size()) < 0)
        break;
    }
    pollfd wait{master, POLLIN, 0};
    const int remaining =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count());
    // Waits at most 100 ms at a time and never past the deadline: with 40 ms left it waits 40.
    if (remaining <= 0 || poll(&wait, 1, std::min(remaining, 100)) < 0)
      break;
    if (wait.revents == 0)
      continue;
    char buffer[4096];
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0)
      break; // EIO: the terminal's other side is closed, the program is done
    result.Out.append(buffer, static_cast<size_t>(count));
  }
  // Shares the loop's deadline, so the time limit covers the whole run.
  result.ExitCode = Reap(pid, deadline, result.TimedOut);
  close(master);
  return result;
}

bool WaitForFileSize(const std::string& APath, int64_t AMinimum, int ATimeOutMs)
{
  const auto deadline = TClock::now() + std::chrono::milliseconds(ATimeOutMs);
  while (TClock::now() < deadline) {
    struct stat info {};
    // A file that does not exist yet counts as too small, so the wait goes on.
    if (stat(APath.c_str(), &info) == 0 && info.st_size >= AMinimum)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

} // namespace vo::test
