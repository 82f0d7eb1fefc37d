/*
 * Puts a real FTP proxy, ProFTPD's mod_proxy or ftp-proxy, in front of a test server that runs
 * already. Start makes a temporary folder, leases the ports and, once these are known, writes the
 * configuration for the chosen kind and sets the command line. For mod_proxy it also hands the
 * folder to the user the daemon will run as, which has to come after the last file is written. All
 * files and logs live in that folder and Stop deletes it, so Log() has to be called before Stop.
 */
#include "support/voFtpProxyServers.h"

#include "support/voServerFiles.h"
#include "support/voTestCertificates.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace vo::test {

namespace {

constexpr int kStartTimeOutMs = 10000;
// The lease takes one port more than this: the control port FPort, then the passive ports behind
// it. With FPort 40000 they are 40001 to 40016.
constexpr int kPassivePortCount = 16;

bool Executable(const std::string& APath)
{
  return ::access(APath.c_str(), X_OK) == 0;
}

bool IsModProxy(TFtpProxyServer::TKind AKind)
{
  return AKind != TFtpProxyServer::TKind::fkFtpProxy;
}

// What mod_proxy's ProxyForwardMethod calls the kind's login scheme.
const char* ForwardMethod(TFtpProxyServer::TKind AKind)
{
  return AKind == TFtpProxyServer::TKind::fkModProxyProxyLoginThenUserAtHost ? "proxyuser,user@host" : "user@host";
}

} // namespace

bool TFtpProxyServer::Available(TKind AKind, std::string& AMissing)
{
  if (!IsModProxy(AKind)) {
    if (Executable(FtpProxyPath()))
      return true;
    AMissing = "ftp-proxy is not installed";
    return false;
  }
  // TProFtpdServer::Available() also looks for mod_tls.so, which the proxy configuration loads for
  // each mod_proxy kind.
  if (TProFtpdServer::Available() && std::filesystem::exists(TProFtpdServer::ModuleFolder() + "/mod_proxy.so"))
    return true;
  AMissing = "ProFTPD with mod_proxy is not unpacked in " + UnpackedServersFolder() + " (run scripts/setup.sh tests)";
  return false;
}

// Writes the password files, the certificate copies and the configuration into FFolder. FHost and
// FPort must already be set from the lease, and HandOverFolder must follow, since the daemon reads
// these files as another user when the tests run as root.
bool TFtpProxyServer::WriteModProxyConfiguration(TKind AKind, const TFtpServerProcess& ABackend, TFtpServerTls ATls,
                                                 const std::string& APath, std::string& AError) const
{
  const std::string hash = CryptHash(ProxyPassword());
  // The proxy's own login exists for each mod_proxy kind, but only the "proxyuser,user@host"
  // method asks for it.
  if (hash.empty() || !TProFtpdServer::WriteUserFiles(FFolder, ProxyUserName(), hash, FFolder)) {
    AError = "cannot write the proxy's password files";
    return false;
  }
  const std::string tables = FFolder + "/tables";
  std::filesystem::create_directories(tables);
  // Copies that the proxy's own user can read.
  const std::string certificate = FFolder + "/server-chain.pem";
  const std::string key = FFolder + "/server-key.pem";
  if (!WritePrivateFile(certificate, ReadTextFile(TestCertificates().ServerChain)) ||
      !WritePrivateFile(key, ReadTextFile(TestCertificates().ServerKey))) {
    AError = "cannot copy the test certificates for the proxy";
    return false;
  }
  const bool tls = ATls != TFtpServerTls::stNone;
  std::ostringstream config;
  config << "ServerType standalone\nServerName \"voftp test proxy\"\n"
         << TProFtpdServer::BaseConfiguration(FHost, FPort, FFolder) << "MaxInstances 64\nPassivePorts " << FPort + 1
         << " " << FPort + kPassivePortCount << "\n"
         << "ModulePath " << TProFtpdServer::ModuleFolder()
         << "\n"
         // mod_proxy takes its OpenSSL from mod_tls, also when no TLS is spoken.
         << "LoadModule mod_tls.c\nLoadModule mod_proxy.c\n"
         << "<IfModule mod_proxy.c>\nProxyEngine on\nProxyLog " << FFolder << "/proxy.log\n"
         << "ProxyTables " << tables << "\nProxyTimeoutConnect 5sec\n"
         << "ProxyTLSEngine off\n";
  if (AKind == TKind::fkModProxyReverse)
    config << "ProxyRole reverse\nProxyReverseServers ftp://" << ABackend.Host() << ":" << ABackend.Port() << "\n";
  else
    config << "ProxyRole forward\nProxyForwardMethod " << ForwardMethod(AKind) << "\n"
           << "ProxyForwardTo ^127\\.0\\.0\\.1(:[0-9]+)?$\n";
  // mod_proxy forwards for clients of a class that has ProxyForwardEnabled on; without this class
  // it would refuse the test's own connections.
  config << "</IfModule>\n"
         << "<Class loopback>\nFrom 127.0.0.0/8\nProxyForwardEnabled on\n</Class>\n";
  // This covers the client's side of the proxy. The side towards the server stays plain through
  // ProxyTLSEngine off.
  if (tls)
    config << "<IfModule mod_tls.c>\nTLSEngine on\nTLSLog " << FFolder << "/tls.log\n"
           << "TLSProtocol TLSv1.2 TLSv1.3\nTLSRSACertificateFile " << certificate << "\n"
           << "TLSRSACertificateKeyFile " << key << "\n"
           << "TLSVerifyClient off\nTLSRenegotiate none\nTLSRequired on\n</IfModule>\n";
  if (!WriteTextFile(APath, config.str())) {
    AError = "cannot write the mod_proxy configuration";
    return false;
  }
  return true;
}

