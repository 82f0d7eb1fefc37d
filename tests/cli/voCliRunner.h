#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vo::test {

/// The path of the voftp program under test.
std::string VoftpProgram();

/// How one voftp process runs.
struct TCliRunSetup {
  /// Working folder (default: the test's current one).
  std::string Folder;
  /// Written to the program's standard input (which is a file, not a terminal).
  std::string Input;
  /// Added to (or replacing in) the environment.
  std::map<std::string, std::string> Environment;
  /// The process is killed after this long; the run then counts as timed out.
  int TimeOutMs = 60000;
};

struct TCliRunResult {
  /// The exit status; -1 when it did not exit by itself (killed, timed out).
  int ExitCode = -1;
  bool TimedOut = false;
  std::string Out;
  std::string Err;
};

/// A voftp process with its output going to files, for tests that act on it while it
/// runs (a signal in the middle of a transfer).
class TCliProcess {
public:
  TCliProcess() = default;
  ~TCliProcess();
  TCliProcess(const TCliProcess&) = delete;
  TCliProcess& operator=(const TCliProcess&) = delete;

  /// Starts voftp with AArguments; false when it could not be started.
  bool Start(const std::vector<std::string>& AArguments, const TCliRunSetup& ASetup = {});
  /// Sends ASignal to the process.
  void Signal(int ASignal);
  /// Waits up to ATimeOutMs for the end (then kills it) and collects its output.
  TCliRunResult Wait(int ATimeOutMs);
  bool Running() const noexcept { return FPid > 0; }
  pid_t Pid() const noexcept { return FPid; }

private:
  pid_t FPid = -1;
  std::string FFolder;
};

/// Runs voftp to its end (bounded by ASetup.TimeOutMs).
TCliRunResult RunVoftp(const std::vector<std::string>& AArguments, const TCliRunSetup& ASetup = {});

/// Runs voftp on a pseudo-terminal (standard input, output and error all on it): AInput
/// is typed once the output holds AWaitFor (at once when empty). Returns everything the
/// terminal showed as Out.
TCliRunResult RunVoftpOnTerminal(const std::vector<std::string>& AArguments, const std::string& AWaitFor,
                                 const std::string& AInput, const TCliRunSetup& ASetup = {});

/// Waits up to ATimeOutMs until APath exists with at least AMinimum bytes.
bool WaitForFileSize(const std::string& APath, int64_t AMinimum, int ATimeOutMs);

} // namespace vo::test
