#pragma once

#include "platform/voExport.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vo VOFTP_EXPORT {

class TvoSyncSession;

/// The sessions a run works on: the caller's own, already open, and further ones that
/// each log in on a thread of their own as soon as the pool is made (so all log in at the
/// same time), each waiting in its own message loop. Tasks go to whichever session is
/// free; a task may add tasks.
class TvoSyncWorkers {
public:
  using TConnectionFactory = std::function<std::unique_ptr<TvoSyncSession>()>;
  /// Runs one task on AConnection; false when the connection can take no more. Called
  /// with nullptr when no session is left, so that the task can record why it failed.
  using TTask = std::function<bool(TvoSyncSession* AConnection)>;
  using TFailedEvent = std::function<void(const std::exception& AError, TvoSyncSession* AConnection)>;

  /// AFurther sessions made by AFactory besides AFirst; AOnFailed is told of each one
  /// that cannot be made or opened. With AStartNow they start logging in at once, else
  /// once Add finds work for more than one session (or StartFurther).
  TvoSyncWorkers(TvoSyncSession& AFirst, TConnectionFactory AFactory, int AFurther, TFailedEvent AOnFailed,
                 bool AStartNow = true);
  /// Stops the further sessions and waits for their threads.
  ~TvoSyncWorkers();
  TvoSyncWorkers(const TvoSyncWorkers&) = delete;
  TvoSyncWorkers& operator=(const TvoSyncWorkers&) = delete;

  /// Queues ATask; may be called from any thread, tasks included. AStartsFurther: with
  /// another task queued or running, the further sessions not started yet start now (a
  /// task of a round trip or two, false, is never worth their login on its own).
  void Add(TTask ATask, bool AStartsFurther = true);
  /// Runs the queued tasks, and those they add, on the calling thread's session and every
  /// further one until none is left.
  void Drain();
  /// Whether a task waits for a session (any thread).
  bool HasQueuedTasks();
  /// Starts the further sessions that have not started yet.
  void StartFurther();

private:
  void StartFurtherLocked();
  void WorkOnNewConnection();
  void Work(TvoSyncSession& AConnection, bool ACaller);
  bool NextTask(TTask& ATask, bool ACaller, std::unique_lock<std::mutex>& ALock);
  bool RunTask(TTask& ATask, TvoSyncSession* AConnection);
  void RunOrphans();

  TvoSyncSession& FFirst;
  TConnectionFactory FFactory;
  TFailedEvent FOnFailed;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TTask> FTasks;
  int FRunning = 0;
  /// Further sessions not started yet.
  int FUnstarted = 0;
  int FAlive = 1;
  bool FFirstAlive = true;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

} // namespace VOFTP_EXPORT
