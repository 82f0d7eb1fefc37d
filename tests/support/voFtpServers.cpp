/*
 * Starts real FTP servers (vsftpd, pyftpdlib, ProFTPD and pure-ftpd) as child processes for tests,
 * each with its own temporary folder. Every Start follows the same path: PrepareFolders makes the
 * folder and the served root, then Launch leases ports, sets FHost and FPort and calls back into
 * the server class for its command line. Configuration that depends on the address is therefore
 * produced inside that callback. Stop ends the process and removes the folder, logs included, so
 * Log has to be read before it. NewFtpServer picks the class for a kind and reports what is
 * missing.
 */
#include "support/voFtpServers.h"

#include "support/voServerFiles.h"
#include "support/voTestCertificates.h"
#include "support/voTestProcess.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vo::test {

namespace {

constexpr int kStartTimeOutMs = 10000;
// The passive ports follow the control port, so Launch leases 17 ports in all.
constexpr int kPassivePortCount = 16;
constexpr uint16_t kStandardFtpPort = 21;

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

// The eleven arguments are taken by position and must match the list built in
// TPyFtpdServer::Start. For implicit TLS the handler secures the connection first and lets the
// base class send its greeting only once the handshake is done. The + 1 is there because range
// leaves out its end, and the last passive port has to be included.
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

bool Executable(const std::string& APath)
{
  return ::access(APath.c_str(), X_OK) == 0;
}

} // namespace

std::string UnpackedServersFolder()
{
  return VOFTP_UNPACKED_SERVERS_DIR;
}

TFtpServerProcess::~TFtpServerProcess()
{
  Stop();
}

std::string TFtpServerProcess::Log() const
{
  // The main log comes first, then each extra log under a heading with its bare file name.
  std::string text = ReadTextFile(FLogFile);
  for (const std::string& name : FExtraLogFiles)
    text += "\n== " + std::filesystem::path(name).filename().string() + " ==\n" + ReadTextFile(name);
  return text;
}

uint16_t TFtpServerProcess::LastPassivePort() const noexcept
{
  // With control port 40000 this is 40016, the last port of the lease. Meaningful only after
  // Launch has set FPort.
  return static_cast<uint16_t>(FPort + kPassivePortCount);
}

void TFtpServerProcess::Stop() noexcept
{
  // The server goes first, since it keeps its log and other files in the folder that is removed
  // next.
  FDaemon.Stop();
  RemoveTempFolder(FFolder);
}

std::string TFtpServerProcess::CertificateFile() const
{
  // Falls back to the shared test certificate. KeyFile decides separately, so a test that sets its
  // own certificate has to set the matching key too.
  return FCertificate.empty() ? TestCertificates().ServerChain : FCertificate;
}

std::string TFtpServerProcess::KeyFile() const
{
  return FKey.empty() ? TestCertificates().ServerKey : FKey;
}

// Creates the temporary folder with the served root inside and fixes the log's path. An owner of
// -1 leaves the root with the current user. When this fails after the folder was made, FFolder
// still names it, so Stop can remove it.
bool TFtpServerProcess::PrepareFolders(const char* APrefix, uid_t AOwnerUid, gid_t AOwnerGid, std::string& AError)
{
  FFolder = MakeTempFolder(APrefix, AError);
  if (FFolder.empty())
    return false;
  FRoot = FFolder + "/root";
  FLogFile = FFolder + "/server.log";
  std::filesystem::create_directory(FRoot);
  // A server that switches to another user at login can write into the root only if that user owns
  // it.
  if (AOwnerUid != static_cast<uid_t>(-1) && ::chown(FRoot.c_str(), AOwnerUid, AOwnerGid) != 0) {
    AError = "cannot hand the served folder to the test user";
    return false;
  }
  return true;
}

