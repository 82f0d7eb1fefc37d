#include "support/voDanteServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>
#include <thread>

namespace vo::test {

namespace {

constexpr int kStartTimeOutMs = 10000;
constexpr int kStopTimeOutMs = 5000;
constexpr int kPollIntervalMs = 20;

// A loopback port nobody listens on right now (the kernel's choice for port 0).
uint16_t FreeLoopbackPort()
{
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0)
    return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(handle);
  return port;
}

bool Accepts(uint16_t APort)
{
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(APort);
  const bool connected = ::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(handle);
  return connected;
}

// Runs AProgram with AArguments, feeding AInput to its standard input; its exit code, or
// -1 when it could not run.
int RunTool(const char* AProgram, const std::vector<std::string>& AArguments, const std::string& AInput)
{
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0)
    return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(input[0]);
    ::close(input[1]);
    return -1;
  }
  if (pid == 0) {
    ::dup2(input[0], STDIN_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(AProgram));
    for (const std::string& argument : AArguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(AProgram, argv.data());
    ::_exit(127);
  }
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

} // namespace

TDanteServer::~TDanteServer()
{
  Stop();
}

bool TDanteServer::Available()
{
  return ::access(ProgramPath(), X_OK) == 0;
}

bool TDanteServer::EnsureTestUser(std::string& AError)
{
  // Creating the user and setting its password (every time, so that a user left by an
  // older run still matches) need root; so does dante's password check.
  if (::geteuid() != 0) {
    AError = std::string("the SOCKS test user ") + TestUserName() + " can only be set up by root";
    return false;
  }
  if (::getpwnam(TestUserName()) == nullptr &&
      RunTool("/usr/sbin/useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", TestUserName()},
              {}) != 0) {
    AError = std::string("useradd ") + TestUserName() + " failed";
    return false;
  }
  if (RunTool("/usr/sbin/chpasswd", {}, std::string(TestUserName()) + ":" + TestPassword() + "\n") != 0) {
    AError = "chpasswd failed for the test user";
    return false;
  }
  return true;
}

std::string TDanteServer::WriteConfiguration(TAuthentication AAuthentication) const
{
  const std::string path = FFolder + "/danted.conf";
  std::ofstream file(path);
  file << "logoutput: " << FFolder << "/danted.log\n"
       << "internal: 127.0.0.1 port = " << FPort << "\n"
       << "external: 127.0.0.1\n"
       << "external: ::1\n"
       << "socksmethod: " << (AAuthentication == TAuthentication::daUserName ? "username" : "none") << "\n"
       << "clientmethod: none\n";
  // Only root may switch users; without these lines dante runs as whoever started it.
  if (::geteuid() == 0)
    file << "user.privileged: root\n"
         << "user.unprivileged: nobody\n";
  file << "client pass { from: 127.0.0.0/8 to: 0/0 }\n"
       << "socks pass { from: 127.0.0.0/8 to: 0/0 command: connect }\n";
  return path;
}

bool TDanteServer::Start(TAuthentication AAuthentication, std::string& AError)
{
  Stop();
  char folder[] = "/tmp/voftp-dante-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    AError = std::string("cannot create a temporary folder: ") + std::strerror(errno);
    return false;
  }
  FFolder = folder;
  FPort = FreeLoopbackPort();
  const std::string configuration = WriteConfiguration(AAuthentication);
  const std::string pidFile = FFolder + "/danted.pid";
  FPid = ::fork();
  if (FPid < 0) {
    AError = std::string("fork failed: ") + std::strerror(errno);
    return false;
  }
  if (FPid == 0) {
    // Its own process group, so that Stop reaches the helpers danted forks as well.
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(ProgramPath(), ProgramPath(), "-f", configuration.c_str(), "-p", pidFile.c_str(), "-N", "1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(FPid, FPid);
  for (int waited = 0; waited < kStartTimeOutMs; waited += kPollIntervalMs) {
    if (Accepts(FPort))
      return true;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      AError = "danted exited at start-up: " + Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  AError = "danted did not accept connections within 10 s: " + Log();
  Stop();
  return false;
}

void TDanteServer::Stop() noexcept
{
  if (FPid > 0) {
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
    FPid = -1;
  }
  if (!FFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
    FFolder.clear();
  }
}

std::string TDanteServer::Log() const
{
  std::ifstream file(FFolder + "/danted.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace vo::test
