#pragma once

#include "platform/voExport.h"
#include "sync/voSyncExisting.h"
#include "sync/voSyncItem.h"
#include "sync/voSyncPolicy.h"
#include "sync/voSyncSession.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vo VOFTP_EXPORT {

class TvoFtp;
class TvoFtpFileInfo;
class TvoSyncLocalTree;
class TvoSyncWorkers;
class TvoSyncDownloadFile;
class TMessageLoop;
class TStream;

enum class TvoSyncDirection { sdDownload, sdUpload };

/// What a front end may want to tell its user about the trees.
enum class TvoSyncWarning {
  /// A name that could leave its folder or break a command ("..", "/", control characters).
  swUnsafeName,
  /// A symbolic link in the source, left alone.
  swLinkSkipped,
  /// A symbolic link in the local target where a folder goes, replaced by a real folder.
  swLinkReplaced,
};

/// What a run does.
struct TvoSyncSettings {
  TvoSyncDirection Direction = TvoSyncDirection::sdDownload;
  /// The remote folder, absolute or from the login folder; with sdUpload made (with its
  /// parents) when missing.
  std::string RemoteRoot;
  /// The local folder; with sdDownload made when missing.
  std::string LocalRoot;
  /// Only these entries of the roots, by name (files or folders, folders whole); empty:
  /// everything. Deletions, too, stay among them.
  std::set<std::string> Names;
  /// Remove what the source no longer has from the target.
  bool Delete = false;
  /// Sessions to work on, the caller's included.
  int Connections = 1;
  TvoSyncOverwrite Overwrite = TvoSyncOverwrite::owChanged;
  /// Compare each copy with the server's file after its transfer, on the same session
  /// (CheckCopy: the server's checksum, else the size). A download that differs is not
  /// moved into place (what the target held stays); an upload that differs keeps no
  /// source time. Either fails its item; the others go on.
  bool Verify = false;
  /// Asked about each file whose target exists as a file, before the overwrite rule;
  /// none (the default) leaves every one to the rule.
  TvoSyncExistingEvent OnExistingTarget;
  /// Asked before each step and after each transfer (from any session's thread): true
  /// ends the run as CancelAll does. For a front end whose own abort reaches the sessions
  /// directly (a signal), so that a transfer cut short is never taken for a whole file.
  std::function<bool()> StopRequested;
};

/// The engine for many files: walks the source tree and the target tree, compares them
/// (TvoSyncPolicy), plans one item per file, and runs the plan over several sessions.
/// It prints, asks and waits for nobody: it raises events from the thread of the session
/// at work, one at a time (never two handlers at once). Items can be cancelled one by one
/// or all at once from any thread.
///
/// Round trips: a remote folder is listed with MLSD where the server offers it (its
/// facts give exact times and sizes), else LIST; MDTM is asked only where a target file
/// of the same size exists and a LIST time cannot tell, or to date a downloaded copy when
/// LIST gave only a coarse time; listings, MDTM and transfers all spread over the sessions.
class TvoSyncEngine {
public:
  using TConnectionFactory = std::function<std::unique_ptr<TvoSyncSession>()>;
  /// An item changed its state; AConnection is the session it ran on (nullptr for work
  /// on the local side alone).
  using TItemEvent = std::function<void(const TvoSyncItem& AItem, TvoSyncSession* AConnection)>;
  /// AAdded more bytes of AItem moved (AItem.Done holds all so far).
  using TProgressEvent = std::function<void(const TvoSyncItem& AItem, int64_t AAdded)>;
  /// AFolder: the relative folder (empty for the root); AName: the entry's name in it,
  /// as listed.
  using TWarningEvent =
    std::function<void(TvoSyncWarning AWarning, const std::string& AFolder, const std::string& AName)>;
  /// A failure outside any item: a further session that could not be made or opened
  /// (APath empty), or a remote folder that could not be listed (APath its remote path).
  using TErrorEvent =
    std::function<void(const std::exception& AError, TvoSyncSession* AConnection, const std::string& APath)>;

  /// AFirst: an open session of the calling thread. AFactory makes the further ones
  /// (Connections - 1); each is opened on a thread of its own.
  TvoSyncEngine(TvoSyncSettings ASettings, TvoSyncSession& AFirst, TConnectionFactory AFactory);
  ~TvoSyncEngine();
  TvoSyncEngine(const TvoSyncEngine&) = delete;
  TvoSyncEngine& operator=(const TvoSyncEngine&) = delete;

  /// Walks and compares both trees and fills the plan: items queued or skipped (up to
  /// date, kept, ...). Raises what entering the roots raises (a missing remote folder to
  /// download, a local folder to upload that is not there).
  void Plan();
  /// Runs the queued items; returns when each one is done, failed or skipped.
  void Run();

  /// Cancels a queued item (skipped, srCancelled) or aborts a running one. Any thread.
  void Cancel(uint64_t AId);
  /// Cancels every item and ends the walk. Any thread.
  void CancelAll();
  /// Cancel, except that a running download keeps what has arrived (TvoSyncItem::PartName)
  /// and an upload what the server has taken (RemotePart): queued again (Requeue), it goes
  /// on from there. A local part never gone on from is removed with the engine. Any thread.
  void Pause(uint64_t AId);
  /// Queues a failed or skipped item again for the next Run; false when it is neither.
  bool Requeue(uint64_t AId);
  /// The front end's choice about a skipped item whose target exists: eaOverwrite and
  /// eaRename (to AChoice.TargetName) queue it again, eaSkip keeps the target (skipped,
  /// srKeptExisting). False for another item, an eaCompare or eaAskLater choice, or a
  /// name that could leave its folder.
  bool Requeue(uint64_t AId, const TvoSyncExistingChoice& AChoice);