// Runs the server through FDaemon on leased ports, using AConfigure to fill in the arguments. With
// FStandardPort the request names port 21 instead of 0.
bool TFtpServerProcess::Launch(const TConfigure& AConfigure, std::string& AError)
{
  // An IPv6 server takes the leased ports on ::1.
  const TPortRequest ports{kPassivePortCount + 1, FStandardPort ? kStandardFtpPort : uint16_t{0}, FIpV6 ? "::1" : ""};
  const bool started = FDaemon.StartOnLeasedPorts(
    ports,
    [&](const TPortLease& ALease, TDaemonLaunch& ALaunch, std::string& AConfigureError) {
      // Host and port are set before AConfigure is called, because the configurations and argument
      // lists read them.
      FHost = FIpV6 ? "::1" : ALease.Host();
      FPort = ALease.Port();
      ALaunch.OutputFile = FLogFile;
      return AConfigure(ALaunch.Arguments, AConfigureError);
    },
    kStartTimeOutMs, AError);
  // The extra logs join the error text right away, as a server that refuses its configuration may
  // explain itself only there.
  for (const std::string& name : FExtraLogFiles)
    if (!started)
      AError += "\n== " + std::filesystem::path(name).filename().string() + " ==\n" + ReadTextFile(name);
  return started;
}

bool TVsftpdServer::Available()
{
  return ::access(ProgramPath(), X_OK) == 0;
}

bool TVsftpdServer::Start(TFtpServerTls ATls, std::string& AError)
{
  // Has to come before getpwnam below, which looks up the user created here.
  if (!EnsureVsftpdUser(TestUserName(), TestPassword(), AError))
    return false;
  const passwd* user = ::getpwnam(TestUserName());
  if (!PrepareFolders("voftp-vsftpd-", user->pw_uid, user->pw_gid, AError))
    return false;
  // vsftpd confines its unprivileged process to this directory and expects it to be empty, so it
  // is kept apart from the served root.
  const std::string empty = FFolder + "/empty";
  std::filesystem::create_directory(empty);
  const std::string configFile = FFolder + "/vsftpd.conf";
  return Launch(
    [&](std::vector<std::string>& AArguments, std::string& AConfigureError) {
      std::ostringstream config;
      // background=NO keeps vsftpd in the foreground, where FDaemon can hold and stop it. Protocol
      // logging puts the commands and replies into the log that failure messages show.
      config << VsftpdListenLines(FHost) << "listen_port=" << FPort << "\nbackground=NO\n"
             << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
             << "local_root=" << FRoot << "\nchroot_local_user=NO\n"
             << "pasv_enable=YES\npasv_min_port=" << FirstPassivePort() << "\npasv_max_port=" << LastPassivePort()
             << "\nport_enable=YES\nconnect_from_port_20=NO\n"
             << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
             << "secure_chroot_dir=" << empty << "\npam_service_name=vsftpd\n"
             << "utf8_filesystem=YES\nxferlog_enable=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=" << FLogFile
             << "\nmax_per_ip=0\nmax_clients=0\ndelay_failed_login=0\n";
      // Zero or less leaves vsftpd's built-in idle time-out in force.
      if (FIdleSessionTimeOut > 0)
        config << "idle_session_timeout=" << FIdleSessionTimeOut << "\n";
      if (ATls != TFtpServerTls::stNone) {
        // Explicit and implicit TLS share this block and differ only in implicit_ssl. Logins have
        // to be encrypted in both; FDataProtectionRequired decides whether data connections must
        // be too.
        config << "ssl_enable=YES\nrsa_cert_file=" << CertificateFile() << "\nrsa_private_key_file=" << KeyFile()
               << "\nssl_ciphers=HIGH\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\nforce_local_logins_ssl=YES\n"
               << "force_local_data_ssl=" << (FDataProtectionRequired ? "YES" : "NO") << "\n"
               << "require_ssl_reuse=" << (FRequireSslReuse ? "YES" : "NO") << "\n"
               << "implicit_ssl=" << (ATls == TFtpServerTls::stImplicit ? "YES" : "NO") << "\n";
      }
      if (!WriteTextFile(configFile, config.str())) {
        AConfigureError = "cannot write the vsftpd configuration";
        return false;
      }
      AArguments = {ProgramPath(), configFile};
      return true;
    },
    AError);
}

bool TPyFtpdServer::Available()
{
  // OpenSSL is imported as well because the TLS handler depends on it. The access check comes
  // first, so no interpreter is started when there is none.
  return ::access(InterpreterPath(), X_OK) == 0 && RunTool(InterpreterPath(), {"-c", "import pyftpdlib, OpenSSL"}) == 0;
}

