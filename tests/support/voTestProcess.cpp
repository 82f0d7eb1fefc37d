#include "support/voTestProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vo::test {

namespace {

constexpr int kStopTimeOutMs = 5000;
constexpr int kPollIntervalMs = 20;
constexpr size_t kOutputTailSize = 2000;
constexpr int kConnectTimeOutMs = 1000;

sockaddr_in LoopbackAddress(uint16_t APort, in_addr_t AHost = htonl(INADDR_LOOPBACK))
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = AHost;
  address.sin_port = htons(APort);
  return address;
}

std::vector<char*> ArgumentVector(const std::vector<std::string>& AArguments)
{
  std::vector<char*> argv;
  for (const std::string& argument : AArguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In a forked child: standard input from AInput (or /dev/null), output to AOutput (or
// /dev/null), then exec. Never returns.
[[noreturn]] void ExecChild(const std::vector<std::string>& AArguments, int AInput, const std::string& AOutput)
{
  const int input = AInput >= 0 ? AInput : ::open("/dev/null", O_RDONLY);
  const int output =
    AOutput.empty() ? ::open("/dev/null", O_WRONLY) : ::open(AOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(input, STDIN_FILENO);
  ::dup2(output, STDOUT_FILENO);
  ::dup2(output, STDERR_FILENO);
  // Nothing of the test process lives on in the child: not its listening sockets, which a
  // start-up check would otherwise take for the daemon's, nor the parent's start pipe.
  ::close_range(3, ~0U, 0);
  std::vector<char*> argv = ArgumentVector(AArguments);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// An address as the kernel's socket tables write it: each 32-bit word of the address in
// the machine's byte order, in hexadecimal. Also the form of "all addresses" of the family.
void KernelTableAddress(const std::string& AHost, std::string& AWanted, std::string& AAny)
{
  in6_addr address6{};
  const bool ipV6 = ::inet_pton(AF_INET6, AHost.c_str(), &address6) == 1;
  const uint32_t* words = ipV6 ? reinterpret_cast<const uint32_t*>(&address6) : nullptr;
  const uint32_t address4 = ipV6 ? 0 : ::inet_addr(AHost.c_str());
  const int count = ipV6 ? 4 : 1;
  char word[16];
  AWanted.clear();
  for (int i = 0; i < count; ++i) {
    std::snprintf(word, sizeof word, "%08X", static_cast<unsigned>(ipV6 ? words[i] : address4));
    AWanted += word;
  }
  AAny.assign(static_cast<size_t>(8 * count), '0');
}

// The inode of the socket listening on AHost:APort (or on all addresses of its family),
// from the kernel's table: 0 when nothing listens there, -1 when the table cannot be read.
long long ListeningSocketInode(const std::string& AHost, uint16_t APort)
{
  std::string wanted;
  std::string any;
  KernelTableAddress(AHost, wanted, any);
  std::ifstream table(AHost.find(':') != std::string::npos ? "/proc/net/tcp6" : "/proc/net/tcp");
  std::string line;
  if (!std::getline(table, line))
    return -1;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    long long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    const size_t colon = local.find(':');
    if (state != "0A" || colon == std::string::npos || std::strtoul(local.c_str() + colon + 1, nullptr, 16) != APort)
      continue;
    const std::string address = local.substr(0, colon);
    if (address == wanted || address == any)
      return inode;
  }
  return 0;
}

// The process group of process APid (from /proc/APid/stat); -1 when unknown.
pid_t ProcessGroupOf(const std::string& APid)
{
  std::ifstream file("/proc/" + APid + "/stat");
  std::string stat;
  std::getline(file, stat);
  // The command name in brackets may hold anything; the fields after it do not.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos)
    return -1;
  std::istringstream fields(stat.substr(end + 1));
  std::string state;
  pid_t parent = 0;
  pid_t group = -1;
  return fields >> state >> parent >> group ? group : -1;
}

// Whether a process of process group AGroup holds the socket AInode.
bool GroupHoldsSocket(pid_t AGroup, ino_t AInode)
{
  const std::string target = "socket:[" + std::to_string(AInode) + "]";
  std::error_code ignored;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || ProcessGroupOf(pid) != AGroup)
      continue;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(fd.path(), unreadable).string() == target)
        return true;
    }
  }
  return false;
}

enum class TListener { lsNone, lsDaemon, lsSomeoneElse };

