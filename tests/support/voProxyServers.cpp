/*
 * Runs a real squid or tinyproxy on a loopback port for one test, with its files in a temporary
 * folder. Start makes the folder and hands Launch a lambda that writes the configuration and sets
 * the command line. Launch leases a port, stores it in FPort and only then calls that lambda,
 * because the configuration and squid's service name contain the port. Stop ends the process
 * before it removes the folder, so the logs have to be read before Stop.
 */
#include "support/voProxyServers.h"

#include "support/voTestProcess.h"
#include "tls/voCryptHash.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vo::test {

namespace {

constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kTinyProxy = "/usr/bin/tinyproxy";
constexpr const char* kBasicHelper = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char* kDigestHelper = "/usr/lib/squid/digest_file_auth";
constexpr const char* kHtpasswd = "/usr/bin/htpasswd";
constexpr int kStartTimeOutMs = 20000;

bool Executable(const char* APath)
{
  return ::access(APath, X_OK) == 0;
}

bool OffersBasic(TProxyServer::TAuthentication AAuthentication)
{
  return AAuthentication == TProxyServer::TAuthentication::saBasic ||
         AAuthentication == TProxyServer::TAuthentication::saBasicAndDigest;
}

bool OffersDigest(TProxyServer::TAuthentication AAuthentication)
{
  return AAuthentication == TProxyServer::TAuthentication::saDigest ||
         AAuthentication == TProxyServer::TAuthentication::saBasicAndDigest;
}

// Run as root, the proxies change to an unprivileged user, which must reach their files.
void HandOver(const std::string& AFolder, const char* AUser)
{
  // Without root the proxy keeps the user of the test run, who already owns the files.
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
  // The iterator yields only what is inside the folder, so the folder itself needs its own call.
  if (::chown(AFolder.c_str(), user->pw_uid, user->pw_gid) != 0) {
    // As above.
  }
}

std::string ReadFile(const std::string& APath)
{
  // A file that cannot be opened gives an empty string, which lets Log ask for the files of both
  // proxies.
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
    if (OffersBasic(AAuthentication))
      needed.insert(needed.end(), {kBasicHelper, kHtpasswd});
    if (OffersDigest(AAuthentication))
      needed.push_back(kDigestHelper);
  }
  // The first program that cannot be run ends the search, so AMissing names just that one.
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
  // The pid file and the logs lie in FFolder, so squids running side by side do not share them.
  // With shutdown_lifetime 0 squid does not wait for open tunnels when it is stopped.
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
  // Squid offers the schemes in the order of their auth_param lines.
  if (OffersDigest(AAuthentication))
    // htdigest asks for the password on its terminal, so Start writes the file itself.
    file << "auth_param digest program " << kDigestHelper << " -c " << DigestUsersFile() << "\n"
         << "auth_param digest realm " << Realm() << "\n";
  if (OffersBasic(AAuthentication)) {
    const std::string users = FFolder + "/users";
    // -c creates the file afresh, also on a second launch attempt; -b takes the password from the
    // command line instead of prompting.
    if (RunTool(kHtpasswd, {"-b", "-c", users, UserName(), Password()}, {}) != 0) {
      AError = "htpasswd failed";
      return false;
    }
    file << "auth_param basic program " << kBasicHelper << " " << users << "\n"
         << "auth_param basic realm " << Realm() << "\n";
  }
  if (AAuthentication == TAuthentication::saNone)
    file << "http_access allow CONNECT from_loopback to_loopback\n";
  else
    file << "acl authenticated proxy_auth REQUIRED\n"
         << "http_access allow CONNECT from_loopback to_loopback authenticated\n";
  file << "http_access deny all\n";
  return true;
}

std::string TProxyServer::WriteTinyProxyConfiguration() const
{
  const std::string path = FFolder + "/tinyproxy.conf";
  // BasicAuth is written unconditionally, because Start turns away the other modes for tinyproxy.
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
  // Has to come first: FFolder is overwritten next, and the folder of an earlier run could then
  // not be removed.
  Stop();
  FFolder = MakeTempFolder("voftp-proxy-", AError);
  if (FFolder.empty())
    return false;
  if (AKind == TKind::pkTinyProxy && AAuthentication != TAuthentication::saBasic) {
    AError = "the tinyproxy launcher knows only Basic authentication";
    return false;
  }
  if (AKind == TKind::pkSquid && OffersDigest(AAuthentication)) {
    // The helper's -c form, as htdigest writes it: user:realm:MD5(user:realm:password).
    std::ofstream users(DigestUsersFile());
    // The realm is part of the hash, so it must equal the digest realm in squid.conf; both come
    // from Realm(). The stream closes with this block, before the proxy is launched.
    users << UserName() << ":" << Realm() << ":"
          << GetMd5HashHex(std::string(UserName()) + ":" + Realm() + ":" + Password()) << "\n";
  }
  return Launch(
    [&](std::vector<std::string>& AArguments, std::string& AConfigureError) {
      if (AKind == TKind::pkTinyProxy) {
        const std::string configuration = WriteTinyProxyConfiguration();
        // Follows the writing of the configuration, so that the new file changes owner too. -d
        // keeps tinyproxy in the foreground.
        HandOver(FFolder, "nobody");
        AArguments = {kTinyProxy, "-d", "-c", configuration};
        return true;
      }
      std::string configuration;
      if (!WriteSquidConfiguration(AAuthentication, configuration, AConfigureError))
        return false;
      HandOver(FFolder, "proxy");
      // Squid names its shared memory segments after the service name, so squids running
      // side by side need names of their own.
      AArguments = {kSquid, "-N", "-n", "voftp" + std::to_string(FPort), "-f", configuration};
      return true;
    },
    AError);
}

bool TProxyServer::Launch(const std::function<bool(std::vector<std::string>&, std::string&)>& AConfigure,
                          std::string& AError)
{
  const bool started = FDaemon.StartOnLeasedPorts(
    {},
    [&](const TPortLease& ALease, TDaemonLaunch& ALaunch, std::string& AConfigureError) {
      FPort = ALease.Port();
      ALaunch.OutputFile = FFolder + "/output.log";
      return AConfigure(ALaunch.Arguments, AConfigureError);
    },
    kStartTimeOutMs, AError);
  if (started)
    return true;
  // Stop removes the log files, so their text goes into the error first.
  AError += ": " + Log();
  Stop();
  return false;
}

void TProxyServer::Stop() noexcept
{
  // Also runs before the first start and again in the destructor, so both calls must cope with
  // having nothing to do.
  FDaemon.Stop();
  RemoveTempFolder(FFolder);
}

std::string TProxyServer::Log() const
{
  return ReadFile(FFolder + "/output.log") + ReadFile(FFolder + "/cache.log") + ReadFile(FFolder + "/tinyproxy.log");
}

} // namespace vo::test