  /// A copy of the plan's items, in the order of their paths.
  std::vector<TvoSyncItem> Items() const;

  TItemEvent OnItemChanged;
  TProgressEvent OnItemProgress;
  TWarningEvent OnWarning;
  TErrorEvent OnError;

private:
  struct TRemoteFolder;
  struct TRunning {
    TMessageLoop* Loop = nullptr;
    TvoSyncSession* Connection = nullptr;
    bool CancelRequested = false;
    /// Paused: a download keeps its part.
    bool KeepPart = false;
  };

  TvoSyncWorkers& Workers();
  void EnterRemoteRoot(TvoFtp& AFtp);
  bool EnsureRemoteFolder(TvoFtp& AFtp, const std::string& APath);
  void ReadFeatures(TvoFtp& AFtp);
  std::vector<TvoFtpFileInfo> ListRemote(TvoFtp& AFtp, const std::string& APath);

  bool WalkDownload(TvoSyncSession* AConnection, const std::string& ARelative);
  bool WalkUpload(TvoSyncSession* AConnection, const std::string& ARelative, bool ARemoteMissing);
  bool AcceptName(const std::string& AFolder, const std::string& AName, bool AIsLink);
  bool Chosen(const std::string& AFolder, const std::string& AName) const;
  /// Plans a file as OnExistingTarget chooses; false when it leaves it to the rule.
  bool PlanChosen(TvoSyncAction AAction, const std::string& ARelative, const TvoSyncFileState& ASource,
                  const TvoSyncFileState& ATarget, const std::map<std::string, TvoSyncFileState>& ATargetFolder);
  void PlanFile(TvoSyncAction AAction, const std::string& ARelative, const TvoSyncFileState& ASource,
                const TvoSyncFileState& ATarget);
  bool AskExactTime(TvoSyncSession* AConnection, TvoSyncAction AAction, const std::string& ARelative,
                    const TvoSyncFileState& ASource, const TvoSyncFileState& ATarget);
  void AddItem(TvoSyncItem AItem, TvoSyncDecision ADecision);
  void PlanDeletions(const std::string& ARelative, const std::set<std::string>& AKeep,
                     const std::map<std::string, bool>& AExisting, TvoSyncAction AAction);

  void MakeFolders();
  bool RunItem(TvoSyncSession* AConnection, uint64_t AId);
  void Download(TvoSyncSession& AConnection, uint64_t AId, const TvoSyncItem& AItem);
  void Upload(TvoSyncSession& AConnection, uint64_t AId, const TvoSyncItem& AItem);
  void Delete(TvoSyncSession* AConnection, const TvoSyncItem& AItem);
  void DeleteRemoteTree(TvoFtp& AFtp, const std::string& APath);
  std::optional<std::time_t> ExactRemoteTime(TvoFtp& AFtp, const std::string& APath);
  void VerifyCopy(TvoFtp& AFtp, uint64_t AId, const TvoSyncItem& AItem, TStream& ALocal);

  bool StartItem(uint64_t AId, TvoSyncSession* AConnection, TvoSyncItem& ACopy);
  void FinishItem(uint64_t AId, TvoSyncSession* AConnection, TvoSyncItemState AState, TvoSyncSkipReason AReason,
                  std::exception_ptr AError);
  void Progress(uint64_t AId, int64_t ADone);
  void Warn(TvoSyncWarning AWarning, const std::string& AFolder, const std::string& AName);
  void WarnReplaced(const std::string& ARelative);
  void Notify(const TvoSyncItem& AItem, TvoSyncSession* AConnection);
  bool ListingFailed(TvoSyncSession* AConnection, const std::string& APath);
  bool Stopping();
  void ThrowIfCancelled(uint64_t AId);
  /// Whether the running item AId was cancelled by itself, the run going on: its transfer
  /// ended with ABOR, and its session can take the next item.
  bool CancelledAlone(uint64_t AId);
  /// The part a download starts from (none when AItem has none); taken from the item, so
  /// that only a later pause gives it one again.
  void TakePart(uint64_t AId);
  /// After the transfer of a paused download: its part kept for the next run.
  void KeepPartIfPaused(uint64_t AId, TvoSyncDownloadFile& AFile);
  /// After the transfer of a paused upload that sent something: noted for the next run.
  void NoteRemotePartIfPaused(uint64_t AId);
  /// Where a paused upload goes on: the size of the server's part when it is shorter than
  /// the local file (ALocalSize), else 0 (it comes again whole).
  static int64_t RemotePartSize(TvoFtp& AFtp, const std::string& APath, int64_t ALocalSize);
  /// Removes the parts of downloads paused and never gone on from.
  void RemoveParts() noexcept;
  std::string RemotePathOf(const std::string& ARelative) const;
  std::string LocalPathOf(const std::string& ARelative) const;

  TvoSyncSettings FSettings;
  TvoSyncSession& FFirst;
  TConnectionFactory FFactory;
  std::unique_ptr<TvoSyncWorkers> FWorkers;
  std::unique_ptr<TvoSyncLocalTree> FLocal;
  std::string FRemoteBase;
  bool FRemoteRootMade = false;
  bool FListsByPath = false;
  TvoSyncPolicy FPolicy;
  bool FSetsRemoteTime = false;

  mutable std::mutex FLock;
  std::map<uint64_t, TvoSyncItem> FItems;
  std::map<uint64_t, TRunning> FRunning;
  std::set<std::string> FFolders;
  std::set<std::string> FMissingRemoteFolders;
  uint64_t FNextId = 1;
  std::atomic<bool> FCancelled{false};
  /// Cleared when the engine goes: an abort posted to a session's loop may be dispatched
  /// after that, in a later wait of the caller's session.
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
  std::recursive_mutex FEventLock;
};

} // namespace VOFTP_EXPORT
