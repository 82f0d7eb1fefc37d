#include "support/voFtpServers.h"

#include "support/voTestCertificates.h"
#include "support/voTestProcess.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vo::test {

namespace {

constexpr int kStartTimeOutMs = 10000;
constexpr int kPassivePortCount = 16;
constexpr uint16_t kStandardFtpPort = 21;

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

bool WriteFile(const std::string& AFileName, const std::string& AText)
{
  std::ofstream file(AFileName, std::ios::binary | std::ios::trunc);
  file << AText;
  return static_cast<bool>(file);
}

// The system user vsftpd logs in (its login goes through PAM, which wants a real shell).
bool EnsureVsftpdUser(const char* AName, const char* APassword, std::string& AError)
{
  return EnsureSystemUser(AName, APassword, "/bin/bash", AError);
}

// vsftpd listens on one family only: IPv6 with listen_ipv6, else IPv4.
std::string VsftpdListenLines(const std::string& AHost)
{
  if (AHost.find(':') != std::string::npos)
    return "listen=NO\nlisten_ipv6=YES\nlisten_address6=" + AHost + "\n";
  return "listen=YES\nlisten_address=" + AHost + "\n";
}

const char* const kPyFtpdScript = R"PY(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

host, port, root, user, password, mode, cert, key, pasv_first, pasv_last, data_required = sys.argv[1:12]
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
        tls_data_required = data_required == "yes"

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
server = FTPServer((host, int(port)), Handler)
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
  FDaemon.Stop();
  RemoveTempFolder(FFolder);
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
  FFolder = MakeTempFolder(APrefix, AError);
  if (FFolder.empty())
    return false;
  FRoot = FFolder + "/root";
  FLogFile = FFolder + "/server.log";
  std::filesystem::create_directory(FRoot);
  if (AOwnerUid != static_cast<uid_t>(-1) && ::chown(FRoot.c_str(), AOwnerUid, AOwnerGid) != 0) {
    AError = "cannot hand the served folder to the test user";
    return false;
  }
  if (FStandardPort) {
    FHost = FreeLoopbackAddressFor(kStandardFtpPort, kPassivePortCount + 1);
    FPort = FHost.empty() ? 0 : kStandardFtpPort;
  } else {
    FPort = FreeControlPort();
  }
  if (FPort == 0) {
    AError = "no free loopback port";
    return false;
  }
  return true;
}

bool TFtpServerProcess::Launch(const std::vector<std::string>& AArguments, std::string& AError)
{
  if (FDaemon.StartListening(AArguments, FLogFile, FPort, kStartTimeOutMs, AError, FHost))
    return true;
  AError += ": " + Log();
  return false;
}

bool TVsftpdServer::Available()
{
  return ::access(ProgramPath(), X_OK) == 0;
}

bool TVsftpdServer::Start(TFtpServerTls ATls, std::string& AError)
{
  if (!EnsureVsftpdUser(TestUserName(), TestPassword(), AError))
    return false;
  const passwd* user = ::getpwnam(TestUserName());
  if (!PrepareFolders("voftp-vsftpd-", user->pw_uid, user->pw_gid, AError))
    return false;
  const std::string empty = FFolder + "/empty";
  std::filesystem::create_directory(empty);
  std::ostringstream config;
  config << VsftpdListenLines(FHost) << "listen_port=" << FPort << "\nbackground=NO\n"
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
           << "ssl_ciphers=HIGH\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\nforce_local_logins_ssl=YES\n"
           << "force_local_data_ssl=" << (FDataProtectionRequired ? "YES" : "NO") << "\n"
           << "require_ssl_reuse=" << (FRequireSslReuse ? "YES" : "NO") << "\n"
           << "implicit_ssl=" << (ATls == TFtpServerTls::stImplicit ? "YES" : "NO") << "\n";
  }
  const std::string configFile = FFolder + "/vsftpd.conf";
  if (!WriteFile(configFile, config.str())) {
    AError = "cannot write the vsftpd configuration";
    return false;
  }
  return Launch({ProgramPath(), configFile}, AError);
}

bool TPyFtpdServer::Available()
{
  return ::access(InterpreterPath(), X_OK) == 0 &&
         RunTool(InterpreterPath(), {"-c", "import pyftpdlib, OpenSSL"}) == 0;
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
  return Launch({InterpreterPath(), script, FHost, std::to_string(FPort), FRoot, TestUserName(), TestPassword(), mode,
                 CertificateFile(), KeyFile(), std::to_string(FPort + 1), std::to_string(FPort + kPassivePortCount),
                 FDataProtectionRequired ? "yes" : "no"},
                AError);
}

std::unique_ptr<TFtpServerProcess> NewFtpServer(TFtpServerKind AKind, std::string& AMissing)
{
  if (AKind == TFtpServerKind::skVsftpd) {
    if (TVsftpdServer::Available())
      return std::make_unique<TVsftpdServer>();
    AMissing = "vsftpd is not installed";
  } else {
    if (TPyFtpdServer::Available())
      return std::make_unique<TPyFtpdServer>();
    AMissing = "python3-pyftpdlib or python3-openssl is not installed";
  }
  return nullptr;
}

} // namespace vo::test
