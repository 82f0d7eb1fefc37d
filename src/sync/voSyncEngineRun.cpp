/*
 * Carries out the plan: folders first, then the copies spread over the sessions, then the
 * deletions. Each item passes through StartItem, its transfer or deletion, and FinishItem, and has
 * an entry in FRunning in between. A cut transfer can return like a complete one, so the cancel
 * flags are checked before a copy counts. FItems and FRunning change under FLock, while events are
 * raised from copies after its release. Run does nothing until Plan has opened the local tree.
 */
#include "sync/voSyncEngine.h"

#include "ftp/voFtp.h"
#include "ftp/voFtpCopyCheck.h"
#include "ftp/voFtpFileInfo.h"
#include "platform/voException.h"
#include "platform/voMessageLoop.h"
#include "platform/voScopeGuard.h"
#include "sync/voSyncDownloadFile.h"
#include "sync/voSyncEngine_p.h"
#include "sync/voSyncLocalTree.h"
#include "sync/voSyncNames.h"
#include "sync/voSyncTime.h"
#include "sync/voSyncUploadFile.h"
#include "sync/voSyncWorkers.h"

namespace vo {

using namespace sync_detail;

void TvoSyncEngine::MakeFolders()
{
  std::set<std::string> folders;
  {
    const std::lock_guard lock(FLock);
    // A download opens each folder it found, while an upload creates only those the walk did not
    // see on the server.
    folders = FSettings.Direction == TvoSyncDirection::sdDownload ? FFolders : FMissingRemoteFolders;
    // A second Run would otherwise try to create the same remote folders again.
    FMissingRemoteFolders.clear();
  }
  // A set orders each parent before what it holds.
  for (const std::string& folder : folders) {
    try {
      // This runs on the calling thread before any copy is queued, so files do not arrive ahead of
      // their folders.
      if (FSettings.Direction == TvoSyncDirection::sdDownload)
        FLocal->OpenFolder(folder, [this](const std::string& APath) { WarnReplaced(APath); });
      else
        FFirst.Ftp().CreateDirectory(RemotePathOf(folder));
    } catch (const std::exception&) {
      // The items inside fail on their own with the reason.
    }
  }
}

void TvoSyncEngine::Run()
{
  if (!FLocal)
    return;
  MakeFolders();
  // Only ids are collected under FLock; the items run after its release, because StartItem takes
  // the same lock.
  std::vector<uint64_t> copies;
  std::vector<uint64_t> deletions;
  {
    const std::lock_guard lock(FLock);
    for (const auto& [id, item] : FItems) {
      if (item.State != TvoSyncItemState::isQueued)
        continue;
      const bool deletion = item.Action == TvoSyncAction::saDeleteLocal || item.Action == TvoSyncAction::saDeleteRemote;
      (deletion ? deletions : copies).push_back(id);
    }
  }
  TvoSyncWorkers& workers = Workers();
  for (uint64_t id : copies)
    workers.Add([this, id](TvoSyncSession* AConnection) { return RunItem(AConnection, id); });
  workers.Drain();
  // Deletions go last, on the caller's session, once every copy has arrived.
  for (uint64_t id : deletions)
    RunItem(&FFirst, id);
}

// Moves a queued item to running and hands out a copy to work from. False means it is no longer
// queued, for example because it was cancelled while waiting for a session.
bool TvoSyncEngine::StartItem(uint64_t AId, TvoSyncSession* AConnection, TvoSyncItem& ACopy)
{
  {
    const std::lock_guard lock(FLock);
    TvoSyncItem& item = FItems.at(AId);
    if (item.State != TvoSyncItemState::isQueued)
      return false;
    item.State = TvoSyncItemState::isRunning;
    // An item queued again still carries the results of its last try, which are cleared here.
    item.Done = 0;
    item.Error = nullptr;
    item.ErrorText.clear();
    item.Check.reset();
    // The entry names the thread's message loop and the session, which is where a cancel from
    // another thread has to direct its abort.
    FRunning[AId] = {&CurrentMessageLoop(), AConnection, false};
    ACopy = item;
  }
  Notify(ACopy, AConnection);
  return true;
}

// The result tells whether the session can take another item, so an item that failed with the
// session intact still gives true.
bool TvoSyncEngine::RunItem(TvoSyncSession* AConnection, uint64_t AId)
{
  TvoSyncItem item;
  if (Stopping()) {
    // Cancelling marks the item as skipped; merely returning would leave it queued after the run.
    Cancel(AId);
    return true;
  }
  if (!StartItem(AId, AConnection, item))
    return true;
  try {
    // Thrown inside the try block so that the item ends as failed with this text instead of
    // staying in the running state.
    if (AConnection == nullptr)
      throw EvoSocketError("no session is left to copy the file", 0);
    switch (item.Action) {
    case TvoSyncAction::saDownload:
      Download(*AConnection, AId, item);
      break;
    case TvoSyncAction::saUpload:
      Upload(*AConnection, AId, item);
      break;
    case TvoSyncAction::saDeleteLocal:
    case TvoSyncAction::saDeleteRemote:
      Delete(AConnection, item);
      break;
    }
  } catch (const std::exception&) {
    const std::exception_ptr error = std::current_exception();
    // Worked out before FinishItem, which removes the FRunning entry that tells a cancelled item.
    const bool usable = SessionStillUsable(error) || CancelledAlone(AId);
    FinishItem(AId, AConnection, TvoSyncItemState::isFailed, TvoSyncSkipReason::srNone, error);
    return AConnection != nullptr && usable;
  }
  FinishItem(AId, AConnection, TvoSyncItemState::isDone, TvoSyncSkipReason::srNone, nullptr);
  return true;
}

// Receives into a TvoSyncDownloadFile and puts the result in place only with Commit at the end.
// Cancelling, a failed transfer and a failed comparison all leave by exception before that.
void TvoSyncEngine::Download(TvoSyncSession& AConnection, uint64_t AId, const TvoSyncItem& AItem)
{
  TvoFtp& ftp = AConnection.Ftp();
  ftp.SetPipelineCommands(true);
  // With another file waiting, its passive address is asked with the end of this one's
  // data. Not when a checksum comes first: it would leave the address unused.
  ftp.OnTransferFollows = [this](TObject*, bool& AFollows) {
    AFollows = !FSettings.Verify && Workers().HasQueuedTasks();
  };
  // The handler refers to the engine, whereas the caller's session can outlive it, so it is
  // removed on every way out.
  const TScopeGuard forget([&ftp]() noexcept { ftp.OnTransferFollows = nullptr; });
  TvoSyncHandle folder =
    FLocal->OpenFolder(ParentOf(AItem.Relative), [this](const std::string& APath) { WarnReplaced(APath); });
  TvoSyncDownloadFile file(std::move(folder), SyncTargetNameOf(AItem), AItem.LocalPath,
                           [this, AId](int64_t ADone) { Progress(AId, ADone); });
  int64_t from = AItem.ResumeFrom;
  if (!AItem.PartName.empty()) {
    // Paused before: on from the bytes that had arrived.
    TakePart(AId);
    // AItem is the copy made by StartItem and still names the part after TakePart took it from the
    // plan. With 700 bytes in the part the server is asked to go on from byte 700, and ResumeFrom
    // no longer counts.
    file.ContinuePart(AItem.PartName, AItem.PartSize);
    from = AItem.PartSize;
  } else if (AItem.ResumeFrom > 0) {
    file.StartWithTarget(AItem.ResumeFrom);
  }
  std::optional<std::time_t> time;
  // A LIST time is coarse: a copy dated with it would look changed at the next run.
  try {
    if (AItem.Source.Precision != TvoSyncTimePrecision::tpExact && FPolicy.ExactTimeAvailable) {
      // Pipelined (see ListRemote), the MDTM's answer comes with the final reply.
      if (const std::optional<TDateTime> utc = ftp.RetrieveFileAndModifiedUtc(AItem.RemotePath, file, from, -1))
        time = SyncUtcToUnix(*utc);
    } else {
      ftp.RetrieveFile(AItem.RemotePath, file, from, -1);
    }
  } catch (...) {
    // A pause can also end the transfer with an exception, and the bytes received are worth
    // keeping then too.
    KeepPartIfPaused(AId, file);
    throw;
  }
  // An aborted transfer returns as a finished one does: only the engine knows it was cut.
  KeepPartIfPaused(AId, file);
  // Without this check a file cut short by a cancel would be committed as complete.
  ThrowIfCancelled(AId);
  VerifyCopy(ftp, AId, AItem, file);
  if (AItem.Source.Precision == TvoSyncTimePrecision::tpExact)
    time = AItem.Source.Time;
  // The coarse listing time is the last resort, after an exact listing time and the server's
  // answer to MDTM. If none of them is there, Commit gets no time.
  if (!time && AItem.Source.Precision == TvoSyncTimePrecision::tpListing)
    time = AItem.Source.Time;
  file.Commit(time);
}

void TvoSyncEngine::Upload(TvoSyncSession& AConnection, uint64_t AId, const TvoSyncItem& AItem)
{
  TvoFtp& ftp = AConnection.Ftp();
  ftp.SetPipelineCommands(true);
  const TvoSyncHandle folder = FLocal->FindFolder(ParentOf(AItem.Relative));
  if (!folder.Valid())
    throw EFOpenError(LocalPathOf(ParentOf(AItem.Relative)) + ": the folder is gone or became a link");
  TvoSyncUploadFile source(folder.Get(), NameOf(AItem.Relative), AItem.LocalPath,
                           [this, AId](int64_t ADone) { Progress(AId, ADone); });
  int64_t from = AItem.ResumeFrom;
  if (AItem.RemotePart) {
    // Paused before: the rest follows what the server holds (APPE).
    TakePart(AId);
    // The server is asked for the size because not all bytes sent need have been stored. With 300
    // of 1000 bytes there the upload goes on from 300; with 1000 or more it starts again at 0.
    from = RemotePartSize(ftp, AItem.RemotePath, source.Size());
  }
  try {
    ftp.StoreFile(source, AItem.RemotePath, from, -1);
  } catch (...) {
    NoteRemotePartIfPaused(AId);
    throw;
  }
  NoteRemotePartIfPaused(AId);
  // A cancelled upload is neither compared nor dated, so a partial file does not get the source's
  // time.
  ThrowIfCancelled(AId);
  VerifyCopy(ftp, AId, AItem, source);
  if (!FSetsRemoteTime)
    return;
  try {
    // Set only after VerifyCopy has passed. With the source's own time on the server, the next run
    // can find the file unchanged.
    ftp.SetRemoteFileModifiedUtc(AItem.RemotePath, SyncUnixToUtc(source.ModifiedTime()));
  } catch (const EvoTcpClientError&) {
    // Refused: the server keeps the upload's own time, which is newer and compares as up to date.
  }
}

void TvoSyncEngine::Delete(TvoSyncSession* AConnection, const TvoSyncItem& AItem)
{
  if (AItem.Action == TvoSyncAction::saDeleteLocal) {
    FLocal->Remove(AItem.Relative);
    return;
  }
  TvoFtp& ftp = AConnection->Ftp();
  if (AItem.IsFolder)
    DeleteRemoteTree(ftp, AItem.RemotePath);
  else
    ftp.DeleteFile(AItem.RemotePath);
}

// Empties the folder from the bottom up, as FTP servers commonly refuse to remove one that still
// has content.
void TvoSyncEngine::DeleteRemoteTree(TvoFtp& AFtp, const std::string& APath)
{
  for (const TvoFtpFileInfo& entry : ListRemote(AFtp, APath)) {
    // Joined to the path, such a name could point outside the folder being deleted.
    if (!IsSafeSyncName(entry.Name))
      continue;
    // A link is deleted as an entry and not entered, so what it points to remains.
    if (entry.IsFolder && !entry.IsSymlink)
      DeleteRemoteTree(AFtp, JoinSyncPath(APath, entry.Name));
    else
      AFtp.DeleteFile(JoinSyncPath(APath, entry.Name));
  }
  AFtp.RemoveDirectory(APath);
}

// Returns no value when the server answers but gives no time. Other client errors go to the
// caller, which judges whether the session still works.
std::optional<std::time_t> TvoSyncEngine::ExactRemoteTime(TvoFtp& AFtp, const std::string& APath)
{
  try {
    return SyncUtcToUnix(AFtp.RemoteFileModifiedUtc(APath));
  } catch (const EvoTcpClientError& error) {
    // The server keeps this file's time to itself (or lacks MDTM): the listing's has to do.
    if (error.ErrorCode() >= 400 && error.ErrorCode() <= 599)
      return std::nullopt;
    if (dynamic_cast<const EvoFtpError*>(&error) == nullptr)
      throw;
  }
  return std::nullopt;
}

void TvoSyncEngine::VerifyCopy(TvoFtp& AFtp, uint64_t AId, const TvoSyncItem& AItem, TStream& ALocal)
{
  if (!FSettings.Verify)
    return;
  const TvoFtpCopyCheck check = CheckCopy(AFtp, AItem.RemotePath, ALocal);
  {
    const std::lock_guard lock(FLock);
    // Stored before the next call can throw, so that an item failing the comparison still shows
    // its result.
    FItems.at(AId).Check = check;
  }
  RequireSameCopy(check, AItem.LocalPath);
}

// Valid only between StartItem and FinishItem, while the item has its entry in FRunning.
void TvoSyncEngine::ThrowIfCancelled(uint64_t AId)
{
  bool cancelled = Stopping();
  {
    const std::lock_guard lock(FLock);
    cancelled = cancelled || FRunning.at(AId).CancelRequested;
  }
  if (cancelled)
    throw EvoSocketError("cancelled", 0);
}

void TvoSyncEngine::FinishItem(uint64_t AId, TvoSyncSession* AConnection, TvoSyncItemState AState,
                               TvoSyncSkipReason AReason, std::exception_ptr AError)
{
  TvoSyncItem copy;
  {
    const std::lock_guard lock(FLock);
    TvoSyncItem& item = FItems.at(AId);
    const auto running = FRunning.find(AId);
    if (running != FRunning.end()) {
      // A cancel outweighs whatever the caller passed in: an item reported as done or failed still
      // ends as skipped, without an error.
      if (running->second.CancelRequested || FCancelled) {
        AState = TvoSyncItemState::isSkipped;
        AReason = TvoSyncSkipReason::srCancelled;
        AError = nullptr;
      }
      // Removed under the same lock that changes the state, so no other thread sees a finished
      // item still listed as running.
      FRunning.erase(running);
    }
    item.State = AState;
    item.SkipReason = AReason;
    item.Error = AError;
    if (AError) {
      try {
        std::rethrow_exception(AError);
      } catch (const std::exception& error) {
        item.ErrorText = error.what();
      }
    }
    copy = item;
  }
  Notify(copy, AConnection);
}

void TvoSyncEngine::Progress(uint64_t AId, int64_t ADone)
{
  TvoSyncItem copy;
  int64_t added = 0;
  {
    const std::lock_guard lock(FLock);
    TvoSyncItem& item = FItems.at(AId);
    // ADone is a running total, while the event reports the step: after 1000, a report of 1500
    // gives 500 added.
    added = ADone - item.Done;
    item.Done = ADone;
    copy = item;
  }
  // Taken only after FLock is released, so a slow handler does not hold up other threads that need
  // the items.
  const std::lock_guard events(FEventLock);
  if (OnItemProgress)
    OnItemProgress(copy, added);
}

} // namespace vo
