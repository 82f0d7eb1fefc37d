/*
 * Keeps the table of files to upload or download and handles what reaches an item from outside its
 * transfer: cancelling, pausing, queuing again and listing. FItems holds the items and FRunning
 * the message loop and session of those in transfer, both guarded by FLock, while event handlers
 * run under the separate FEventLock. A running transfer is stopped by setting a flag and posting
 * an abort to its own thread's loop; a queued item is finished on the spot. Pausing is a cancel
 * that also keeps the part, which is recorded in the item.
 */
#include "sync/voSyncEngine.h"

#include "ftp/voFtp.h"
#include "ftp/voFtpCopyCheck.h"
#include "platform/voMessageLoop.h"
#include "sync/voSyncDownloadFile.h"
#include "sync/voSyncEngine_p.h"
#include "sync/voSyncHandle.h"
#include "sync/voSyncLocalTree.h"
#include "sync/voSyncNames.h"
#include "sync/voSyncWorkers.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace vo {
namespace sync_detail {

// Compares the first word of each feature line, ignoring case: "rest" is found in "REST STREAM",
// but "MD" is not found in "MDTM", because a space or the line's end must follow.
bool HasFeature(TvoFtp& AFtp, std::string_view AName)
{
  const TStringList& features = AFtp.ServerFeatures();
  for (int32_t i = 0; i < features.Count(); ++i) {
    const std::string& line = features[i];
    if (line.size() >= AName.size() &&
        std::equal(AName.begin(), AName.end(), line.begin(),
                   [](char a, char b) {
                     return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                   }) &&
        (line.size() == AName.size() || line[AName.size()] == ' '))
      return true;
  }
  return false;
}

// Rethrows the error to sort it by type, so AError must not be null. A server reply such as 550
// gives true, while a socket code such as 10054 gives false.
bool SessionStillUsable(const std::exception_ptr& AError)
{
  try {
    std::rethrow_exception(AError);
  } catch (const EStreamError&) {
    return true;
  } catch (const EvoFtpCopyDiffers&) {
    return true;
  } catch (const EvoTcpClientError& error) {
    return error.ErrorCode() >= 400 && error.ErrorCode() <= 599;
  } catch (...) {
    return false;
  }
}

// "a/b/c.txt" gives "a/b"; a name without a slash lies in the root, which is written as an empty
// string.
std::string ParentOf(const std::string& ARelative)
{
  const size_t slash = ARelative.rfind('/');
  return slash == std::string::npos ? std::string() : ARelative.substr(0, slash);
}

std::string NameOf(const std::string& ARelative)
{
  const size_t slash = ARelative.rfind('/');
  return slash == std::string::npos ? ARelative : ARelative.substr(slash + 1);
}

TvoSyncSkipReason SkipReasonOf(TvoSyncDecision ADecision)
{
  switch (ADecision) {
  case TvoSyncDecision::sdUpToDate:
    return TvoSyncSkipReason::srUpToDate;
  case TvoSyncDecision::sdKeepExisting:
    return TvoSyncSkipReason::srKeptExisting;
  case TvoSyncDecision::sdNotNewer:
    return TvoSyncSkipReason::srNotNewer;
  case TvoSyncDecision::sdNotAFile:
    return TvoSyncSkipReason::srNotAFile;
  default:
    return TvoSyncSkipReason::srNone;
  }
}

TvoSyncItem NewItem(TvoSyncAction AAction, const std::string& ARelative, const TvoSyncFileState& ASource)
{
  TvoSyncItem item;
  item.Action = AAction;
  item.Relative = ARelative;
  item.Source = ASource;
  return item;
}

// "/a//" becomes "/a", while "/" stays, since stripping it would leave an empty path.
std::string WithoutTrailingSlashes(std::string APath)
{
  while (APath.size() > 1 && APath.back() == '/')
    APath.pop_back();
  return APath;
}

} // namespace sync_detail

using namespace sync_detail;

TvoSyncEngine::TvoSyncEngine(TvoSyncSettings ASettings, TvoSyncSession& AFirst, TConnectionFactory AFactory)
  : FSettings(std::move(ASettings)), FFirst(AFirst), FFactory(std::move(AFactory))
{
  FPolicy.Overwrite = FSettings.Overwrite;
  FPolicy.TargetDatedOnArrival = FSettings.Direction == TvoSyncDirection::sdUpload;
}

TvoSyncEngine::~TvoSyncEngine()
{
  // The workers go first, while the members they use still exist. Clearing the alive flag then
  // makes aborts still waiting in a message loop do nothing, and the parts are removed last.
  FWorkers.reset();
  *FAlive = false;
  RemoveParts();
}

// Created on first use. Connections includes the first session, so 4 asks for 3 more, and 1, 0 or
// a negative value asks for none.
TvoSyncWorkers& TvoSyncEngine::Workers()
{
  if (!FWorkers)
    FWorkers = std::make_unique<TvoSyncWorkers>(
      FFirst, FFactory, std::max(FSettings.Connections, 1) - 1,
      [this](const std::exception& AError, TvoSyncSession* AConnection) {
        const std::lock_guard events(FEventLock);
        if (OnError)
          OnError(AError, AConnection, "");
      },
      false);
  return *FWorkers;
}

