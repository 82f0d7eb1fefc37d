#include "support/voProxyServers.h"

#include "tls/voCryptHash.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vo::test {

namespace {

constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kTinyProxy = "/usr/bin/tinyproxy";
constexpr const char* kBasicHelper = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char* kDigestHelper = "/usr/lib/squid/digest_file_auth";
constexpr const char* kHtpasswd = "/usr/bin/htpasswd";
constexpr int kStartTimeOutMs = 20000;
constexpr int kStopTimeOutMs = 5000;
constexpr int kPollIntervalMs = 20;

bool Executable(const char* APath)
{
  return ::access(APath, X_OK) == 0;
}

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

// Runs AProgram with AArguments and AInput on its standard input; its exit code, or -1.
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
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(AProgram)};
    for (const std::string& argument : AArguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(AProgram, argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  if (!AInput.empty() && ::write(input[1], AInput.data(), AInput.size()) < 0) {
    // The exit code tells.
  }
  ::close(input[1]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Run as root, the proxies change to an unprivileged user, which must reach their files.
void HandOver(const std::string& AFolder, const char* AUser)
{
  if (::geteuid() != 0)
    return;
  const passwd* user = ::getpwnam(AUser);
  if (!user)
    return;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(AFolder, ignored))
    if (::chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) {
      // The proxy's start-up error names what it could not open.
    }
  if (::chown(AFolder.c_str(), user->pw_uid, user->pw_gid) != 0) {
    // As above.
  }
}

std::string ReadFile(const std::string& APath)
{
  std::ifstream file(APath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace

TProxyServer::~TProxyServer()
{
  Stop();
}

bool TProxyServer::Available(TKind AKind, TAuthentication AAuthentication, std::string& AMissing)
{
  std::vector<const char*> needed;
  if (AKind == TKind::pkTinyProxy) {
    needed = {kTinyProxy};
  } else {
    needed = {kSquid};
    if (AAuthentication == TAuthentication::saBasic)
      needed.insert(needed.end(), {kBasicHelper, kHtpasswd});
    if (AAuthentication == TAuthentication::saDigest)
      needed.push_back(kDigestHelper);
  }
  for (const char* program : needed)
    if (!Executable(program)) {
      AMissing = std::string(program) + " is not installed";
      return false;
    }
  return true;
}

bool TProxyServer::WriteSquidConfiguration(TAuthentication AAuthentication, std::string& APath, std::string& AError)
{
  APath = FFolder + "/squid.conf";
  std::ofstream file(APath);
  file << "http_port 127.0.0.1:" << FPort << "\n"
       << "pid_filename " << FFolder << "/squid.pid\n"
       << "cache_log " << FFolder << "/cache.log\n"
       << "access_log stdio:" << FFolder << "/access.log\n"
       << "cache deny all\n"
       << "cache_mem 8 MB\n"
       << "pinger_enable off\n"
       << "shutdown_lifetime 0 seconds\n"
       << "coredump_dir " << FFolder << "\n"
       << "acl from_loopback src 127.0.0.0/8 ::1\n"
       << "acl to_loopback dst 127.0.0.0/8 ::1\n"
       << "acl CONNECT method CONNECT\n";
  const std::string users = FFolder + "/users";
  switch (AAuthentication) {
  case TAuthentication::saNone:
    file << "http_access allow CONNECT from_loopback to_loopback\n";
    break;
  case TAuthentication::saBasic:
    if (RunTool(kHtpasswd, {"-b", "-c", users, UserName(), Password()}, {}) != 0) {
      AError = "htpasswd failed";
      return false;
    }
    file << "auth_param basic program " << kBasicHelper << " " << users << "\n"
         << "auth_param basic realm " << Realm() << "\n";
    break;
  case TAuthentication::saDigest:
    // htdigest asks for the password on its terminal, so Start writes the file itself.
    file << "auth_param digest program " << kDigestHelper << " -c " << users << "\n"
         << "auth_param digest realm " << Realm() << "\n";
    break;
  }
  if (AAuthentication != TAuthentication::saNone)
    file << "acl authenticated proxy_auth REQUIRED\n"
         << "http_access allow CONNECT from_loopback to_loopback authenticated\n";
  file << "http_access deny all\n";
  return true;
}

std::string TProxyServer::WriteTinyProxyConfiguration() const
{
  const std::string path = FFolder + "/tinyproxy.conf";
  std::ofstream file(path);
  // Without a ConnectPort line tinyproxy allows CONNECT to every port.
  file << "Port " << FPort << "\n"
       << "Listen 127.0.0.1\n"
       << "Timeout 60\n"
       << "LogFile \"" << FFolder << "/tinyproxy.log\"\n"
       << "LogLevel Info\n"
       << "PidFile \"" << FFolder << "/tinyproxy.pid\"\n"
       << "MaxClients 20\n"
       << "Allow 127.0.0.1\n"
       << "BasicAuth " << UserName() << " " << Password() << "\n";
  if (::geteuid() == 0)
    file << "User nobody\nGroup nogroup\n";
  return path;
}

bool TProxyServer::Start(TKind AKind, TAuthentication AAuthentication, std::string& AError)
{
  Stop();
  char folder[] = "/tmp/voftp-proxy-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    AError = std::string("cannot create a temporary folder: ") + std::strerror(errno);
    return false;
  }
  FFolder = folder;
  ::chmod(folder, 0755);
  FPort = FreeLoopbackPort();
  if (AKind == TKind::pkTinyProxy) {
    if (AAuthentication != TAuthentication::saBasic) {
      AError = "the tinyproxy launcher knows only Basic authentication";
      return false;
    }
    const std::string configuration = WriteTinyProxyConfiguration();
    HandOver(FFolder, "nobody");
    return Launch({kTinyProxy, "-d", "-c", configuration}, "tinyproxy", AError);
  }
  std::string configuration;
  if (!WriteSquidConfiguration(AAuthentication, configuration, AError))
    return false;
  if (AAuthentication == TAuthentication::saDigest) {
    // The helper's -c form, as htdigest writes it: user:realm:MD5(user:realm:password).
    std::ofstream users(FFolder + "/users");
    users << UserName() << ":" << Realm() << ":"
          << GetMd5HashHex(std::string(UserName()) + ":" + Realm() + ":" + Password()) << "\n";
  }
  HandOver(FFolder, "proxy");
  return Launch({kSquid, "-N", "-f", configuration}, "squid", AError);
}

bool TProxyServer::Launch(const std::vector<std::string>& AArguments, const std::string& AName, std::string& AError)
{
  const std::string output = FFolder + "/output.log";
  FPid = ::fork();
  if (FPid < 0) {
    AError = std::string("fork failed: ") + std::strerror(errno);
    return false;
  }
  if (FPid == 0) {
    // Its own process group, so that Stop reaches the helpers it starts as well.
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, STDIN_FILENO);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : AArguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(FPid, FPid);
  for (int waited = 0; waited < kStartTimeOutMs; waited += kPollIntervalMs) {
    if (Accepts(FPort))
      return true;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      AError = AName + " exited at start-up: " + Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  AError = AName + " did not accept connections within 20 s: " + Log();
  Stop();
  return false;
}

void TProxyServer::Stop() noexcept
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

std::string TProxyServer::Log() const
{
  return ReadFile(FFolder + "/output.log") + ReadFile(FFolder + "/cache.log") + ReadFile(FFolder + "/tinyproxy.log");
}

} // namespace vo::test