bool TPyFtpdServer::Start(TFtpServerTls ATls, std::string& AError)
{
  // No change of owner: the script's user exists only inside pyftpdlib, and files are accessed as
  // the user running the test.
  if (!PrepareFolders("voftp-pyftpd-", static_cast<uid_t>(-1), static_cast<gid_t>(-1), AError))
    return false;
  const std::string script = FFolder + "/server.py";
  if (!WriteTextFile(script, kPyFtpdScript)) {
    AError = "cannot write the pyftpdlib script";
    return false;
  }
  // The script tests for "none" and "implicit" and treats any other word as explicit TLS.
  const char* mode = ATls == TFtpServerTls::stNone       ? "none"
                     : ATls == TFtpServerTls::stExplicit ? "explicit"
                                                         : "implicit";
  return Launch(
    [&](std::vector<std::string>& AArguments, std::string&) {
      // The order after the script's path is that of the sys.argv unpacking in kPyFtpdScript.
      // Certificate and key are passed even without TLS, since the script expects all eleven
      // values.
      AArguments = {InterpreterPath(),
                    script,
                    FHost,
                    std::to_string(FPort),
                    FRoot,
                    TestUserName(),
                    TestPassword(),
                    mode,
                    CertificateFile(),
                    KeyFile(),
                    std::to_string(FirstPassivePort()),
                    std::to_string(LastPassivePort()),
                    FDataProtectionRequired ? "yes" : "no"};
      return true;
    },
    AError);
}

std::string TProFtpdServer::ProgramPath()
{
  return UnpackedServersFolder() + "/usr/sbin/proftpd";
}

std::string TProFtpdServer::ModuleFolder()
{
  return UnpackedServersFolder() + "/usr/lib/proftpd";
}

bool TProFtpdServer::Available()
{
  // The TLS module is required even if a test wants plain FTP, so one answer holds for every TLS
  // mode.
  return Executable(ProgramPath()) && std::filesystem::exists(ModuleFolder() + "/mod_tls.so");
}

bool TProFtpdServer::DigestModuleAvailable()
{
  return Available() && std::filesystem::exists(ModuleFolder() + "/mod_digest.so");
}

// Writes password and group files in the system's colon-separated format. The account gets the
// numeric ids of the session owner, so uploaded files belong to the user that also owns the served
// root.
bool TProFtpdServer::WriteUserFiles(const std::string& AFolder, const std::string& AUser, const std::string& AHash,
                                    const std::string& AHome)
{
  const TSessionOwner owner = SessionOwner();
  return WritePrivateFile(AFolder + "/passwd", AUser + ":" + AHash + ":" + std::to_string(owner.Uid) + ":" +
                                                 std::to_string(owner.Gid) + "::" + AHome + ":/bin/sh\n") &&
         WritePrivateFile(AFolder + "/group", owner.GroupName + ":x:" + std::to_string(owner.Gid) + ":\n");
}

// The settings that do not depend on TLS or on a particular server type. The passwd and group
// files it names in AFolder are those WriteUserFiles creates, so both calls need the same folder.
std::string TProFtpdServer::BaseConfiguration(const std::string& AHost, int32_t APort, const std::string& AFolder)
{
  const TSessionOwner owner = SessionOwner();
  std::ostringstream config;
  // The process id, scoreboard and log files are placed in AFolder, away from the system's own
  // ProFTPD files. Turning off reverse DNS and the delay engine keeps logins from being slowed
  // down.
  config << "DefaultAddress " << AHost << "\nSocketBindTight on\nPort " << APort << "\nUseIPv6 off\n"
         << "PidFile " << AFolder << "/proftpd.pid\nScoreboardFile " << AFolder << "/proftpd.scoreboard\n"
         << "SystemLog " << AFolder << "/proftpd.log\nTransferLog none\nWtmpLog off\n"
         << "User " << owner.UserName << "\nGroup " << owner.GroupName << "\n"
         << "AuthOrder mod_auth_file.c\nAuthUserFile " << AFolder << "/passwd\nAuthGroupFile " << AFolder << "/group\n"
         << "RequireValidShell off\nUseFtpUsers off\nUseReverseDNS off\nDelayEngine off\n"
         << "<IfModule mod_ctrls.c>\nControlsEngine off\n</IfModule>\n";
  return config.str();
}

