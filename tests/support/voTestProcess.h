#pragma once

#include "support/voPortLease.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vo::test {

/// A loopback port nobody listens on right now (the kernel's choice for port 0); 0 when
/// none could be had. Anything may take it before it is used: servers are started on a
/// TPortLease instead (TDaemonProcess::StartOnLeasedPorts).
uint16_t FreeLoopbackPort();
/// True when something accepts connections on AHost:APort (a loopback address of either
/// family).
bool LoopbackAccepts(uint16_t APort, const std::string& AHost = "127.0.0.1");
/// True when a listening socket (with SO_REUSEADDR, as servers bind) could be bound to
/// AHost:APort right now.
bool LoopbackPortFree(uint16_t APort, const std::string& AHost = "127.0.0.1");
/// Runs a tool to its end with AInput on its standard input (its output is discarded);
/// its exit code, or -1 when it could not run.
int RunTool(const std::string& AProgram, const std::vector<std::string>& AArguments, const std::string& AInput = {});
/// Makes sure the system user AName exists (created without a home folder of its own,
/// home "/", login shell AShell) and has APassword. Needs root; false with AError set
/// otherwise.
bool EnsureSystemUser(const std::string& AName, const std::string& APassword, const std::string& AShell,
                      std::string& AError);
/// Creates a fresh folder under the system's temporary folder (mode 0755); empty with
/// AError set when that fails.
std::string MakeTempFolder(const std::string& APrefix, std::string& AError);

/// Removes AFolder with everything in it (nothing when empty) and clears it.
void RemoveTempFolder(std::string& AFolder) noexcept;

/// The ports a daemon is to be started on.
struct TPortRequest {
  /// How many consecutive ports (control port first, then e.g. a passive range).
  int Count = 1;
  /// Non-zero: these fixed ports (from FixedPort on) on a loopback address of their own.
  uint16_t FixedPort = 0;
  /// Where the daemon listens when not on the lease's host (such as ::1 for the same ports).
  std::string ListenHost;
};

/// How to start a daemon: its command line, the file its output goes to (empty:
/// discarded), and, when started by root, the user and group it is to run as from the
/// start (-1: root's own).
struct TDaemonLaunch {
  std::vector<std::string> Arguments;
  std::string OutputFile;
  uid_t RunAsUid = static_cast<uid_t>(-1);
  gid_t RunAsGid = static_cast<gid_t>(-1);
};

/// Writes a daemon's configuration for the ports of ALease and fills ALaunch; false with
/// AError set when it cannot (no retry then).
using TDaemonPreparation = std::function<bool(const TPortLease& ALease, TDaemonLaunch& ALaunch, std::string& AError)>;

/// A daemon started for a test: its own process group (so that stopping it also ends the
/// helpers it forks), standard input from /dev/null, output to a file. Stopped with the
/// object: SIGTERM to the group, SIGKILL after 5 s.
class TDaemonProcess {
public:
  /// How often StartOnLeasedPorts tries a fresh lease when the daemon ends at start-up.
  static constexpr int kStartAttempts = 5;

  TDaemonProcess() = default;
  ~TDaemonProcess() { Stop(); }
  TDaemonProcess(const TDaemonProcess&) = delete;
  TDaemonProcess& operator=(const TDaemonProcess&) = delete;

  /// Starts AArguments[0] with the rest as its arguments, output (both streams) to
  /// AOutputFile; false with AError set when it cannot be started.
  bool Start(const std::vector<std::string>& AArguments, const std::string& AOutputFile, std::string& AError);
  /// As Start, as the user and group ALaunch names.
  bool Start(const TDaemonLaunch& ALaunch, std::string& AError);
  /// Waits up to ATimeOutMs for the daemon to accept on AHost:APort. False with AError
  /// set (and the daemon stopped) when it exits first or the time runs out.
  bool WaitUntilAccepts(uint16_t APort, int ATimeOutMs, std::string& AError, const std::string& AHost = "127.0.0.1");
  /// Start, then WaitUntilAccepts.
  bool StartListening(const std::vector<std::string>& AArguments, const std::string& AOutputFile, uint16_t APort,
                      int ATimeOutMs, std::string& AError, const std::string& AHost = "127.0.0.1");
  /// Leases the ports of ARequest, lets APrepare configure the daemon for them, starts it
  /// and waits up to ATimeOutMs for it to accept on the lease's first port. A daemon that
  /// ends during its start-up has most often lost its port to someone else between the
  /// check and its bind: it is started again on a fresh lease, up to kStartAttempts
  /// times. False with AError set (the last attempt's error, with the tail of its output)
  /// when no attempt came up. The lease is held until Stop.
  bool StartOnLeasedPorts(const TPortRequest& ARequest, const TDaemonPreparation& APrepare, int ATimeOutMs,
                          std::string& AError);
  /// The ports the daemon was started on by StartOnLeasedPorts.
  const TPortLease& Lease() const noexcept { return FLease; }
  /// Stops the daemon and gives up its lease.
  void Stop() noexcept;
  bool Running() const noexcept { return FPid > 0; }

private:
  enum class TStartOutcome { soListening, soExited, soTimedOut };
  TStartOutcome Await(uint16_t APort, int ATimeOutMs, const std::string& AHost, std::string& AError);
  void Kill() noexcept;

  pid_t FPid = -1;
  std::string FName;
  TPortLease FLease;
};

} // namespace vo::test
