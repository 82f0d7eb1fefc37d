/*
 * Runs danted as a child process on a leased loopback port. Start creates a temporary folder, and
 * the launch callback writes a configuration for the leased port into it before naming the
 * program's arguments. Configuration, log and pid file share that folder, which lives until Stop,
 * so the log has to be read before then.
 */
#include "support/voDanteServer.h"

#include "support/voTestProcess.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <vector>

namespace vo::test {

namespace {
constexpr int kStartTimeOutMs = 10000;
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
  // dante's own password check needs root as well.
  return EnsureSystemUser(TestUserName(), TestPassword(), "/usr/sbin/nologin", AError);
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
  // A second Start first ends the earlier process and removes its folder, whose path is about to
  // be overwritten.
  Stop();
  FFolder = MakeTempFolder("voftp-dante-", AError);
  if (FFolder.empty())
    return false;
  const std::string pidFile = FFolder + "/danted.pid";
  const bool started = FDaemon.StartOnLeasedPorts(
    {},
    [&](const TPortLease& ALease, TDaemonLaunch& ALaunch, std::string&) {
      // The port is stored first because WriteConfiguration, called on the next line, reads FPort.
      FPort = ALease.Port();
      ALaunch.Arguments = {ProgramPath(), "-f", WriteConfiguration(AAuthentication), "-p", pidFile, "-N", "1"};
      return true;
    },
    kStartTimeOutMs, AError);
  if (started)
    return true;
  // The log is copied into the error before Stop deletes the folder that holds it.
  AError += ": " + Log();
  Stop();
  return false;
}

void TDanteServer::Stop() noexcept
{
  // The process goes first, since it keeps its log in the folder removed next.
  FDaemon.Stop();
  RemoveTempFolder(FFolder);
}

std::string TDanteServer::Log() const
{
  std::ifstream file(FFolder + "/danted.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace vo::test
