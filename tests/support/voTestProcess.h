#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vo::test {

/// A loopback port nobody listens on right now (the kernel's choice for port 0); 0 when
/// none could be had.
uint16_t FreeLoopbackPort();
/// True when something accepts connections on AHost:APort (an IPv4 loopback address).
bool LoopbackAccepts(uint16_t APort, const std::string& AHost = "127.0.0.1");
/// A loopback address other than 127.0.0.1 on which ports AFirstPort to AFirstPort +
/// ACount - 1 are all free, for a server that must listen on a fixed, well-known port;
/// empty when none was found.
std::string FreeLoopbackAddressFor(uint16_t AFirstPort, int ACount);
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

/// A daemon started for a test: its own process group (so that stopping it also ends the
/// helpers it forks), standard input from /dev/null, output to a file. Stopped with the
/// object: SIGTERM to the group, SIGKILL after 5 s.
class TDaemonProcess {
public:
  TDaemonProcess() = default;
  ~TDaemonProcess() { Stop(); }
  TDaemonProcess(const TDaemonProcess&) = delete;
  TDaemonProcess& operator=(const TDaemonProcess&) = delete;

  /// Starts AArguments[0] with the rest as its arguments, output (both streams) to
  /// AOutputFile; false with AError set when it cannot be started.
  bool Start(const std::vector<std::string>& AArguments, const std::string& AOutputFile, std::string& AError);
  /// Waits up to ATimeOutMs for the daemon to accept on AHost:APort. False with AError
  /// set (and the daemon stopped) when it exits first or the time runs out.
  bool WaitUntilAccepts(uint16_t APort, int ATimeOutMs, std::string& AError, const std::string& AHost = "127.0.0.1");
  /// Start, then WaitUntilAccepts.
  bool StartListening(const std::vector<std::string>& AArguments, const std::string& AOutputFile, uint16_t APort,
                      int ATimeOutMs, std::string& AError, const std::string& AHost = "127.0.0.1");
  void Stop() noexcept;
  bool Running() const noexcept { return FPid > 0; }

private:
  pid_t FPid = -1;
  std::string FName;
};

} // namespace vo::test
