#include "support/voFtpServers.h"

#include "support/voTestCertificates.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vo::test {

namespace {

constexpr int kStartTimeOutMs = 10000;
constexpr int kStopTimeOutMs = 5000;
constexpr int kPollIntervalMs = 20;
constexpr int kPassivePortCount = 16;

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

// A free port with room for the passive range above it (below 65535).
uint16_t FreeControlPort()
{
  for (int attempt = 0; attempt < 50; ++attempt) {
    const uint16_t port = FreeLoopbackPort();
    if (port != 0 && port < 65535 - kPassivePortCount - 1)
      return port;
  }
  return 0;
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

int RunShell(const std::string& ACommand)
{
  const int status = std::system(ACommand.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteFile(const std::string& AFileName, const std::string& AText)
{
  std::ofstream file(AFileName, std::ios::binary | std::ios::trunc);
  file << AText;
  return static_cast<bool>(file);
}

// Creates the system user vsftpd logs in when it is missing (tests run as root).
bool EnsureSystemUser(const char* AName, const char* APassword, std::string& AError)
{
  // vsftpd changes to the home folder before local_root, so it must exist.
  if (::getpwnam(AName) == nullptr &&
      RunShell(std::string("useradd -M -d / -s /bin/bash ") + AName + " >/dev/null 2>&1") != 0) {
    AError = std::string("cannot create the test user ") + AName + " (useradd failed; not root?)";
    return false;
  }
  if (RunShell(std::string("echo '") + AName + ":" + APassword + "' | chpasswd >/dev/null 2>&1") != 0) {
    AError = std::string("cannot set the password of ") + AName;
    return false;
  }
  return true;
}

const char* const kPyFtpdScript = R"PY(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

port, root, user, password, mode, cert, key, pasv_first, pasv_last = sys.argv[1:10]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")

if mode == "none":
    class Handler(FTPHandler):
        pass
else:
    class Handler(TLS_FTPHandler):
        certfile = cert
        keyfile = key
        tls_control_required = True
        tls_data_required = True

    if mode == "implicit":
        class Implicit(Handler):
            def handle(self):
                self.secure_connection(self.ssl_context)

            def handle_ssl_established(self):
                super().handle()
        Handler = Implicit

Handler.authorizer = authorizer
Handler.passive_ports = range(int(pasv_first), int(pasv_last) + 1)
Handler.permit_foreign_addresses = False
server = FTPServer(("127.0.0.1", int(port)), Handler)
server.serve_forever()
)PY";

} // namespace

TFtpServerProcess::~TFtpServerProcess()
{
  Stop();
}

std::string TFtpServerProcess::Log() const
{
  std::ifstream file(FLogFile);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void TFtpServerProcess::Stop() noexcept
{
  if (FPid > 0) {
    ::kill(-FPid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < kStopTimeOutMs && done == 0; waited += kPollIntervalMs) {
      done = ::waitpid(FPid, &status, WNOHANG);
      if (done == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
    }
    if (done == 0) {
      ::kill(-FPid, SIGKILL);
      ::waitpid(FPid, &status, 0);
    }
    // Helpers forked by the daemon share its process group.
    ::kill(-FPid, SIGKILL);
    FPid = -1;
  }
  if (!FFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
    FFolder.clear();
  }
}

std::string TFtpServerProcess::CertificateFile() const
{
  return FCertificate.empty() ? TestCertificates().ServerChain : FCertificate;
}

std::string TFtpServerProcess::KeyFile() const
{
  return FKey.empty() ? TestCertificates().ServerKey : FKey;
}

bool TFtpServerProcess::PrepareFolders(const char* APrefix, uid_t AOwnerUid, gid_t AOwnerGid, std::string& AError)
{
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(APrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    AError = "cannot create a temporary folder";
    return false;
  }
  FFolder = pattern;
  // The daemon works as the test user inside it.
  ::chmod(FFolder.c_str(), 0755);
  FRoot = FFolder + "/root";
  FLogFile = FFolder + "/server.log";
  std::filesystem::create_directory(FRoot);
  if (AOwnerUid != static_cast<uid_t>(-1) && ::chown(FRoot.c_str(), AOwnerUid, AOwnerGid) != 0) {
    AError = "cannot hand the served folder to the test user";
    return false;
  }
  FPort = FreeControlPort();
  if (FPort == 0) {
    AError = "no free loopback port";
    return false;
  }
  return true;
}

bool TFtpServerProcess::Launch(const std::string& AProgram, const std::string& AArguments, std::string& AError)
{
  const std::string command = "exec " + AProgram + " " + AArguments + " >" + FLogFile + " 2>&1";
  const pid_t pid = ::fork();
  if (pid < 0) {
    AError = "fork failed";
    return false;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  FPid = pid;
  for (int waited = 0; waited < kStartTimeOutMs; waited += kPollIntervalMs) {
    if (Accepts(FPort))
      return true;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      AError = AProgram + " ended at start: " + Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  AError = AProgram + " did not accept connections within 10 s: " + Log();
  return false;
}

bool TVsftpdServer::Available()
{
  return ::access(ProgramPath(), X_OK) == 0;
}

bool TVsftpdServer::Start(TFtpServerTls ATls, bool ARequireSslReuse, std::string& AError)
{
  if (!EnsureSystemUser(TestUserName(), TestPassword(), AError))
    return false;
  const passwd* user = ::getpwnam(TestUserName());
  if (!PrepareFolders("voftp-vsftpd-", user->pw_uid, user->pw_gid, AError))
    return false;
  const std::string empty = FFolder + "/empty";
  std::filesystem::create_directory(empty);
  std::ostringstream config;
  config << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << FPort << "\nbackground=NO\n"
         << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
         << "local_root=" << FRoot << "\nchroot_local_user=NO\n"
         << "pasv_enable=YES\npasv_min_port=" << FPort + 1 << "\npasv_max_port=" << FPort + kPassivePortCount << "\n"
         << "port_enable=YES\nconnect_from_port_20=NO\n"
         << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
         << "secure_chroot_dir=" << empty << "\npam_service_name=vsftpd\n"
         << "utf8_filesystem=YES\nxferlog_enable=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=" << FLogFile << "\n"
         << "max_per_ip=0\nmax_clients=0\ndelay_failed_login=0\n";
  if (ATls != TFtpServerTls::stNone) {
    config << "ssl_enable=YES\nrsa_cert_file=" << CertificateFile() << "\nrsa_private_key_file=" << KeyFile() << "\n"
           << "ssl_ciphers=HIGH\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
           << "require_ssl_reuse=" << (ARequireSslReuse ? "YES" : "NO") << "\n"
           << "implicit_ssl=" << (ATls == TFtpServerTls::stImplicit ? "YES" : "NO") << "\n";
  }
  const std::string configFile = FFolder + "/vsftpd.conf";
  if (!WriteFile(configFile, config.str())) {
    AError = "cannot write the vsftpd configuration";
    return false;
  }
  return Launch(ProgramPath(), configFile, AError);
}

bool TPyFtpdServer::Available()
{
  return ::access(InterpreterPath(), X_OK) == 0 &&
         RunShell(std::string(InterpreterPath()) + " -c 'import pyftpdlib, OpenSSL' >/dev/null 2>&1") == 0;
}

bool TPyFtpdServer::Start(TFtpServerTls ATls, std::string& AError)
{
  if (!PrepareFolders("voftp-pyftpd-", static_cast<uid_t>(-1), static_cast<gid_t>(-1), AError))
    return false;
  const std::string script = FFolder + "/server.py";
  if (!WriteFile(script, kPyFtpdScript)) {
    AError = "cannot write the pyftpdlib script";
    return false;
  }
  const char* mode = ATls == TFtpServerTls::stNone ? "none" : ATls == TFtpServerTls::stExplicit ? "explicit" : "implicit";
  std::ostringstream arguments;
  arguments << script << " " << FPort << " " << FRoot << " " << TestUserName() << " " << TestPassword() << " "
            << mode << " " << CertificateFile() << " " << KeyFile() << " " << FPort + 1 << " "
            << FPort + kPassivePortCount;
  return Launch(InterpreterPath(), arguments.str(), AError);
}

} // namespace vo::test