bool TProFtpdServer::WriteConfiguration(TFtpServerTls ATls, const std::string& APath, std::string& AError) const
{
  const std::string hash = CryptHash(TestPassword());
  // An empty hash means that hashing failed; it must not end up in the password file.
  if (hash.empty()) {
    AError = "cannot hash the ProFTPD test password";
    return false;
  }
  if (!WriteUserFiles(FFolder, TestUserName(), hash, FRoot)) {
    AError = "cannot write the ProFTPD password files";
    return false;
  }
  std::ostringstream config;
  config << "ServerType standalone\nServerName \"voftp test\"\nServerIdent on \"voftp test server\"\n"
         << BaseConfiguration(FHost, FPort, FFolder)
         << "MaxInstances 64\nMaxLoginAttempts 100\n"
         // No PassivePorts: each session is a process of its own that picks a port of the
         // range at random, and two that pick the same one at once make the later fail
         // with "425 PASV: Address already in use". The kernel's own choice never collides.
         << "AllowOverwrite on\nAllowStoreRestart on\nAllowRetrieveRestart on\nUmask 022\n";
  // Locking the session into its home folder needs chroot, which only root may call.
  if (::geteuid() == 0)
    config << "DefaultRoot ~\n";
  if (ATls != TFtpServerTls::stNone) {
    std::string options;
    // Each option brings its own leading space, so implicit TLS without session reuse gives
    // "TLSOptions UseImplicitSSL NoSessionReuseRequired". With no option the directive is left out
    // below, as it needs at least one.
    if (ATls == TFtpServerTls::stImplicit)
      options += " UseImplicitSSL";
    if (!FRequireSslReuse)
      options += " NoSessionReuseRequired";
    // ModulePath has to precede LoadModule, which searches that folder. For TLSRequired, "on"
    // demands TLS on control and data connections, "ctrl" on the control connection only.
    config << "ModulePath " << ModuleFolder() << "\nLoadModule mod_tls.c\n"
           << "<IfModule mod_tls.c>\nTLSEngine on\nTLSLog " << FFolder << "/tls.log\n"
           << "TLSProtocol TLSv1.2 TLSv1.3\n"
           << "TLSRSACertificateFile " << CertificateFile() << "\nTLSRSACertificateKeyFile " << KeyFile() << "\n"
           << "TLSVerifyClient off\nTLSRenegotiate none\n"
           << "TLSRequired " << (FDataProtectionRequired ? "on" : "ctrl") << "\n";
    if (!options.empty())
      config << "TLSOptions" << options << "\n";
    config << "</IfModule>\n";
  }
  // The TLS block has already written ModulePath when TLS is on, so it is added here only for a
  // plain server.
  if (FDigestModule)
    config << (ATls == TFtpServerTls::stNone ? "ModulePath " + ModuleFolder() + "\n" : std::string())
           << "LoadModule mod_digest.c\n<IfModule mod_digest.c>\nDigestEngine on\n</IfModule>\n";
  if (!WriteTextFile(APath, config.str())) {
    AError = "cannot write the ProFTPD configuration";
    return false;
  }
  return true;
}

bool TProFtpdServer::Start(TFtpServerTls ATls, std::string& AError)
{
  const TSessionOwner owner = SessionOwner();
  if (!PrepareFolders("voftp-proftpd-", owner.Uid, owner.Gid, AError))
    return false;
  // Named before Launch, which appends these logs to the error text when the start fails.
  FExtraLogFiles = {FFolder + "/proftpd.log", FFolder + "/tls.log"};
  const std::string configFile = FFolder + "/proftpd.conf";
  return Launch(
    [&](std::vector<std::string>& AArguments, std::string& AConfigureError) {
      // --nodaemon keeps the process a direct child. WriteConfiguration runs here because it needs
      // the leased port.
      AArguments = {ProgramPath(), "--nodaemon", "--config", configFile};
      return WriteConfiguration(ATls, configFile, AConfigureError);
    },
    AError);
}

std::string TPureFtpdServer::ProgramPath()
{
  return UnpackedServersFolder() + "/usr/sbin/pure-ftpd";
}

std::string TPureFtpdServer::PasswordToolPath()
{
  return UnpackedServersFolder() + "/usr/bin/pure-pw";
}

bool TPureFtpdServer::Available()
{
  return Executable(ProgramPath()) && Executable(PasswordToolPath());
}