bool TFtpProxyServer::WriteFtpProxyConfiguration(const TFtpServerProcess& ABackend, const std::string& APath,
                                                 std::string& AError) const
{
  // ftp-proxy chroots there and, as its own user, writes a copy of its configuration to
  // the configuration's own path inside it.
  const std::string rundir = FFolder + "/run";
  // The configuration's full folder path is repeated below rundir: for /tmp/x/ftp-proxy.conf the
  // copy goes to /tmp/x/run/tmp/x.
  const std::string copyFolder = rundir + std::filesystem::path(APath).parent_path().string();
  std::filesystem::create_directories(copyFolder);
  const TSessionOwner owner = SessionOwner();
  // Walks up from the copy's folder to rundir itself and stops when the path gets shorter than
  // rundir. In the example it hands over /tmp/x/run/tmp/x, /tmp/x/run/tmp and /tmp/x/run, but not
  // /tmp/x. Without root no owner is changed.
  for (std::filesystem::path folder = copyFolder; ::geteuid() == 0 && folder.string().size() >= rundir.size();
       folder = folder.parent_path())
    if (::chown(folder.c_str(), owner.Uid, owner.Gid) != 0) {
      AError = "cannot hand ftp-proxy's run folder to " + owner.UserName;
      return false;
    }
  std::ostringstream config;
  config << "[-Global-]\nServerType standalone\nListen " << FHost << "\nPort " << FPort << "\n"
         << "DestinationAddress " << ABackend.Host() << "\nDestinationPort " << ABackend.Port() << "\n"
         << "AllowMagicUser yes\n"
         << "PassiveMinDataPort " << FPort + 1 << "\nPassiveMaxDataPort " << FPort + kPassivePortCount << "\n"
         << "LogDestination " << FFolder << "/ftp-proxy.log\nLogLevel DBG\n"
         << "PidFile " << FFolder << "/ftp-proxy.pid\nServerRoot " << rundir << "\n"
         << "MaxClients 64\nForkLimit 10000\n";
  // By number: the names would be looked up inside the chroot.
  if (::geteuid() == 0)
    config << "User " << owner.Uid << "\nGroup " << owner.Gid << "\n";
  if (!WriteTextFile(APath, config.str())) {
    AError = "cannot write the ftp-proxy configuration";
    return false;
  }
  return true;
}

