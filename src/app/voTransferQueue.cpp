#include "app/voTransferQueue.h"

#include "ftp/voFtp.h"
#include "platform/voException.h"
#include "platform/voMessageLoop.h"
#include "sync/voSyncSession.h"
#include "tls/voCertificate.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>

namespace vo {

namespace {

class TQueueSession;

} // namespace

/// The queue's sessions alive now, so that Stop can end the waits of those still logging
/// in (a server that never greets among them) from the window's thread.
struct TvoTransferQueue::TSessions {
  std::mutex Lock;
  bool Stopped = false;
  std::set<TQueueSession*> Live;

  bool StopRequested()
  {
    const std::lock_guard lock(Lock);
    return Stopped;
  }
  void StopAll();
};

namespace {

/// One of the queue's sessions: a connection logged in as the window's was.
class TQueueSession : public TvoSyncSession {
public:
  TQueueSession(const TvoQueueLogin& ALogin, std::shared_ptr<TvoTransferQueue::TSessions> ASessions)
    : FLogin(ALogin), FSessions(std::move(ASessions)), FLoop(CurrentMessageLoop())
  {
    FFtp.SetUseMlsd(true);
    FFtp.SetServer(ALogin.Server);
    FFtp.SetPort(ALogin.Port);
    FFtp.SetUserName(ALogin.User);
    FFtp.SetPassword(ALogin.Password);
    FFtp.SetPassiveMode(ALogin.Passive);
    FFtp.SetTransferType(ALogin.Ascii ? TvoFtpTransferType::ttAscii : TvoFtpTransferType::ttBinary);
    FFtp.SetUseTLS(ALogin.Tls);
    FFtp.SetTimeOut(ALogin.TimeOut);
    FFtp.OnVerifyServer = [this](TObject*, TvoCertificate* ACertificate, const std::string&, int32_t, bool& AVerified) {
      if (!AVerified && ACertificate && !FLogin.TrustedFingerprint.empty())
        AVerified = ACertificate->Sha256Fingerprint() == FLogin.TrustedFingerprint;
    };
    const std::lock_guard lock(FSessions->Lock);
    FSessions->Live.insert(this);
  }
  ~TQueueSession() override
  {
    {
      const std::lock_guard lock(FSessions->Lock);
      FSessions->Live.erase(this);
    }
    *FAlive = false;
    try {
      FFtp.Close();
    } catch (const std::exception&) {
      // The connection goes anyway.
    }
  }
  TQueueSession(const TQueueSession&) = delete;
  TQueueSession& operator=(const TQueueSession&) = delete;