bool TPureFtpdServer::Start(TFtpServerTls ATls, std::string& AError)
{
  // Checked before anything is created, so this refusal leaves no folder behind.
  if (ATls == TFtpServerTls::stImplicit) {
    AError = "pure-ftpd as Debian builds it has no implicit TLS";
    return false;
  }
  const TSessionOwner owner = SessionOwner();
  if (!PrepareFolders("voftp-pureftpd-", owner.Uid, owner.Gid, AError))
    return false;
  // The password file written by hand, with a quick SHA-512 crypt hash: pure-pw's own
  // choice, argon2id, costs pure-ftpd over a second at each login. "/./" in the home folder
  // chroots the user there, which only root can.
  const std::string users = FFolder + "/passwd";
  // pure-ftpd reads the compiled database, not the text file; pure-pw's mkdb turns one into the
  // other.
  const std::string database = FFolder + "/passwd.pdb";
  const std::string hash = CryptHash(TestPassword());
  const std::string home = FRoot + (::geteuid() == 0 ? "/./" : "");
  // The order matters: the hash is checked before it is written, and the text file has to exist
  // before mkdb reads it. Any failure ends in the same message.
  if (hash.empty() ||
      !WritePrivateFile(users, std::string(TestUserName()) + ":" + hash + ":" + std::to_string(owner.Uid) + ":" +
                                 std::to_string(owner.Gid) + "::" + home + "::::::::::::\n") ||
      RunTool(PasswordToolPath(), {"mkdb", database, "-f", users}) != 0) {
    AError = "cannot write the pure-ftpd password database";
    return false;
  }
  // pure-ftpd wants the certificate and its key in one file.
  const std::string certificate = FFolder + "/certificate.pem";
  // Written as a private file because it holds the key. Without TLS it is neither created nor
  // named on the command line.
  if (ATls != TFtpServerTls::stNone &&
      !WritePrivateFile(certificate, ReadTextFile(CertificateFile()) + "\n" + ReadTextFile(KeyFile()))) {
    AError = "cannot write the pure-ftpd certificate";
    return false;
  }
  return Launch(
    [&](std::vector<std::string>& AArguments, std::string&) {
      // pure-ftpd gets its settings as arguments, so there is no configuration file to write here.
      // --bind takes address and port joined by a comma, the passive range its two ends joined by
      // a colon.
      AArguments = {ProgramPath(),
                    "--bind",
                    FHost + "," + std::to_string(FPort),
                    "--login",
                    "puredb:" + database,
                    "--passiveportrange",
                    std::to_string(FirstPassivePort()) + ":" + std::to_string(LastPassivePort()),
                    "--noanonymous",
                    "--dontresolve",
                    "--minuid",
                    "1",
                    "--maxclientsnumber",
                    "64",
                    "--pidfile",
                    FFolder + "/pure-ftpd.pid"};
      // Level 2 refuses sessions without TLS on the control connection; level 3 demands it for
      // data connections as well.
      if (ATls != TFtpServerTls::stNone)
        AArguments.insert(AArguments.end(), {"--tls", FDataProtectionRequired ? "3" : "2", "--certfile", certificate});
      return true;
    },
    AError);
}

// Returns a server that is not started yet, or null with AMissing set. AMissing is left alone on
// success, and a kind other than the first three is taken as pure-ftpd.
std::unique_ptr<TFtpServerProcess> NewFtpServer(TFtpServerKind AKind, std::string& AMissing)
{
  if (AKind == TFtpServerKind::skVsftpd) {
    if (TVsftpdServer::Available())
      return std::make_unique<TVsftpdServer>();
    AMissing = "vsftpd is not installed";
  } else if (AKind == TFtpServerKind::skPyFtpd) {
    if (TPyFtpdServer::Available())
      return std::make_unique<TPyFtpdServer>();
    AMissing = "python3-pyftpdlib or python3-openssl is not installed";
  } else if (AKind == TFtpServerKind::skProFtpd) {
    if (TProFtpdServer::Available())
      return std::make_unique<TProFtpdServer>();
    AMissing = "ProFTPD is not unpacked in " + UnpackedServersFolder() + " (run scripts/setup.sh tests)";
  } else {
    if (TPureFtpdServer::Available())
      return std::make_unique<TPureFtpdServer>();
    AMissing = "pure-ftpd is not unpacked in " + UnpackedServersFolder() + " (run scripts/setup.sh tests)";
  }
  return nullptr;
}

} // namespace vo::test