bool TFtpProxyServer::Start(TKind AKind, const TFtpServerProcess& ABackend, TFtpServerTls ATls, std::string& AError)
{
  // Ends a proxy started earlier with this object before its folder and ports are replaced.
  Stop();
  // Implicit TLS is refused for each kind, explicit TLS for ftp-proxy alone. Nothing has been
  // created yet at this point.
  if (ATls == TFtpServerTls::stImplicit || (ATls != TFtpServerTls::stNone && !IsModProxy(AKind))) {
    AError = IsModProxy(AKind) ? "the mod_proxy launcher speaks explicit TLS only" : "ftp-proxy has no TLS";
    return false;
  }
  FFolder = MakeTempFolder("voftp-ftpproxy-", AError);
  if (FFolder.empty())
    return false;
  const std::string configFile = FFolder + (IsModProxy(AKind) ? "/proftpd.conf" : "/ftp-proxy.conf");
  // The configuration is written in the callback because the ports it names are known only from
  // the lease.
  const bool started = FDaemon.StartOnLeasedPorts(
    {kPassivePortCount + 1, 0, {}},
    [&](const TPortLease& ALease, TDaemonLaunch& ALaunch, std::string& AConfigureError) {
      FHost = ALease.Host();
      FPort = ALease.Port();
      ALaunch.OutputFile = FFolder + "/output.log";
      if (!IsModProxy(AKind)) {
        // ftp-proxy is started under the caller's own user and changes to the session owner
        // through its User and Group settings, unlike mod_proxy below.
        ALaunch.Arguments = {FtpProxyPath(), "-d", "-n", "-f", configFile};
        return WriteFtpProxyConfiguration(ABackend, configFile, AConfigureError);
      }
      ALaunch.Arguments = {TProFtpdServer::ProgramPath(), "--nodaemon", "--config", configFile};
      // Not root from the start: a session that logged in to the proxy has lost the right
      // to enter the chroot mod_proxy keeps root sessions in, and a proxy that never was
      // root needs none.
      const TSessionOwner owner = SessionOwner();
      ALaunch.RunAsUid = owner.Uid;
      ALaunch.RunAsGid = owner.Gid;
      return WriteModProxyConfiguration(AKind, ABackend, ATls, configFile, AConfigureError) &&
             HandOverFolder(owner, AConfigureError);
    },
    kStartTimeOutMs, AError);
  if (started)
    return true;
  AError.push_back('\n');
  // The logs have to be read before Stop() deletes the folder they are in.
  AError.append(Log());
  Stop();
  return false;
}

bool TFtpProxyServer::HandOverFolder(const TSessionOwner& AOwner, std::string& AError) const
{
  if (::geteuid() != 0)
    return true;
  std::error_code failed;
  // A failed chown is remembered in failed while the loop goes on, and makes the check below
  // report the error. The iterator does not yield FFolder itself, so that is handed over
  // separately.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(FFolder, failed))
    if (::chown(entry.path().c_str(), AOwner.Uid, AOwner.Gid) != 0)
      failed = std::make_error_code(std::errc::operation_not_permitted);
  if (failed || ::chown(FFolder.c_str(), AOwner.Uid, AOwner.Gid) != 0) {
    AError = "cannot hand the proxy's folder to " + AOwner.UserName;
    return false;
  }
  return true;
}

void TFtpProxyServer::Stop() noexcept
{
  // The daemon goes first, since it still writes its logs and state files into the folder.
  FDaemon.Stop();
  RemoveTempFolder(FFolder);
}

std::string TFtpProxyServer::Log() const
{
  std::string text;
  // The names cover both programs; those without any text add no heading. name + 1 leaves out the
  // slash in the heading.
  for (const char* name : {"/output.log", "/proftpd.log", "/proxy.log", "/tls.log", "/ftp-proxy.log"}) {
    const std::string part = ReadTextFile(FFolder + name);
    if (!part.empty())
      text += std::string("== ") + (name + 1) + " ==\n" + part;
  }
  return text;
}

} // namespace vo::test