// Who listens on AHost:APort: the daemon of process group AGroup, someone who took the
// port before it, or nobody yet. Where the kernel's tables cannot be read, whoever
// accepts there counts as the daemon.
TListener ListenerOn(pid_t AGroup, const std::string& AHost, uint16_t APort)
{
  const long long inode = ListeningSocketInode(AHost, APort);
  if (inode < 0)
    return LoopbackAccepts(APort, AHost) ? TListener::lsDaemon : TListener::lsNone;
  if (inode == 0)
    return TListener::lsNone;
  return GroupHoldsSocket(AGroup, static_cast<ino_t>(inode)) ? TListener::lsDaemon : TListener::lsSomeoneElse;
}

// The end of a daemon's output, for an error message.
std::string OutputTail(const std::string& AFileName)
{
  if (AFileName.empty())
    return {};
  std::ifstream file(AFileName);
  std::stringstream text;
  text << file.rdbuf();
  const std::string all = text.str();
  return all.size() > kOutputTailSize ? all.substr(all.size() - kOutputTailSize) : all;
}

} // namespace

uint16_t FreeLoopbackPort()
{
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0)
    return 0;
  sockaddr_in address = LoopbackAddress(0);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(handle);
  return port;
}

// Whether an IPv6 address (such as ::1) accepts connections on APort.
bool LoopbackAcceptsIpV6(uint16_t APort, const std::string& AHost)
{
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(APort);
  if (::inet_pton(AF_INET6, AHost.c_str(), &address.sin6_addr) != 1)
    return false;
  const int handle = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0)
    return false;
  const bool connected = ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(handle);
  return connected;
}

bool LoopbackAccepts(uint16_t APort, const std::string& AHost)
{
  if (AHost.find(':') != std::string::npos)
    return LoopbackAcceptsIpV6(APort, AHost);
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0)
    return false;
  const sockaddr_in address = LoopbackAddress(APort, ::inet_addr(AHost.c_str()));
  bool connected = ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // A listener whose queue is full leaves the connect hanging: the wait is bounded.
  pollfd pending{handle, POLLOUT, 0};
  if (!connected && errno == EINPROGRESS && ::poll(&pending, 1, kConnectTimeOutMs) == 1) {
    int error = 0;
    socklen_t size = sizeof error;
    connected = ::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::close(handle);
  return connected;
}

bool LoopbackPortFree(uint16_t APort, const std::string& AHost)
{
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0)
    return false;
  const int on = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = LoopbackAddress(APort, ::inet_addr(AHost.c_str()));
  const bool bound = ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(handle);
  return bound;
}

