#include "sync/voSyncWorkers.h"

#include "ftp/voFtp.h"
#include "sync/voSyncSession.h"

namespace vo {

TvoSyncWorkers::TvoSyncWorkers(TvoSyncSession& AFirst, TConnectionFactory AFactory, int AFurther,
                               TFailedEvent AOnFailed, bool AStartNow)
  : FFirst(AFirst), FFactory(std::move(AFactory)), FOnFailed(std::move(AOnFailed)), FUnstarted(AFurther)
{
  if (AStartNow)
    StartFurther();
}

void TvoSyncWorkers::StartFurther()
{
  const std::lock_guard lock(FLock);
  StartFurtherLocked();
}

void TvoSyncWorkers::StartFurtherLocked()
{
  // Each counts as alive from now on: queued tasks wait for it until it gives up.
  for (; FUnstarted > 0 && !FStopping; --FUnstarted) {
    ++FAlive;
    FThreads.emplace_back([this] { WorkOnNewConnection(); });
  }
}

TvoSyncWorkers::~TvoSyncWorkers()
{
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  FChanged.notify_all();
  for (std::thread& thread : FThreads)
    thread.join();
}

void TvoSyncWorkers::Add(TTask ATask, bool AStartsFurther)
{
  {
    std::lock_guard lock(FLock);
    FTasks.push_back(std::move(ATask));
    // Work for more than one session: the further ones are worth their login now.
    if (AStartsFurther && FUnstarted > 0 && FTasks.size() + static_cast<size_t>(FRunning) >= 2)
      StartFurtherLocked();
  }
  FChanged.notify_all();
}

void TvoSyncWorkers::Drain()
{
  if (FFirstAlive)
    Work(FFirst, true);
  {
    // The caller's session is gone with work left: the others must take it.
    const std::lock_guard lock(FLock);
    if (!FTasks.empty())
      StartFurtherLocked();
  }
  {
    // The caller's session is gone: wait for the others to finish.
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return (FTasks.empty() || FAlive == 0) && FRunning == 0; });
  }
  RunOrphans();
}

void TvoSyncWorkers::RunOrphans()
{
  std::unique_lock lock(FLock);
  while (!FTasks.empty()) {
    TTask task = std::move(FTasks.front());
    FTasks.pop_front();
    lock.unlock();
    task(nullptr);
    lock.lock();
  }
}

void TvoSyncWorkers::WorkOnNewConnection()
{
  std::unique_ptr<TvoSyncSession> connection;
  try {
    connection = FFactory();
    // Its login costs a round trip instead of three.
    connection->Ftp().SetPipelineCommands(true);
    connection->Open();
  } catch (const std::exception& error) {
    if (FOnFailed)
      FOnFailed(error, connection.get());
    std::lock_guard lock(FLock);
    --FAlive;
    FChanged.notify_all();
    return;
  }
  Work(*connection, false);
}

bool TvoSyncWorkers::HasQueuedTasks()
{
  const std::lock_guard lock(FLock);
  return !FTasks.empty();
}

bool TvoSyncWorkers::NextTask(TTask& ATask, bool ACaller, std::unique_lock<std::mutex>& ALock)
{
  // The caller returns once the queue is empty and nothing runs that could add more;
  // the further sessions wait for the next round until the pool stops.
  FChanged.wait(ALock, [&] { return !FTasks.empty() || FStopping || (ACaller && FRunning == 0); });
  if (FTasks.empty())
    return false;
  ATask = std::move(FTasks.front());
  FTasks.pop_front();
  ++FRunning;
  return true;
}

bool TvoSyncWorkers::RunTask(TTask& ATask, TvoSyncSession* AConnection)
{
  bool usable = false;
  try {
    usable = ATask(AConnection);
  } catch (const std::exception& error) {
    // A task reports its own failures; one that escapes ends this session's work.
    if (FOnFailed)
      FOnFailed(error, AConnection);
  }
  return usable;
}

void TvoSyncWorkers::Work(TvoSyncSession& AConnection, bool ACaller)
{
  std::unique_lock lock(FLock);
  TTask task;
  while (NextTask(task, ACaller, lock)) {
    lock.unlock();
    const bool usable = RunTask(task, &AConnection);
    task = nullptr;
    lock.lock();
    --FRunning;
    if (!usable) {
      --FAlive;
      if (ACaller)
        FFirstAlive = false;
      FChanged.notify_all();
      return;
    }
    FChanged.notify_all();
  }
}

} // namespace vo
