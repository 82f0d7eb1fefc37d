#include "sync/voSyncEngine.h"

#include "ftp/voFtp.h"
#include "ftp/voFtpFileInfo.h"
#include "platform/voException.h"
#include "platform/voMessageLoop.h"
#include "sync/voSyncDownloadFile.h"
#include "sync/voSyncLocalTree.h"
#include "sync/voSyncNames.h"
#include "sync/voSyncTime.h"
#include "sync/voSyncUploadFile.h"
#include "sync/voSyncWorkers.h"

#include <algorithm>

namespace vo {
namespace {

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

// A refused file or a local file that cannot be written leaves the session usable; a
// broken connection, a time-out or a TLS failure does not.
bool SessionStillUsable(const std::exception_ptr& AError)
{
  try {
    std::rethrow_exception(AError);
  } catch (const EStreamError&) {
    return true;
  } catch (const EvoTcpClientError& error) {
    return error.ErrorCode() >= 400 && error.ErrorCode() <= 599;
  } catch (...) {
    return false;
  }
}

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

std::string WithoutTrailingSlashes(std::string APath)
{
  while (APath.size() > 1 && APath.back() == '/')
    APath.pop_back();
  return APath;
}

} // namespace

TvoSyncEngine::TvoSyncEngine(TvoSyncSettings ASettings, TvoSyncSession& AFirst, TConnectionFactory AFactory)
  : FSettings(std::move(ASettings)), FFirst(AFirst), FFactory(std::move(AFactory))
{
  FPolicy.Overwrite = FSettings.Overwrite;
  FPolicy.TargetDatedOnArrival = FSettings.Direction == TvoSyncDirection::sdUpload;
}

TvoSyncEngine::~TvoSyncEngine()
{
  FWorkers.reset();
  *FAlive = false;
}

TvoSyncWorkers& TvoSyncEngine::Workers()
{
  if (!FWorkers)
    FWorkers = std::make_unique<TvoSyncWorkers>(FFirst, FFactory, std::max(FSettings.Connections, 1) - 1,
                                                [this](const std::exception& AError, TvoSyncSession* AConnection) {
                                                  const std::lock_guard events(FEventLock);
                                                  if (OnError)
                                                    OnError(AError, AConnection, "");
                                                });
  return *FWorkers;
}

void TvoSyncEngine::ReadFeatures(TvoFtp& AFtp)
{
  FListsByPath = HasFeature(AFtp, "MLST");
  FPolicy.ExactTimeAvailable = HasFeature(AFtp, "MDTM");
  FSetsRemoteTime = HasFeature(AFtp, "MFMT");
}

bool TvoSyncEngine::EnsureRemoteFolder(TvoFtp& AFtp, const std::string& APath)
{
  try {
    AFtp.ChangeDirectory(APath);
    return false;
  } catch (const EvoTcpClientError& error) {
    if (error.ErrorCode() != 550 || FSettings.Direction != TvoSyncDirection::sdUpload)
      throw;
  }
  // Missing: its parents first, as far up as they are missing.
  const size_t slash = APath.rfind('/');
  if (slash != std::string::npos && slash > 0)
    EnsureRemoteFolder(AFtp, APath.substr(0, slash));
  AFtp.CreateDirectory(APath);
  AFtp.ChangeDirectory(APath);
  return true;
}

void TvoSyncEngine::EnterRemoteRoot(TvoFtp& AFtp)
{
  std::string root = WithoutTrailingSlashes(FSettings.RemoteRoot);
  if (root.empty()) {
    FRemoteBase = AFtp.CurrentDirectory();
    return;
  }
  if (FSettings.Direction == TvoSyncDirection::sdUpload && root.front() != '/') {
    // Parents are made by absolute path, so the login folder anchors a relative root.
    const std::string login = AFtp.CurrentDirectory();
    if (!login.empty())
      root = JoinSyncPath(login, root);
  }
  FRemoteRootMade = EnsureRemoteFolder(AFtp, root);
  const std::string current = AFtp.CurrentDirectory();
  FRemoteBase = current.empty() ? root : current;
}

std::vector<TvoFtpFileInfo> TvoSyncEngine::ListRemote(TvoFtp& AFtp, const std::string& APath)
{
  std::vector<TvoFtpFileInfo> entries;
  // Machine listings give exact names, sizes and times: on every session, not only the first.
  AFtp.SetUseMlsd(true);
  const TvoDirectoryListingEvent saved = AFtp.OnDirectoryListing;
  AFtp.OnDirectoryListing = [&entries](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
    if (!AInfo.Name.empty() && AInfo.Name != "." && AInfo.Name != "..")
      entries.push_back(AInfo);
  };
  try {
    // MLSD takes the path whole; LIST arguments are options to some servers, so LIST
    // goes from inside the folder.
    if (FListsByPath && APath.find_first_of("*?[") == std::string::npos) {
      AFtp.ListDirectory(APath);
    } else {
      AFtp.ChangeDirectory(APath);
      AFtp.ListDirectory("");
    }
  } catch (...) {
    AFtp.OnDirectoryListing = saved;
    throw;
  }
  AFtp.OnDirectoryListing = saved;
  return entries;
}

void TvoSyncEngine::Plan()
{
  TvoFtp& ftp = FFirst.Ftp();
  ReadFeatures(ftp);
  const bool download = FSettings.Direction == TvoSyncDirection::sdDownload;
  if (!download)
    FLocal = std::make_unique<TvoSyncLocalTree>(FSettings.LocalRoot, false);
  // The further sessions log in while the first one enters the remote folder.
  TvoSyncWorkers& workers = Workers();
  EnterRemoteRoot(ftp);
  if (download)
    FLocal = std::make_unique<TvoSyncLocalTree>(FSettings.LocalRoot, true);
  workers.Add([this, download](TvoSyncSession* AConnection) {
    return download ? WalkDownload(AConnection, "") : WalkUpload(AConnection, "", FRemoteRootMade);
  });
  workers.Drain();
}

bool TvoSyncEngine::AcceptName(const std::string& AFolder, const std::string& AName, bool AIsLink)
{
  if (!IsSafeSyncName(AName)) {
    if (AName != "." && AName != "..")
      Warn(TvoSyncWarning::swUnsafeName, AFolder, AName);
    return false;
  }
  if (AIsLink) {
    Warn(TvoSyncWarning::swLinkSkipped, AFolder, AName);
    return false;
  }
  return true;
}

bool TvoSyncEngine::WalkDownload(TvoSyncSession* AConnection, const std::string& ARelative)
{
  if (AConnection == nullptr || Stopping())
    return true;
  std::vector<TvoFtpFileInfo> remote;
  try {
    remote = ListRemote(AConnection->Ftp(), RemotePathOf(ARelative));
  } catch (const std::exception&) {
    return ListingFailed(AConnection, RemotePathOf(ARelative));
  }
  const std::map<std::string, TvoSyncFileState> local = FLocal->List(ARelative);
  std::set<std::string> keep;
  for (const TvoFtpFileInfo& entry : remote) {
    if (!AcceptName(ARelative, entry.Name, entry.IsSymlink))
      continue;
    keep.insert(entry.Name);
    const std::string relative = JoinSyncPath(ARelative, entry.Name);
    if (entry.IsFolder) {
      {
        const std::lock_guard lock(FLock);
        FFolders.insert(relative);
      }
      Workers().Add([this, relative](TvoSyncSession* AOther) { return WalkDownload(AOther, relative); });
      continue;
    }
    const auto found = local.find(entry.Name);
    const TvoSyncFileState target = found == local.end() ? TvoSyncFileState{} : found->second;
    const TvoSyncFileState source = RemoteStateOf(entry);
    if (FPolicy.Decide(source, target) == TvoSyncDecision::sdAskExactTime)
      Workers().Add([this, relative, source, target](TvoSyncSession* AOther) {
        return AskExactTime(AOther, TvoSyncAction::saDownload, relative, source, target);
      });
    else
      PlanFile(TvoSyncAction::saDownload, relative, source, target);
  }
  if (FSettings.Delete) {
    std::map<std::string, bool> existing;
    for (const auto& [name, state] : local)
      existing[name] = state.Kind == TvoSyncEntryKind::ekFolder;
    PlanDeletions(ARelative, keep, existing, TvoSyncAction::saDeleteLocal);
  }
  return true;
}

bool TvoSyncEngine::WalkUpload(TvoSyncSession* AConnection, const std::string& ARelative, bool ARemoteMissing)
{
  if (AConnection == nullptr || Stopping())
    return true;
  std::map<std::string, TvoSyncFileState> remote;
  if (!ARemoteMissing) {
    try {
      for (const TvoFtpFileInfo& entry : ListRemote(AConnection->Ftp(), RemotePathOf(ARelative)))
        remote[entry.Name] = RemoteStateOf(entry);
    } catch (const std::exception&) {
      return ListingFailed(AConnection, RemotePathOf(ARelative));
    }
  }
  std::set<std::string> keep;
  for (const auto& [name, state] : FLocal->List(ARelative)) {
    if (!AcceptName(ARelative, name, state.Kind == TvoSyncEntryKind::ekLink))
      continue;
    const std::string relative = JoinSyncPath(ARelative, name);
    const auto found = remote.find(name);
    const TvoSyncFileState target = found == remote.end() ? TvoSyncFileState{} : found->second;
    if (state.Kind == TvoSyncEntryKind::ekFolder) {
      keep.insert(name);
      // A link on the server is the server's own business: entered as the folder it stands for.
      const bool missing = target.Kind != TvoSyncEntryKind::ekFolder && target.Kind != TvoSyncEntryKind::ekLink;
      {
        const std::lock_guard lock(FLock);
        FFolders.insert(relative);
        if (missing)
          FMissingRemoteFolders.insert(relative);
      }
      Workers().Add(
        [this, relative, missing](TvoSyncSession* AOther) { return WalkUpload(AOther, relative, missing); });
    } else if (state.Kind == TvoSyncEntryKind::ekFile) {
      keep.insert(name);
      if (FPolicy.Decide(state, target) == TvoSyncDecision::sdAskExactTime)
        Workers().Add([this, relative, source = state, target](TvoSyncSession* AOther) {
          return AskExactTime(AOther, TvoSyncAction::saUpload, relative, source, target);
        });
      else
        PlanFile(TvoSyncAction::saUpload, relative, state, target);
    }
  }
  if (FSettings.Delete) {
    std::map<std::string, bool> existing;
    for (const auto& [name, state] : remote)
      existing[name] = state.Kind == TvoSyncEntryKind::ekFolder;
    PlanDeletions(ARelative, keep, existing, TvoSyncAction::saDeleteRemote);
  }
  return true;
}

bool TvoSyncEngine::AskExactTime(TvoSyncSession* AConnection, TvoSyncAction AAction, const std::string& ARelative,
                                 const TvoSyncFileState& ASource, const TvoSyncFileState& ATarget)
{
  TvoSyncFileState source = ASource;
  TvoSyncFileState target = ATarget;
  // The remote side is the one a listing dates coarsely.
  TvoSyncFileState& remote = AAction == TvoSyncAction::saDownload ? source : target;
  if (AConnection != nullptr && !Stopping()) {
    try {
      if (const std::optional<std::time_t> exact = ExactRemoteTime(AConnection->Ftp(), RemotePathOf(ARelative))) {
        remote.Time = *exact;
        remote.Precision = TvoSyncTimePrecision::tpExact;
      }
    } catch (const std::exception&) {
      if (!SessionStillUsable(std::current_exception()))
        return false;
    }
  }
  TvoSyncPolicy policy = FPolicy;
  policy.ExactTimeAvailable = false;
  AddItem(NewItem(AAction, ARelative, source), policy.Decide(source, target));
  return true;
}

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

void TvoSyncEngine::PlanFile(TvoSyncAction AAction, const std::string& ARelative, const TvoSyncFileState& ASource,
                             const TvoSyncFileState& ATarget)
{
  AddItem(NewItem(AAction, ARelative, ASource), FPolicy.Decide(ASource, ATarget));
}

void TvoSyncEngine::AddItem(TvoSyncItem AItem, TvoSyncDecision ADecision)
{
  AItem.RemotePath = RemotePathOf(AItem.Relative);
  AItem.LocalPath = LocalPathOf(AItem.Relative);
  if (ADecision == TvoSyncDecision::sdReplaceLink)
    WarnReplaced(AItem.Relative);
  const bool copy = ADecision == TvoSyncDecision::sdCopy || ADecision == TvoSyncDecision::sdReplaceLink;
  if (!copy) {
    AItem.State = TvoSyncItemState::isSkipped;
    AItem.SkipReason = SkipReasonOf(ADecision);
  }
  {
    const std::lock_guard lock(FLock);
    AItem.Id = FNextId++;
    FItems[AItem.Id] = AItem;
  }
  Notify(AItem, nullptr);
}

void TvoSyncEngine::PlanDeletions(const std::string& ARelative, const std::set<std::string>& AKeep,
                                  const std::map<std::string, bool>& AExisting, TvoSyncAction AAction)
{
  for (const auto& [name, isFolder] : AExisting) {
    if (AKeep.count(name) || !IsSafeSyncName(name))
      continue;
    TvoSyncItem item = NewItem(AAction, JoinSyncPath(ARelative, name), {});
    item.IsFolder = isFolder;
    AddItem(std::move(item), TvoSyncDecision::sdCopy);
  }
}

void TvoSyncEngine::MakeFolders()
{
  std::set<std::string> folders;
  {
    const std::lock_guard lock(FLock);
    folders = FSettings.Direction == TvoSyncDirection::sdDownload ? FFolders : FMissingRemoteFolders;
    FMissingRemoteFolders.clear();
  }
  // A set orders each parent before what it holds.
  for (const std::string& folder : folders) {
    try {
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

bool TvoSyncEngine::StartItem(uint64_t AId, TvoSyncSession* AConnection, TvoSyncItem& ACopy)
{
  {
    const std::lock_guard lock(FLock);
    TvoSyncItem& item = FItems.at(AId);
    if (item.State != TvoSyncItemState::isQueued)
      return false;
    item.State = TvoSyncItemState::isRunning;
    item.Done = 0;
    item.Error = nullptr;
    item.ErrorText.clear();
    FRunning[AId] = {&CurrentMessageLoop(), AConnection, false};
    ACopy = item;
  }
  Notify(ACopy, AConnection);
  return true;
}

bool TvoSyncEngine::RunItem(TvoSyncSession* AConnection, uint64_t AId)
{
  TvoSyncItem item;
  if (Stopping()) {
    Cancel(AId);
    return true;
  }
  if (!StartItem(AId, AConnection, item))
    return true;
  try {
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
    FinishItem(AId, AConnection, TvoSyncItemState::isFailed, TvoSyncSkipReason::srNone, error);
    return AConnection != nullptr && SessionStillUsable(error);
  }
  FinishItem(AId, AConnection, TvoSyncItemState::isDone, TvoSyncSkipReason::srNone, nullptr);
  return true;
}

void TvoSyncEngine::Download(TvoSyncSession& AConnection, uint64_t AId, const TvoSyncItem& AItem)
{
  TvoFtp& ftp = AConnection.Ftp();
  TvoSyncHandle folder =
    FLocal->OpenFolder(ParentOf(AItem.Relative), [this](const std::string& APath) { WarnReplaced(APath); });
  TvoSyncDownloadFile file(std::move(folder), NameOf(AItem.Relative), AItem.LocalPath,
                           [this, AId](int64_t ADone) { Progress(AId, ADone); });
  ftp.RetrieveFile(AItem.RemotePath, file, 0, -1);
  // An aborted transfer returns as a finished one does: only the engine knows it was cut.
  ThrowIfCancelled(AId);
  std::optional<std::time_t> time;
  if (AItem.Source.Precision == TvoSyncTimePrecision::tpExact)
    time = AItem.Source.Time;
  // A LIST time is coarse: a copy dated with it would look changed at the next run.
  else if (FPolicy.ExactTimeAvailable)
    time = ExactRemoteTime(ftp, AItem.RemotePath);
  if (!time && AItem.Source.Precision == TvoSyncTimePrecision::tpListing)
    time = AItem.Source.Time;
  file.Commit(time);
}

void TvoSyncEngine::Upload(TvoSyncSession& AConnection, uint64_t AId, const TvoSyncItem& AItem)
{
  TvoFtp& ftp = AConnection.Ftp();
  const TvoSyncHandle folder = FLocal->FindFolder(ParentOf(AItem.Relative));
  if (!folder.Valid())
    throw EFOpenError(LocalPathOf(ParentOf(AItem.Relative)) + ": the folder is gone or became a link");
  TvoSyncUploadFile source(folder.Get(), NameOf(AItem.Relative), AItem.LocalPath,
                           [this, AId](int64_t ADone) { Progress(AId, ADone); });
  ftp.StoreFile(source, AItem.RemotePath, 0, -1);
  ThrowIfCancelled(AId);
  if (!FSetsRemoteTime)
    return;
  try {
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

void TvoSyncEngine::DeleteRemoteTree(TvoFtp& AFtp, const std::string& APath)
{
  for (const TvoFtpFileInfo& entry : ListRemote(AFtp, APath)) {
    if (!IsSafeSyncName(entry.Name))
      continue;
    if (entry.IsFolder && !entry.IsSymlink)
      DeleteRemoteTree(AFtp, JoinSyncPath(APath, entry.Name));
    else
      AFtp.DeleteFile(JoinSyncPath(APath, entry.Name));
  }
  AFtp.RemoveDirectory(APath);
}

bool TvoSyncEngine::Stopping()
{
  if (!FCancelled && FSettings.StopRequested && FSettings.StopRequested())
    CancelAll();
  return FCancelled;
}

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
      if (running->second.CancelRequested || FCancelled) {
        AState = TvoSyncItemState::isSkipped;
        AReason = TvoSyncSkipReason::srCancelled;
        AError = nullptr;
      }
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
    added = ADone - item.Done;
    item.Done = ADone;
    copy = item;
  }
  const std::lock_guard events(FEventLock);
  if (OnItemProgress)
    OnItemProgress(copy, added);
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
      if (!*alive)
        return;
      TvoSyncSession* connection = nullptr;
      {
        const std::lock_guard lock(FLock);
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

void TvoSyncEngine::CancelAll()
{
  FCancelled = true;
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

void TvoSyncEngine::Notify(const TvoSyncItem& AItem, TvoSyncSession* AConnection)
{
  const std::lock_guard events(FEventLock);
  if (OnItemChanged)
    OnItemChanged(AItem, AConnection);
}

bool TvoSyncEngine::ListingFailed(TvoSyncSession* AConnection, const std::string& APath)
{
  const std::exception_ptr error = std::current_exception();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    const std::lock_guard events(FEventLock);
    if (OnError)
      OnError(failure, AConnection, APath);
  }
  return SessionStillUsable(error);
}

std::string TvoSyncEngine::RemotePathOf(const std::string& ARelative) const
{
  return ARelative.empty() ? FRemoteBase : JoinSyncPath(FRemoteBase, ARelative);
}

std::string TvoSyncEngine::LocalPathOf(const std::string& ARelative) const
{
  return ARelative.empty() ? FSettings.LocalRoot : JoinSyncPath(FSettings.LocalRoot, ARelative);
}

} // namespace vo