int RunTool(const std::string& AProgram, const std::vector<std::string>& AArguments, const std::string& AInput)
{
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0)
    return -1;
  std::vector<std::string> arguments{AProgram};
  arguments.insert(arguments.end(), AArguments.begin(), AArguments.end());
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(input[0]);
    ::close(input[1]);
    return -1;
  }
  if (pid == 0)
    ExecChild(arguments, input[0], {});
  ::close(input[0]);
  if (!AInput.empty() && ::write(input[1], AInput.data(), AInput.size()) < 0) {
    // The tool's exit code tells what went wrong.
  }
  ::close(input[1]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

bool EnsureSystemUser(const std::string& AName, const std::string& APassword, const std::string& AShell,
                      std::string& AError)
{
  if (::geteuid() != 0) {
    AError = "the test user " + AName + " can only be set up by root";
    return false;
  }
  // The password is set every time, so that a user left by an older run still matches.
  if (::getpwnam(AName.c_str()) == nullptr &&
      RunTool("/usr/sbin/useradd", {"--no-create-home", "--home-dir", "/", "--shell", AShell, AName}) != 0) {
    AError = "useradd " + AName + " failed";
    return false;
  }
  if (RunTool("/usr/sbin/chpasswd", {}, AName + ":" + APassword + "\n") != 0) {
    AError = "chpasswd failed for the test user " + AName;
    return false;
  }
  return true;
}

std::string MakeTempFolder(const std::string& APrefix, std::string& AError)
{
  std::string pattern = (std::filesystem::temp_directory_path() / (APrefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    AError = std::string("cannot create a temporary folder: ") + std::strerror(errno);
    return {};
  }
  // Daemons that drop to another user must still reach their files.
  ::chmod(pattern.c_str(), 0755);
  return pattern;
}

void RemoveTempFolder(std::string& AFolder) noexcept
{
  if (AFolder.empty())
    return;
  std::error_code ignored;
  std::filesystem::remove_all(AFolder, ignored);
  AFolder.clear();
}

bool TDaemonProcess::StartListening(const std::vector<std::string>& AArguments, const std::string& AOutputFile,
                                    uint16_t APort, int ATimeOutMs, std::string& AError, const std::string& AHost)
{
  return Start(AArguments, AOutputFile, AError) && WaitUntilAccepts(APort, ATimeOutMs, AError, AHost);
}

bool TDaemonProcess::StartOnLeasedPorts(const TPortRequest& ARequest, const TDaemonPreparation& APrepare,
                                        int ATimeOutMs, std::string& AError)
{
  for (int attempt = 1;; ++attempt) {
    Stop();
    const bool leased = ARequest.FixedPort != 0 ? FLease.AcquireOnOwnAddress(ARequest.FixedPort, ARequest.Count, AError)
                                                : FLease.Acquire(ARequest.Count, AError);
    TDaemonLaunch launch;
    if (!leased || !APrepare(FLease, launch, AError) || !Start(launch, AError))
      return false;
    const std::string& host = ARequest.ListenHost.empty() ? FLease.Host() : ARequest.ListenHost;
    if (Await(FLease.Port(), ATimeOutMs, host, AError) == TStartOutcome::soListening)
      return true;
    const bool exited = FPid <= 0;
    if (!exited || attempt == kStartAttempts) {
      AError += " (attempt " + std::to_string(attempt) + ")";
      const std::string output = OutputTail(launch.OutputFile);
      if (!output.empty())
        AError += ": " + output;
      Stop();
      return false;
    }
  }
}

bool TDaemonProcess::Start(const std::vector<std::string>& AArguments, const std::string& AOutputFile,
                           std::string& AError)
{
  return Start(TDaemonLaunch{AArguments, AOutputFile}, AError);
}

bool TDaemonProcess::Start(const TDaemonLaunch& ALaunch, std::string& AError)
{
  Kill();
  FName = std::filesystem::path(ALaunch.Arguments.at(0)).filename().string();
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) {
    AError = std::string("pipe failed: ") + std::strerror(errno);
    return false;
  }
  FPid = ::fork();
  if (FPid < 0) {
    ::close(started[0]);
    ::close(started[1]);
    AError = std::string("fork failed: ") + std::strerror(errno);
    return false;
  }
  if (FPid == 0) {
    ::setpgid(0, 0);
    if (ALaunch.RunAsUid != static_cast<uid_t>(-1) &&
        (::setgroups(0, nullptr) != 0 || ::setgid(ALaunch.RunAsGid) != 0 || ::setuid(ALaunch.RunAsUid) != 0))
      ::_exit(126);
    ExecChild(ALaunch.Arguments, -1, ALaunch.OutputFile);
  }
  ::setpgid(FPid, FPid);
  // The pipe ends when the child has let go of everything it inherited.
  ::close(started[1]);
  pollfd done{started[0], POLLIN, 0};
  char ignored = 0;
  if (::poll(&done, 1, kStopTimeOutMs) == 1 && ::read(started[0], &ignored, 1) < 0) {
    // The start-up wait that follows tells what became of the child.
  }
  ::close(started[0]);
  return true;
}

bool TDaemonProcess::WaitUntilAccepts(uint16_t APort, int ATimeOutMs, std::string& AError, const std::string& AHost)
{
  return Await(APort, ATimeOutMs, AHost, AError) == TStartOutcome::soListening;
}

TDaemonProcess::TStartOutcome TDaemonProcess::Await(uint16_t APort, int ATimeOutMs, const std::string& AHost,
                                                    std::string& AError)
{
  for (int waited = 0; waited < ATimeOutMs; waited += kPollIntervalMs) {
    int status = 0;
    // A daemon that failed to bind may have lost the port to a listener that answers in
    // its place: it counts only once it holds the listening socket itself.
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      AError = FName + " exited at start-up";
      return TStartOutcome::soExited;
    }
    if (ListenerOn(FPid, AHost, APort) == TListener::lsDaemon)
      return TStartOutcome::soListening;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  AError = FName + " did not accept connections within " + std::to_string(ATimeOutMs / 1000) + " s";
  Kill();
  return TStartOutcome::soTimedOut;
}

void TDaemonProcess::Stop() noexcept
{
  Kill();
  FLease.Release();
}

void TDaemonProcess::Kill() noexcept
{
  if (FPid <= 0)
    return;
  ::kill(-FPid, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < kStopTimeOutMs && !ended; waited += kPollIntervalMs) {
    ended = ::waitpid(FPid, &status, WNOHANG) == FPid;
    if (!ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  if (!ended) {
    ::kill(-FPid, SIGKILL);
    ::waitpid(FPid, &status, 0);
  }
  // Helpers the daemon forked share its group and may outlive it.
  ::kill(-FPid, SIGKILL);
  FPid = -1;
}

} // namespace vo::test