bool TvoSyncEngine::Stopping()
{
  if (!FCancelled && FSettings.StopRequested && FSettings.StopRequested())
    CancelAll();
  return FCancelled;
}

// KeepPart is set before the cancel so that KeepPartIfPaused finds it once the abort ends the
// transfer. A queued item has no entry in FRunning and is simply cancelled.
void TvoSyncEngine::Pause(uint64_t AId)
{
  {
    const std::lock_guard lock(FLock);
    const auto running = FRunning.find(AId);
    if (running != FRunning.end())
      running->second.KeepPart = true;
  }
  Cancel(AId);
}

void TvoSyncEngine::Cancel(uint64_t AId)
{
  TMessageLoop* loop = nullptr;
  {
    const std::lock_guard lock(FLock);
    const auto found = FItems.find(AId);
    if (found == FItems.end())
      return;
    if (found->second.State == TvoSyncItemState::isRunning) {
      TRunning& running = FRunning.at(AId);
      running.CancelRequested = true;
      loop = running.Loop;
    } else if (found->second.State != TvoSyncItemState::isQueued) {
      return;
    }
  }
  if (loop != nullptr) {
    // The session belongs to its own thread: the abort runs there, in its wait.
    loop->Post([this, AId, alive = FAlive] {
      // The engine may be destroyed before this runs, so no member is touched until the flag is
      // read.
      if (!*alive)
        return;
      TvoSyncSession* connection = nullptr;
      {
        const std::lock_guard lock(FLock);
        // The item may have ended since, or been queued again and started on another thread, whose
        // session must not be aborted from here.
        const auto running = FRunning.find(AId);
        if (running == FRunning.end() || running->second.Loop != &CurrentMessageLoop())
          return;
        connection = running->second.Connection;
      }
      if (connection != nullptr)
        connection->Ftp().AbortTransfer();
    });
    return;
  }
  FinishItem(AId, nullptr, TvoSyncItemState::isSkipped, TvoSyncSkipReason::srCancelled, nullptr);
}

// Clears the item's record of its part, so RemoveParts no longer deletes that file.
void TvoSyncEngine::TakePart(uint64_t AId)
{
  const std::lock_guard lock(FLock);
  TvoSyncItem& item = FItems.at(AId);
  item.PartName.clear();
  item.PartSize = 0;
  item.RemotePart = false;
}

void TvoSyncEngine::NoteRemotePartIfPaused(uint64_t AId)
{
  const std::lock_guard lock(FLock);
  const auto running = FRunning.find(AId);
  TvoSyncItem& item = FItems.at(AId);
  if (running != FRunning.end() && running->second.KeepPart && item.Done > 0)
    item.RemotePart = true;
}

int64_t TvoSyncEngine::RemotePartSize(TvoFtp& AFtp, const std::string& APath, int64_t ALocalSize)
{
  int64_t size = 0;
  try {
    size = AFtp.RemoteFileSize(APath);
  } catch (const EvoTcpClientError& error) {
    // Gone or not told: the file comes again whole.
    if (error.ErrorCode() < 400 || error.ErrorCode() > 599)
      throw;
    return 0;
  }
  // Only a part shorter than the local file can be continued: for 1000 local bytes, 400 on the
  // server gives 400, but 1000 or 1500 gives 0, a fresh start.
  return size > 0 && size < ALocalSize ? size : 0;
}

// Must run while AFile still exists, because KeepPart stops its destructor from deleting the file.
// The name and size stored here are the two values ContinuePart needs.
void TvoSyncEngine::KeepPartIfPaused(uint64_t AId, TvoSyncDownloadFile& AFile)
{
  const std::lock_guard lock(FLock);
  const auto running = FRunning.find(AId);
  if (running == FRunning.end() || !running->second.KeepPart || AFile.WrittenBytes() <= 0)
    return;
  TvoSyncItem& item = FItems.at(AId);
  item.PartName = AFile.KeepPart();
  item.PartSize = AFile.WrittenBytes();
}

// Deletes the local parts still recorded in items; parts on the server stay. It takes no lock, so
// no worker may be changing FItems.
void TvoSyncEngine::RemoveParts() noexcept
{
  if (!FLocal)
    return;
  for (const auto& [id, item] : FItems) {
    if (item.PartName.empty())
      continue;
    try {
      const TvoSyncHandle folder = FLocal->FindFolder(ParentOf(item.Relative));
      if (folder.Valid())
        unlinkat(folder.Get(), item.PartName.c_str(), 0);
    } catch (const std::exception&) {
      // A folder that cannot be found any more takes its part with it.
    }
  }
}