  TvoFtp& Ftp() override { return FFtp; }
  void Open() override
  {
    {
      const std::lock_guard lock(FSessions->Lock);
      if (FSessions->Stopped)
        throw EvoSocketError("the queue was stopped", 0);
      FOpening = true;
    }
    const auto opened = [this] {
      const std::lock_guard lock(FSessions->Lock);
      FOpening = false;
      return !FSessions->Stopped;
    };
    try {
      FFtp.Open();
    } catch (...) {
      opened();
      throw;
    }
    if (!opened())
      throw EvoSocketError("the queue was stopped", 0);
  }
  /// Ends the login's wait, on the session's own thread; a session at work is left to the
  /// engine, which aborts its transfer cleanly. With the sessions' lock held.
  void StopLogin()
  {
    if (!FOpening)
      return;
    FLoop.Post([this, alive = FAlive] {
      if (*alive)
        FFtp.GetConnection().Abort();
    });
  }

private:
  TvoQueueLogin FLogin;
  std::shared_ptr<TvoTransferQueue::TSessions> FSessions;
  TMessageLoop& FLoop;
  /// Cleared when the session goes: the abort may be dispatched after that, in a later
  /// wait of the same thread.
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
  bool FOpening = false;
  TvoFtp FFtp;
};

QString ErrorInWords(const std::exception& AError, const std::string& APath)
{
  const QString text = QString::fromStdString(AError.what()).trimmed();
  return APath.empty() ? QStringLiteral("A transfer connection failed: %1").arg(text)
                       : QStringLiteral("%1: %2").arg(QString::fromStdString(APath), text);
}

QString WarningInWords(TvoSyncWarning AWarning, const std::string& AFolder, const std::string& AName)
{
  const QString folder = QString::fromStdString(AFolder.empty() ? std::string("/") : AFolder);
  const QString name = QString::fromStdString(AName);
  switch (AWarning) {
  case TvoSyncWarning::swUnsafeName:
    return QStringLiteral("Skipped an entry of %1 whose name could leave its folder.").arg(folder);
  case TvoSyncWarning::swLinkSkipped:
    return QStringLiteral("Skipped the link %1 in %2: a folder transfer does not follow links.").arg(name, folder);
  case TvoSyncWarning::swLinkReplaced:
    break;
  }
  return QStringLiteral("Replaced the link %1 in %2 of the target by the real thing.").arg(name, folder);
}

// A file whose target exists: the action set, or a wait for the user; the free name a
// rename would take is found now either way, while the target folder's names are at hand.
TvoSyncExistingChoice ExistingChoice(std::optional<TvoOverwriteAction> AAction, const TvoSyncItem& AItem,
                                     const TvoSyncFileState& ATarget, const TvoSyncNameTaken& ATaken)
{
  const TvoExistingFile file{QString::fromStdString(SyncTargetNameOf(AItem)), AItem.Source.Size, ATarget.Size};
  TvoOverwritePolicy policy(
    nullptr, [&ATaken](const QString& AName) { return ATaken(AName.toStdString()); },
    AAction.value_or(TvoOverwriteAction::oaRename));
  const TvoOverwriteDecision decision = policy.Decide(file);
  TvoSyncExistingChoice choice;
  if (decision.Action == TvoOverwriteAction::oaRename)
    choice.TargetName = decision.TargetName.toStdString();
  if (!AAction) {
    choice.Action = TvoSyncExistingAction::eaAskLater;
    return choice;
  }
  switch (decision.Action) {
  case TvoOverwriteAction::oaRename:
    choice.Action = TvoSyncExistingAction::eaRename;
    break;
  case TvoOverwriteAction::oaSkip:
    choice.Action = TvoSyncExistingAction::eaSkip;
    break;
  case TvoOverwriteAction::oaOverwrite:
    choice.Action = TvoSyncExistingAction::eaOverwrite;
    break;
  case TvoOverwriteAction::oaResume:
    choice.Action = TvoSyncExistingAction::eaResume;
    break;
  }
  return choice;
}

} // namespace

void TvoTransferQueue::TSessions::StopAll()
{
  const std::lock_guard lock(Lock);
  Stopped = true;
  for (TQueueSession* session : Live)
    session->StopLogin();
}

struct TvoTransferQueue::TJob {
  uint64_t Id = 0;
  TvoSyncSettings Settings;
  TvoQueueLogin Login;
  std::unique_ptr<TQueueSession> First;
  std::unique_ptr<TvoSyncEngine> Engine;
};

TvoTransferQueue::TvoTransferQueue(QObject* AParent) : QObject(AParent), FSessions(std::make_shared<TSessions>())
{
  FClock.start();
}

TvoTransferQueue::~TvoTransferQueue()
{
  Stop();
}

void TvoTransferQueue::SetLogin(const TvoQueueLogin& ALogin)
{
  FLogin = ALogin;
}

void TvoTransferQueue::SetConnections(int ACount)
{
  FConnections = std::max(ACount, 1);
}

void TvoTransferQueue::AddFolder(TvoSyncDirection ADirection, const std::string& ARemote, const std::string& ALocal)
{
  AddEntries(ADirection, ARemote, ALocal, {});
}

void TvoTransferQueue::AddEntries(TvoSyncDirection ADirection, const std::string& ARemote, const std::string& ALocal,
                                  const std::set<std::string>& ANames)
{
  auto job = std::make_shared<TJob>();
  job->Id = FNextJob++;
  job->Settings.Direction = ADirection;
  job->Settings.RemoteRoot = ARemote;
  job->Settings.LocalRoot = ALocal;
  job->Settings.Names = ANames;
  job->Settings.Connections = FConnections;
  job->Login = FLogin;
  job->Settings.OnExistingTarget = [action = FExistingAction](const TvoSyncItem& AItem, const TvoSyncFileState& ATarget,
                                                              const TvoSyncNameTaken& ATaken) {
    return ExistingChoice(action, AItem, ATarget, ATaken);
  };
  // A stop that comes while the plan is being made ends it at its next step.
  job->Settings.StopRequested = [sessions = FSessions] { return sessions->StopRequested(); };
  Post([this, job] { RunJob(job); });
}

void TvoTransferQueue::Post(std::function<void()> ATask)
{
  {
    const std::lock_guard lock(FLock);
    if (FStopping)
      return;
    FTasks.push_back(std::move(ATask));
    ++FPendingTasks;
    if (!FWorker.joinable())
      FWorker = std::thread([this] { Work(); });
  }
  FWake.notify_all();
}

void TvoTransferQueue::Work()
{
  std::unique_lock lock(FLock);
  while (true) {
    FWake.wait(lock, [this] { return FStopping || (!FHeld && !FTasks.empty()); });
    if (FStopping)
      break;
    std::function<void()> task = std::move(FTasks.front());
    FTasks.pop_front();
    FWorking = true;
    lock.unlock();
    task();
    // The job's engine may end with the task: not under the lock the window's calls take.
    task = nullptr;
    lock.lock();
    FWorking = false;
    --FPendingTasks;
    if (FPendingTasks == 0)
      QMetaObject::invokeMethod(
        this, [this] { emit Idle(); }, Qt::QueuedConnection);
  }
  // Engines kept for a retry end here, on the thread their sessions were opened on.
  std::map<uint64_t, std::shared_ptr<TJob>> jobs;
  jobs.swap(FJobs);
  lock.unlock();
  jobs.clear();
}

void TvoTransferQueue::RunJob(const std::shared_ptr<TJob>& AJob)
{
  try {
    if (!AJob->Engine) {
      AJob->First = std::make_unique<TQueueSession>(AJob->Login, FSessions);
      AJob->First->Open();
      AJob->Engine =
        std::make_unique<TvoSyncEngine>(AJob->Settings, *AJob->First, [login = AJob->Login, sessions = FSessions] {
          return std::make_unique<TQueueSession>(login, sessions);
        });
      Hook(*AJob);
      {
        const std::lock_guard lock(FLock);
        FJobs[AJob->Id] = AJob;
      }
      AJob->Engine->Plan();
      // Held while the plan was made: its files wait like the others.
      const std::lock_guard lock(FLock);
      if (FHeld)
        PauseJob(*AJob);
    } else if (!AJob->First->Ftp().Active()) {
      AJob->First->Open();
    }
    AJob->Engine->Run();
  } catch (const std::exception& error) {
    const QString text = ErrorInWords(error, AJob->Settings.RemoteRoot);
    QMetaObject::invokeMethod(
      this, [this, text] { emit Problem(text); }, Qt::QueuedConnection);
  }
  bool keep = false;
  if (AJob->Engine) {
    for (const TvoSyncItem& item : AJob->Engine->Items())
      // Queued: answered while this run went on, for the next one.
      keep = keep || item.State == TvoSyncItemState::isFailed || item.State == TvoSyncItemState::isQueued ||
             (item.State == TvoSyncItemState::isSkipped && (item.SkipReason == TvoSyncSkipReason::srCancelled ||
                                                            item.SkipReason == TvoSyncSkipReason::srTargetExists));
  }
  if (keep)
    return;
  // Nothing left to retry: the connections close now.
  const std::lock_guard lock(FLock);
  FJobs.erase(AJob->Id);
}

void TvoTransferQueue::Hook(TJob& AJob)
{
  const uint64_t job = AJob.Id;
  TvoSyncEngine& engine = *AJob.Engine;
  engine.OnItemChanged = [this, job](const TvoSyncItem& AItem, TvoSyncSession*) {
    QMetaObject::invokeMethod(
      this, [this, job, AItem] { ItemChanged(job, AItem); }, Qt::QueuedConnection);
  };
  engine.OnItemProgress = [this, job](const TvoSyncItem& AItem, int64_t) {
    QMetaObject::invokeMethod(
      this, [this, job, AItem] { ItemProgress(job, AItem); }, Qt::QueuedConnection);
  };
  engine.OnWarning = [this](TvoSyncWarning AWarning, const std::string& AFolder, const std::string& AName) {
    const QString text = WarningInWords(AWarning, AFolder, AName);
    QMetaObject::invokeMethod(
      this, [this, text] { emit Problem(text); }, Qt::QueuedConnection);
  };
  engine.OnError = [this](const std::exception& AError, TvoSyncSession*, const std::string& APath) {
    const QString text = ErrorInWords(AError, APath);
    QMetaObject::invokeMethod(
      this, [this, text] { emit Problem(text); }, Qt::QueuedConnection);
  };
}

TvoQueueRow* TvoTransferQueue::RowOf(uint64_t AJob, uint64_t AItem)
{
  const auto found = std::find_if(FRows.begin(), FRows.end(),
                                  [&](const TvoQueueRow& ARow) { return ARow.Job == AJob && ARow.Item.Id == AItem; });
  return found == FRows.end() ? nullptr : &*found;
}

void TvoTransferQueue::ItemChanged(uint64_t AJob, const TvoSyncItem& AItem)
{
  TvoQueueRow* row = RowOf(AJob, AItem.Id);
  if (!row) {
    FRows.push_back({AJob, AItem, {}});
    row = &FRows.back();
  }
  row->Paused = IsPaused(AJob, AItem.Id);
  if (AItem.State == TvoSyncItemState::isRunning) {
    row->Rate.Start();
    row->Rate.Note(0, FClock.elapsed());
  }
  row->Item = AItem;
  emit Changed();
  if (AItem.State == TvoSyncItemState::isSkipped && AItem.SkipReason == TvoSyncSkipReason::srTargetExists)
    emit ExistingTarget();
}

void TvoTransferQueue::ItemProgress(uint64_t AJob, const TvoSyncItem& AItem)
{
  TvoQueueRow* row = RowOf(AJob, AItem.Id);
  // A late report of a file that has finished meanwhile changes nothing.
  if (!row || row->Item.State != TvoSyncItemState::isRunning)
    return;
  row->Item.Done = AItem.Done;
  row->Rate.Note(AItem.Done, FClock.elapsed());
  emit Changed();
}

void TvoTransferQueue::Cancel(uint64_t AJob, uint64_t AItem)
{
  if (TvoQueueRow* row = RowOf(AJob, AItem))
    row->Paused = false;
  const std::lock_guard lock(FLock);
  FPaused.erase({AJob, AItem});
  const auto found = FJobs.find(AJob);
  if (found != FJobs.end())
    found->second->Engine->Cancel(AItem);
}

void TvoTransferQueue::CancelAll()
{
  for (TvoQueueRow& row : FRows)
    row.Paused = false;
  const std::lock_guard lock(FLock);
  FPaused.clear();
  FPendingTasks -= static_cast<int>(FTasks.size());
  FTasks.clear();
  for (const auto& [id, job] : FJobs)
    job->Engine->CancelAll();
}

void TvoTransferQueue::AbortAll()
{
  CancelAll();
  {
    // Nothing is left to hold, and the clean-up below must run.
    const std::lock_guard lock(FLock);
    FHeld = false;
  }
  // After the running folder has ended: the cancelled ones are not kept for a retry.
  Post([this] { DropJobsNotIn({}); });
}

bool TvoTransferQueue::Retry(uint64_t AJob, uint64_t AItem)
{
  const TvoQueueRow* row = RowOf(AJob, AItem);
  if (!row || (row->Item.State != TvoSyncItemState::isFailed && row->Item.State != TvoSyncItemState::isSkipped))
    return false;
  {
    const std::lock_guard lock(FLock);
    if (FJobs.find(AJob) == FJobs.end())
      return false;
  }
  Post([this, AJob, AItem] { RetryOnWorker(AJob, {AItem}); });
  return true;
}

void TvoTransferQueue::Pause(uint64_t AJob, uint64_t AItem)
{
  const TvoQueueRow* row = RowOf(AJob, AItem);
  if (!row || (row->Item.State != TvoSyncItemState::isQueued && row->Item.State != TvoSyncItemState::isRunning))
    return;
  const std::lock_guard lock(FLock);
  const auto found = FJobs.find(AJob);
  if (found == FJobs.end())
    return;
  FPaused.insert({AJob, AItem});
  // A download keeps what has arrived and goes on from there once resumed.
  found->second->Engine->Pause(AItem);
}

bool TvoTransferQueue::Resume(uint64_t AJob, uint64_t AItem)
{
  {
    const std::lock_guard lock(FLock);
    if (FPaused.erase({AJob, AItem}) == 0)
      return false;
  }
  if (TvoQueueRow* row = RowOf(AJob, AItem))
    row->Paused = false;
  emit Changed();
  // On the worker, once the run that stopped it has ended.
  Post([this, AJob, AItem] { RetryOnWorker(AJob, {AItem}); });
  return true;
}

void TvoTransferQueue::PauseAll()
{
  const std::lock_guard lock(FLock);
  FHeld = true;
  for (const auto& [id, job] : FJobs)
    PauseJob(*job);
}

void TvoTransferQueue::PauseJob(TJob& AJob)
{
  for (const TvoSyncItem& item : AJob.Engine->Items()) {
    if (item.State != TvoSyncItemState::isQueued && item.State != TvoSyncItemState::isRunning)
      continue;
    FPaused.insert({AJob.Id, item.Id});
    AJob.Engine->Pause(item.Id);
  }
}

void TvoTransferQueue::ResumeAll()
{
  std::map<uint64_t, std::vector<uint64_t>> paused;
  {
    const std::lock_guard lock(FLock);
    FHeld = false;
    for (const auto& [job, item] : FPaused)
      paused[job].push_back(item);
    FPaused.clear();
  }
  FWake.notify_all();
  // One run a folder, so that its files spread over its connections again.
  for (const auto& [job, items] : paused)
    Post([this, job = job, items = items] { RetryOnWorker(job, items); });
  for (TvoQueueRow& row : FRows)
    row.Paused = false;
  emit Changed();
}

bool TvoTransferQueue::Held() const
{
  const std::lock_guard lock(FLock);
  return FHeld;
}

bool TvoTransferQueue::IsPaused(uint64_t AJob, uint64_t AItem) const
{
  const std::lock_guard lock(FLock);
  return FPaused.count({AJob, AItem}) != 0;
}

void TvoTransferQueue::RetryOnWorker(uint64_t AJob, const std::vector<uint64_t>& AItems)
{
  const std::shared_ptr<TJob> job = JobOf(AJob);
  if (!job)
    return;
  // A fresh Run of the engine picks up what is queued again; the rest stays as it ended.
  bool queued = false;
  for (uint64_t item : AItems)
    queued = job->Engine->Requeue(item) || queued;
  if (queued)
    RunJob(job);
}

void TvoTransferQueue::RemoveFinished()
{
  const auto finished = [](const TvoQueueRow& ARow) {
    return !ARow.Paused &&
           (ARow.Item.State == TvoSyncItemState::isDone || ARow.Item.State == TvoSyncItemState::isSkipped);
  };
  FRows.erase(std::remove_if(FRows.begin(), FRows.end(), finished), FRows.end());
  emit Changed();
  // A folder kept for a retry whose lines are all gone closes its connections.
  std::set<uint64_t> shown;
  for (const TvoQueueRow& row : FRows)
    shown.insert(row.Job);
  {
    const std::lock_guard lock(FLock);
    if (FJobs.empty())
      return;
  }
  Post([this, shown] { DropJobsNotIn(shown); });
}

void TvoTransferQueue::DropJobsNotIn(const std::set<uint64_t>& AShown)
{
  std::vector<std::shared_ptr<TJob>> dropped;
  {
    const std::lock_guard lock(FLock);
    for (auto job = FJobs.begin(); job != FJobs.end();) {
      if (AShown.count(job->first) != 0) {
        ++job;
        continue;
      }
      dropped.push_back(job->second);
      job = FJobs.erase(job);
    }
  }
  // Their engines end here, outside the lock.
  dropped.clear();
}

bool TvoTransferQueue::Choose(uint64_t AJob, uint64_t AItem, TvoOverwriteAction AAction)
{
  TvoQueueRow* row = RowOf(AJob, AItem);
  if (!row || row->Item.State != TvoSyncItemState::isSkipped ||
      row->Item.SkipReason != TvoSyncSkipReason::srTargetExists)
    return false;
  TvoSyncExistingChoice choice{TvoSyncExistingAction::eaOverwrite, ""};
  if (AAction == TvoOverwriteAction::oaSkip ||
      (AAction == TvoOverwriteAction::oaRename && row->Item.TargetName.empty()))
    choice.Action = TvoSyncExistingAction::eaSkip;
  else if (AAction == TvoOverwriteAction::oaRename)
    choice = {TvoSyncExistingAction::eaRename, row->Item.TargetName};
  else if (AAction == TvoOverwriteAction::oaResume)
    choice.Action = TvoSyncExistingAction::eaResume;
  {
    const std::lock_guard lock(FLock);
    const auto found = FJobs.find(AJob);
    if (found == FJobs.end() || !found->second->Engine->Requeue(AItem, choice))
      return false;
  }
  // Answered: the line says so at once, so that nobody is asked twice before the engine's
  // report of it arrives.
  row->Item.State =
    choice.Action == TvoSyncExistingAction::eaSkip ? TvoSyncItemState::isSkipped : TvoSyncItemState::isQueued;
  row->Item.SkipReason =
    choice.Action == TvoSyncExistingAction::eaSkip ? TvoSyncSkipReason::srKeptExisting : TvoSyncSkipReason::srNone;
  emit Changed();
  // One run takes every file answered by then, spread over the connections; a later one
  // finds nothing left, or only closes the connections of a folder with nothing to keep.
  Post([this, AJob] { RunAgain(AJob); });
  return true;
}

std::shared_ptr<TvoTransferQueue::TJob> TvoTransferQueue::JobOf(uint64_t AJob) const
{
  const std::lock_guard lock(FLock);
  const auto found = FJobs.find(AJob);
  return found == FJobs.end() ? nullptr : found->second;
}

void TvoTransferQueue::RunAgain(uint64_t AJob)
{
  const std::shared_ptr<TJob> job = JobOf(AJob);
  if (!job)
    return;
  RunJob(job);
}

bool TvoTransferQueue::Busy() const
{
  const std::lock_guard lock(FLock);
  return FPendingTasks > 0;
}

void TvoTransferQueue::Stop()
{
  {
    const std::lock_guard lock(FLock);
    FStopping = true;
    FPendingTasks -= static_cast<int>(FTasks.size());
    FTasks.clear();
    for (const auto& [id, job] : FJobs)
      job->Engine->CancelAll();
  }
  FSessions->StopAll();
  FWake.notify_all();
  if (FWorker.joinable())
    FWorker.join();
}

} // namespace vo
