#pragma once

#include "app/voOverwritePolicy.h"
#include "app/voTransferRate.h"
#include "client/voTcpClientTls.h"
#include "sync/voSyncEngine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vo {

/// How the queue's own connections log in: as the window's session did.
struct TvoQueueLogin {
  std::string Server;
  int32_t Port = 21;
  std::string User;
  std::string Password;
  bool Passive = true;
  bool Ascii = false;
  TvoClientTlsMode Tls = ctNone;
  /// Milliseconds a connection waits for the server (its login included).
  int32_t TimeOut = 5000;
  /// A certificate that did not verify but that the user trusted for the window's login;
  /// the queue's connections accept that one and no other.
  std::string TrustedFingerprint;
};

/// One file of the queue as the window shows it.
struct TvoQueueRow {
  uint64_t Job = 0;
  TvoSyncItem Item;
  TvoTransferRate Rate;
  /// Held by the user: the file waits (or was stopped) until it is resumed.
  bool Paused = false;
};

/// Folder transfers waiting and running on connections of their own, apart from the
/// window's session: one worker thread takes the folders one after the other, each
/// through the library's engine for many files over Connections() sessions. The rows
/// live on the thread that made the queue; the engine's events reach it queued, so the
/// window never waits for a transfer. A failed file keeps its error until it is retried.
class TvoTransferQueue : public QObject {
  Q_OBJECT

public:
  static constexpr int kDefaultConnections = 2;

  explicit TvoTransferQueue(QObject* AParent = nullptr);
  /// Cancels everything and waits for the worker (Stop).
  ~TvoTransferQueue() override;
  TvoTransferQueue(const TvoTransferQueue&) = delete;
  TvoTransferQueue& operator=(const TvoTransferQueue&) = delete;

  /// For the folders queued from now on.
  void SetLogin(const TvoQueueLogin& ALogin);
  void SetConnections(int ACount);
  int Connections() const noexcept { return FConnections; }
  /// What becomes of a file whose target is there already, for the transfers queued from
  /// now on: the action given (a rename takes the first free "name (2).ext"), or with
  /// none the file waits (skipped, srTargetExists) and ExistingTarget asks for Choose.
  void SetExistingAction(std::optional<TvoOverwriteAction> AAction) { FExistingAction = AAction; }

  /// Queues the remote folder ARemote into the local folder ALocal (made when missing),
  /// or the other way for sdUpload.
  void AddFolder(TvoSyncDirection ADirection, const std::string& ARemote, const std::string& ALocal);
  /// Queues the entries ANames (files, or folders whole) of the remote folder ARemote into
  /// the local folder ALocal, or the other way for sdUpload: one item each, spread over the
  /// connections as a folder's files are.
  void AddEntries(TvoSyncDirection ADirection, const std::string& ARemote, const std::string& ALocal,
                  const std::set<std::string>& ANames);
  /// Cancels a queued file or aborts a running one.
  void Cancel(uint64_t AJob, uint64_t AItem);
  /// Cancels every file and drops the folders not yet started.
  void CancelAll();
  /// Queues a failed or cancelled file again; false when it is neither.
  bool Retry(uint64_t AJob, uint64_t AItem);
  /// Holds a file: a queued one does not start, a running one stops; once resumed, a
  /// download goes on from the bytes that had arrived (kept in its temporary file, REST),
  /// an upload from what the server holds (SIZE, APPE).
  void Pause(uint64_t AJob, uint64_t AItem);
  /// Queues a paused file again (once the run that stopped it has ended); false when it
  /// is not paused.
  bool Resume(uint64_t AJob, uint64_t AItem);
  /// Holds the whole queue: every file as Pause does, and no folder waiting starts.
  void PauseAll();
  /// Lets the queue go on: every paused file is queued again, and the folders waiting start.
  void ResumeAll();
  /// Whether PauseAll holds the queue.
  bool Held() const;
  /// Drops the rows of files that arrived or were skipped (cancelled ones too, not paused
  /// ones), and the
  /// connections of folders with no line left; failed ones stay.
  void RemoveFinished();
  /// The user's answer about a file waiting for one (oaRename takes the free name found
  /// when it was planned; oaResume goes on from the target's end, or copies the whole file
  /// when the target is as large or larger); false when the file waits for no answer.
  bool Choose(uint64_t AJob, uint64_t AItem, TvoOverwriteAction AAction);
  /// Whether a folder is waiting or running.
  bool Busy() const;
  /// Cancels everything, drops the folders not yet started, ends a PauseAll and closes the
  /// connections (what was cancelled cannot be retried); the queue takes new transfers
  /// afterwards.
  void AbortAll();
  /// Cancels everything and waits until every connection and thread has ended, those
  /// still logging in included.
  void Stop();

  const std::vector<TvoQueueRow>& Rows() const noexcept { return FRows; }

signals:
  /// The rows changed.
  void Changed();
  /// Something went wrong outside any file (a connection that could not log in, a
  /// folder that could not be listed), or an entry was left alone (an unsafe name, a
  /// link), in words.
  void Problem(const QString& AText);
  /// The queue ran dry.
  void Idle();
  /// A file waits for the user's answer about its existing target (see Choose).
  void ExistingTarget();

public:
  /// The sessions alive now (see the source).
  struct TSessions;

private:
  struct TJob;

  void Post(std::function<void()> ATask);
  void Work();
  void RunJob(const std::shared_ptr<TJob>& AJob);
  void RetryOnWorker(uint64_t AJob, const std::vector<uint64_t>& AItems);
  void RunAgain(uint64_t AJob);
  /// The job AJob while its engine lives; nullptr after.
  std::shared_ptr<TJob> JobOf(uint64_t AJob) const;
  /// Holds the queued and running files of AJob (FLock held).
  void PauseJob(TJob& AJob);
  bool IsPaused(uint64_t AJob, uint64_t AItem) const;
  void DropJobsNotIn(const std::set<uint64_t>& AShown);
  void Hook(TJob& AJob);
  /// Runs on the queue's own thread.
  void ItemChanged(uint64_t AJob, const TvoSyncItem& AItem);
  void ItemProgress(uint64_t AJob, const TvoSyncItem& AItem);
  TvoQueueRow* RowOf(uint64_t AJob, uint64_t AItem);

  TvoQueueLogin FLogin;
  int FConnections = kDefaultConnections;
  std::optional<TvoOverwriteAction> FExistingAction;
  std::vector<TvoQueueRow> FRows;
  QElapsedTimer FClock;
  uint64_t FNextJob = 1;

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FTasks;
  /// Jobs whose engine lives (running, or kept for a retry); only the worker adds or drops.
  std::map<uint64_t, std::shared_ptr<TJob>> FJobs;
  /// Folders, retries and clean-ups posted and not yet done.
  int FPendingTasks = 0;
  bool FWorking = false;
  bool FHeld = false;
  /// Paused files by job and item.
  std::set<std::pair<uint64_t, uint64_t>> FPaused;
  bool FStopping = false;
  std::thread FWorker;
  std::shared_ptr<TSessions> FSessions;
};

} // namespace vo