// CancelAll sets FCancelled before it marks any item, so its cancels are not mistaken here for the
// cancel of a single item.
bool TvoSyncEngine::CancelledAlone(uint64_t AId)
{
  const std::lock_guard lock(FLock);
  const auto running = FRunning.find(AId);
  return !FCancelled && running != FRunning.end() && running->second.CancelRequested;
}

void TvoSyncEngine::CancelAll()
{
  FCancelled = true;
  // Ids are collected first because Cancel takes FLock itself. An item that ends in between is
  // ignored there because of its state.
  std::vector<uint64_t> ids;
  {
    const std::lock_guard lock(FLock);
    for (const auto& [id, item] : FItems)
      if (item.State == TvoSyncItemState::isQueued || item.State == TvoSyncItemState::isRunning)
        ids.push_back(id);
  }
  for (uint64_t id : ids)
    Cancel(id);
}

// Takes only failed or skipped items. The part fields stay as they are, so a paused transfer keeps
// its part. The handler gets a copy after FLock is released, so it may call back into the engine.
bool TvoSyncEngine::Requeue(uint64_t AId)
{
  TvoSyncItem copy;
  {
    const std::lock_guard lock(FLock);
    const auto found = FItems.find(AId);
    if (found == FItems.end() ||
        (found->second.State != TvoSyncItemState::isFailed && found->second.State != TvoSyncItemState::isSkipped))
      return false;
    found->second.State = TvoSyncItemState::isQueued;
    found->second.SkipReason = TvoSyncSkipReason::srNone;
    found->second.Error = nullptr;
    found->second.ErrorText.clear();
    copy = found->second;
  }
  FCancelled = false;
  Notify(copy, nullptr);
  return true;
}

// Overwrite, resume and rename only set the item's fields, then queue it through the other Requeue
// once FLock is free. Skip leaves the item skipped with a new reason, and compare or ask later
// changes nothing and returns false.
bool TvoSyncEngine::Requeue(uint64_t AId, const TvoSyncExistingChoice& AChoice)
{
  TvoSyncItem copy;
  {
    const std::lock_guard lock(FLock);
    const auto found = FItems.find(AId);
    if (found == FItems.end() || found->second.State != TvoSyncItemState::isSkipped)
      return false;
    TvoSyncItem& item = found->second;
    switch (AChoice.Action) {
    case TvoSyncExistingAction::eaOverwrite:
      // The target's own name: a rename offered earlier is not taken.
      item.TargetName.clear();
      item.ResumeFrom = 0;
      break;
    case TvoSyncExistingAction::eaResume:
      item.TargetName.clear();
      item.ResumeFrom = SyncResumePoint(item);
      break;
    case TvoSyncExistingAction::eaRename:
      if (!RenameSyncTarget(item, AChoice.TargetName))
        return false;
      item.ResumeFrom = 0;
      break;
    case TvoSyncExistingAction::eaSkip:
      item.TargetName.clear();
      item.SkipReason = TvoSyncSkipReason::srKeptExisting;
      copy = item;
      break;
    case TvoSyncExistingAction::eaCompare:
    case TvoSyncExistingAction::eaAskLater:
      return false;
    }
  }
  if (AChoice.Action != TvoSyncExistingAction::eaSkip)
    return Requeue(AId);
  Notify(copy, nullptr);
  return true;
}

std::vector<TvoSyncItem> TvoSyncEngine::Items() const
{
  std::vector<TvoSyncItem> items;
  {
    const std::lock_guard lock(FLock);
    for (const auto& [id, item] : FItems)
      items.push_back(item);
  }
  std::sort(items.begin(), items.end(),
            [](const TvoSyncItem& A, const TvoSyncItem& B) { return A.Relative < B.Relative; });
  return items;
}

void TvoSyncEngine::Warn(TvoSyncWarning AWarning, const std::string& AFolder, const std::string& AName)
{
  const std::lock_guard events(FEventLock);
  if (OnWarning)
    OnWarning(AWarning, AFolder, AName);
}

void TvoSyncEngine::WarnReplaced(const std::string& ARelative)
{
  Warn(TvoSyncWarning::swLinkReplaced, ParentOf(ARelative), NameOf(ARelative));
}

// FEventLock lets one handler run at a time, whichever thread reports, so a slow handler holds up
// the others.
void TvoSyncEngine::Notify(const TvoSyncItem& AItem, TvoSyncSession* AConnection)
{
  const std::lock_guard events(FEventLock);
  if (OnItemChanged)
    OnItemChanged(AItem, AConnection);
}

// An empty relative path means the root of the synchronized tree, so nothing is joined to the
// base.
std::string TvoSyncEngine::RemotePathOf(const std::string& ARelative) const
{
  return ARelative.empty() ? FRemoteBase : JoinSyncPath(FRemoteBase, ARelative);
}

std::string TvoSyncEngine::LocalPathOf(const std::string& ARelative) const
{
  return ARelative.empty() ? FSettings.LocalRoot : JoinSyncPath(FSettings.LocalRoot, ARelative);
}

} // namespace vo
