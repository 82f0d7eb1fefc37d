#pragma once

#include "cli/voCliExitCodes.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vo::cli {

class TCliConsole;
class TCliSession;

/// One file to copy: remote paths are absolute (the sessions' folders do not matter).
struct TCliTransferJob {
  bool Upload = false;
  std::string Remote;
  std::string Local;
  int64_t Size = 0;
  /// The listing's time, given to the downloaded file.
  std::optional<std::time_t> Time;
};

/// Copies files over one or more sessions. With more than one, the first runs on the
/// calling thread and each further one on a thread of its own with a session of its own
/// (a TvoFtp belongs to the thread that made it; each thread has its own message loop).
/// A failed file is reported and the others go on; a session whose connection failed
/// stops taking files.
class TCliTransferRunner {
public:
  using TSessionFactory = std::function<std::unique_ptr<TCliSession>()>;

  TCliTransferRunner(TCliConsole& AConsole, TSessionFactory AFactory);

  /// Runs AJobs on AFirst (open) and AParallel - 1 further sessions; the exit status of
  /// the first failure, success when every file arrived.
  TCliExit Run(std::vector<TCliTransferJob> AJobs, int AParallel, TCliSession& AFirst);

private:
  void Work(TCliSession& ASession);
  void WorkOnNewSession();
  std::optional<TCliTransferJob> NextJob();
  void Record(TCliExit AExit);
  static void Transfer(TCliSession& ASession, const TCliTransferJob& AJob);

  TCliConsole& FConsole;
  TSessionFactory FFactory;
  std::mutex FLock;
  std::vector<TCliTransferJob> FJobs;
  size_t FNext = 0;
  TCliExit FResult = TCliExit::ceSuccess;
};

} // namespace vo::cli
