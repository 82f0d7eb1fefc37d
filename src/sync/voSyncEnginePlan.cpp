/*
 * Builds the plan by entering the remote root, walking source and target folder by folder, and
 * turning the differences into items in FItems. Each walk is a task on some session: it lists one
 * folder, queues another task for each accepted subfolder and plans the files through the front
 * end's choice or FPolicy. A file whose listed time cannot settle the comparison goes through a
 * further task that asks the server. Tasks run on several threads, so FLock guards the items and
 * folder sets, and FEventLock the calls to handlers. The features and FLocal are set before the
 * first walk, which reads them without a lock.
 */
#include "sync/voSyncEngine.h"

#include "ftp/voFtp.h"
#include "ftp/voFtpFileInfo.h"
#include "sync/voSyncEngine_p.h"
#include "sync/voSyncLocalTree.h"
#include "sync/voSyncNames.h"
#include "sync/voSyncTime.h"
#include "sync/voSyncWorkers.h"

#include <chrono>

namespace vo {

using namespace sync_detail;

namespace {

// A round trip of entering the root at least this long starts the further sessions
// before there is work for them.
constexpr std::chrono::milliseconds kRoundTripWorthASession{2};

} // namespace

void TvoSyncEngine::ReadFeatures(TvoFtp& AFtp)
{
  // The standard announces MLSD under the MLST feature, so this one name answers for both.
  FListsByPath = HasFeature(AFtp, "MLST");
  // Besides steering FPolicy, this tells Download whether it may fetch a file's time together with
  // its data.
  FPolicy.ExactTimeAvailable = HasFeature(AFtp, "MDTM");
  FSetsRemoteTime = HasFeature(AFtp, "MFMT");
}

// Returns true when it had to create APath and false when it was there; either way the session
// ends up inside it. For /a/b/c with only /a present, entering /a/b/c and /a/b fails, /a succeeds,
// then /a/b and /a/b/c are created in that order.
bool TvoSyncEngine::EnsureRemoteFolder(TvoFtp& AFtp, const std::string& APath)
{
  try {
    AFtp.ChangeDirectory(APath);
    return false;
  } catch (const EvoTcpClientError& error) {
    // Only a 550 during an upload is read as "not there". A download must not create its own
    // source, and any other error would hit the parents as well.
    if (error.ErrorCode() != 550 || FSettings.Direction != TvoSyncDirection::sdUpload)
      throw;
  }
  // Missing: its parents first, as far up as they are missing.
  const size_t slash = APath.rfind('/');
  // The climb ends at a path such as /a, whose slash is at position 0, or at one without a slash:
  // neither has a parent that could be made.
  if (slash != std::string::npos && slash > 0)
    EnsureRemoteFolder(AFtp, APath.substr(0, slash));
  AFtp.CreateDirectory(APath);
  AFtp.ChangeDirectory(APath);
  return true;
}

// Sets FRemoteBase, and for an upload FRemoteRootMade, which spares the first walk the listing of
// a folder just created.
void TvoSyncEngine::EnterRemoteRoot(TvoFtp& AFtp)
{
  std::string root = WithoutTrailingSlashes(FSettings.RemoteRoot);
  if (root.empty()) {
    FRemoteBase = AFtp.CurrentDirectory();
    return;
  }
  // Left relative, a root a/b of which only a exists would go wrong: EnsureRemoteFolder enters a
  // first and would then create a/b inside it, giving a/a/b.
  if (FSettings.Direction == TvoSyncDirection::sdUpload && root.front() != '/') {
    // Parents are made by absolute path, so the login folder anchors a relative root.
    const std::string login = AFtp.CurrentDirectory();
    if (!login.empty())
      root = JoinSyncPath(login, root);
  }
  std::string current;
  try {
    // Where it is there, one round trip enters the root and tells its full path.
    current = AFtp.EnterDirectory(root);
  } catch (const EvoTcpClientError& error) {
    if (error.ErrorCode() != 550 || FSettings.Direction != TvoSyncDirection::sdUpload)
      throw;
    FRemoteRootMade = EnsureRemoteFolder(AFtp, root);
    current = AFtp.CurrentDirectory();
  }
  // A server that does not tell its current folder leaves the name empty; the root as requested
  // then serves as the base.
  FRemoteBase = current.empty() ? root : current;
}

// Gathers one folder's entries through the session's listing event and returns them without "."
// and "..". An error reaches the caller only after the previous handler is back in place.
std::vector<TvoFtpFileInfo> TvoSyncEngine::ListRemote(TvoFtp& AFtp, const std::string& APath)
{
  std::vector<TvoFtpFileInfo> entries;
  // Machine listings give exact names, sizes and times: on every session, not only the first.
  AFtp.SetUseMlsd(true);
  // Each round trip is paid per file: the sessions send ahead where the library knows it
  // to be safe.
  AFtp.SetPipelineCommands(true);
  const TvoDirectoryListingEvent saved = AFtp.OnDirectoryListing;
  // The handler writes to a local vector by reference, so it must be off the session before this
  // method ends, on the error path too.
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
      // Paths with *, ? or [ also come this way, since as a listing argument they could be taken
      // for a pattern.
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

// The order of the steps matters: features come first because listing and comparing depend on
// them, then the roots, and the walk last because it needs both trees.
void TvoSyncEngine::Plan()
{
  TvoFtp& ftp = FFirst.Ftp();
  ReadFeatures(ftp);
  const bool download = FSettings.Direction == TvoSyncDirection::sdDownload;
  // An upload opens its source before entering the remote root, so a missing local folder raises
  // before anything is created on the server.
  if (!download)
    FLocal = std::make_unique<TvoSyncLocalTree>(FSettings.LocalRoot, false);
  // Where the server takes a while to answer, the further sessions log in while the first
  // one lists; where it answers at once (loopback, a LAN), a login costs more than the
  // round trips it saves, and they start only once there is work for more than one.
  TvoSyncWorkers& workers = Workers();
  const auto entering = std::chrono::steady_clock::now();
  EnterRemoteRoot(ftp);
  // The time includes any folders EnterRemoteRoot had to create. At 30 ms the further sessions
  // start now; at 0.5 ms they wait for work.
  if (std::chrono::steady_clock::now() - entering >= kRoundTripWorthASession)
    workers.StartFurther();
  // A download makes its local root only after the remote one was entered, so a wrong remote name
  // leaves no empty folder behind.
  if (download)
    FLocal = std::make_unique<TvoSyncLocalTree>(FSettings.LocalRoot, true);
  // Listings and time checks: a round trip each, not worth a further login on their own.
  workers.Add(
    [this, download](TvoSyncSession* AConnection) {
      return download ? WalkDownload(AConnection, "") : WalkUpload(AConnection, "", FRemoteRootMade);
    },
    false);
  // Walks queue more walks and time checks, and the plan is whole only when these are through as
  // well.
  workers.Drain();
}

// Names restricts the root level alone, because deeper folders are reached only through a chosen
// root entry. With Names holding docs, the root entry docs passes, pics does not, and everything
// inside docs does.
bool TvoSyncEngine::Chosen(const std::string& AFolder, const std::string& AName) const
{
  return !AFolder.empty() || FSettings.Names.empty() || FSettings.Names.count(AName) != 0;
}

bool TvoSyncEngine::AcceptName(const std::string& AFolder, const std::string& AName, bool AIsLink)
{
  // What the user did not choose is nobody's business: no warning about it either.
  if (!Chosen(AFolder, AName))
    return false;
  if (!IsSafeSyncName(AName)) {
    // Listings commonly contain the two dot entries, so they are dropped without a warning.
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

// Plans one remote folder against its local counterpart. The result tells whether the session can
// take another task, not whether the folder was planned.
bool TvoSyncEngine::WalkDownload(TvoSyncSession* AConnection, const std::string& ARelative)
{
  if (AConnection == nullptr || Stopping())
    return true;
  std::vector<TvoFtpFileInfo> remote;
  try {
    remote = ListRemote(AConnection->Ftp(), RemotePathOf(ARelative));
  } catch (const std::exception&) {
    // Nothing is planned for a folder that could not be listed, above all no deletions: taken as
    // empty, it would make each local entry look gone from the source.
    return ListingFailed(AConnection, RemotePathOf(ARelative));
  }
  const std::map<std::string, TvoSyncFileState> local = FLocal->List(ARelative);
  std::set<std::string> keep;
  for (const TvoFtpFileInfo& entry : remote) {
    if (!AcceptName(ARelative, entry.Name, entry.IsSymlink))
      continue;
    // Noted before the file is decided on, so that one later skipped as up to date or kept is not
    // taken for a leftover by PlanDeletions.
    keep.insert(entry.Name);
    const std::string relative = JoinSyncPath(ARelative, entry.Name);
    if (entry.IsFolder) {
      {
        const std::lock_guard lock(FLock);
        // MakeFolders creates these later, so folders without any files arrive too.
        FFolders.insert(relative);
      }
      Workers().Add([this, relative](TvoSyncSession* AOther) { return WalkDownload(AOther, relative); }, false);
      continue;
    }
    const auto found = local.find(entry.Name);
    // A default state stands for a target that does not exist.
    const TvoSyncFileState target = found == local.end() ? TvoSyncFileState{} : found->second;
    const TvoSyncFileState source = RemoteStateOf(entry);
    // True means the front end's choice has already produced the item, and planning the file again
    // would add it twice.
    if (PlanChosen(TvoSyncAction::saDownload, relative, source, target, local))
      continue;
    // This call only finds out whether another round trip is needed; PlanFile asks the policy
    // again with the same states to get the decision itself.
    if (FPolicy.Decide(source, target) == TvoSyncDecision::sdAskExactTime)
      Workers().Add(
        [this, relative, source, target](TvoSyncSession* AOther) {
          return AskExactTime(AOther, TvoSyncAction::saDownload, relative, source, target);
        },
        false);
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

// The mirror of WalkDownload, led by the local tree. ARemoteMissing says the folder is not on the
// server: it is not listed, its files count as new, and its subfolders are passed on as missing
// too.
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
      // Going on without the listing would treat each file as new and send it again.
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
        // When photos is missing, the walk of photos reports photos/2020 as missing too, so the
        // set holds whole chains for MakeFolders to create.
        if (missing)
          FMissingRemoteFolders.insert(relative);
      }
      Workers().Add([this, relative, missing](TvoSyncSession* AOther) { return WalkUpload(AOther, relative, missing); },
                    false);
    } else if (state.Kind == TvoSyncEntryKind::ekFile) {
      keep.insert(name);
      if (PlanChosen(TvoSyncAction::saUpload, relative, state, target, remote))
        continue;
      if (FPolicy.Decide(state, target) == TvoSyncDecision::sdAskExactTime)
        Workers().Add(
          [this, relative, source = state, target](TvoSyncSession* AOther) {
            return AskExactTime(AOther, TvoSyncAction::saUpload, relative, source, target);
          },
          false);
      else
        PlanFile(TvoSyncAction::saUpload, relative, state, target);
    }
  }
  if (FSettings.Delete) {
    std::map<std::string, bool> existing;
    // With a folder missing on the server this map is empty, and no deletion is planned.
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
      // Without an answer the listed time stays, and the decision below is made with that.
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
  // The question was put once, so the local copy of the policy has to settle the file with what is
  // known now. FPolicy itself stays unchanged for the other walks.
  policy.ExactTimeAvailable = false;
  // For a download the item carries the exact source time from here, so Download need not ask for
  // it again.
  AddItem(NewItem(AAction, ARelative, source), policy.Decide(source, target));
  return true;
}

// Returns true when the choice became an item, and false when the file is left to the overwrite
// rule: no handler, no existing target file, or eaCompare.
bool TvoSyncEngine::PlanChosen(TvoSyncAction AAction, const std::string& ARelative, const TvoSyncFileState& ASource,
                               const TvoSyncFileState& ATarget,
                               const std::map<std::string, TvoSyncFileState>& ATargetFolder)
{
  if (!FSettings.OnExistingTarget || ATarget.Kind != TvoSyncEntryKind::ekFile)
    return false;
  TvoSyncItem item = NewItem(AAction, ARelative, ASource);
  // The paths are filled in now because the handler gets to see them, as do the resume and rename
  // helpers.
  item.RemotePath = RemotePathOf(ARelative);
  item.LocalPath = LocalPathOf(ARelative);
  item.TargetSize = ATarget.Size;
  TvoSyncExistingChoice choice;
  {
    // Walks on other sessions wait here while one question is open, so the front end never has two
    // at a time.
    const std::lock_guard events(FEventLock);
    // The last argument lets the front end test whether a new name is free in the target folder.
    // It refers to the walk's own map and is valid only during the call.
    choice = FSettings.OnExistingTarget(
      item, ATarget, [&ATargetFolder](const std::string& AName) { return ATargetFolder.count(AName) != 0; });
  }
  TvoSyncDecision decision = TvoSyncDecision::sdCopy;
  switch (choice.Action) {
  case TvoSyncExistingAction::eaCompare:
    return false;
  case TvoSyncExistingAction::eaOverwrite:
    break;
  case TvoSyncExistingAction::eaResume:
    item.ResumeFrom = SyncResumePoint(item);
    break;
  case TvoSyncExistingAction::eaRename:
    // A name that is refused does not fall back to overwriting: the existing target is kept.
    if (!RenameSyncTarget(item, choice.TargetName))
      decision = TvoSyncDecision::sdKeepExisting;
    break;
  case TvoSyncExistingAction::eaSkip:
    decision = TvoSyncDecision::sdKeepExisting;
    break;
  case TvoSyncExistingAction::eaAskLater:
    item.TargetName = choice.TargetName;
    // State and reason are set here because AddItem leaves an already skipped item alone; the
    // decision below only marks it as no copy.
    item.State = TvoSyncItemState::isSkipped;
    item.SkipReason = TvoSyncSkipReason::srTargetExists;
    decision = TvoSyncDecision::sdKeepExisting;
    break;
  }
  AddItem(std::move(item), decision);
  return true;
}

void TvoSyncEngine::PlanFile(TvoSyncAction AAction, const std::string& ARelative, const TvoSyncFileState& ASource,
                             const TvoSyncFileState& ATarget)
{
  AddItem(NewItem(AAction, ARelative, ASource), FPolicy.Decide(ASource, ATarget));
}

void TvoSyncEngine::AddItem(TvoSyncItem AItem, TvoSyncDecision ADecision)
{
  // A renamed item keeps the paths the rename gave it. One left for later holds its TargetName
  // merely as a proposal, so its paths still point at the existing target.
  if (AItem.TargetName.empty() || AItem.State == TvoSyncItemState::isSkipped) {
    AItem.RemotePath = RemotePathOf(AItem.Relative);
    AItem.LocalPath = LocalPathOf(AItem.Relative);
  }
  if (ADecision == TvoSyncDecision::sdReplaceLink)
    WarnReplaced(AItem.Relative);
  const bool copy = ADecision == TvoSyncDecision::sdCopy || ADecision == TvoSyncDecision::sdReplaceLink;
  // A file left for the front end to choose about keeps its own reason.
  if (!copy && AItem.State == TvoSyncItemState::isQueued) {
    AItem.State = TvoSyncItemState::isSkipped;
    AItem.SkipReason = SkipReasonOf(ADecision);
  }
  {
    const std::lock_guard lock(FLock);
    // Ids follow the order in which parallel walks finish planning, not the order of the paths.
    AItem.Id = FNextId++;
    FItems[AItem.Id] = AItem;
  }
  // Raised after FLock is released, because a handler may call back into the engine and this mutex
  // is not recursive.
  Notify(AItem, nullptr);
}

// Queues an item for each target entry the source lacks. With a, b and old in the target and a and
// b in AKeep, only old is queued; unsafe names and names not chosen stay untouched.
void TvoSyncEngine::PlanDeletions(const std::string& ARelative, const std::set<std::string>& AKeep,
                                  const std::map<std::string, bool>& AExisting, TvoSyncAction AAction)
{
  for (const auto& [name, isFolder] : AExisting) {
    if (AKeep.count(name) || !IsSafeSyncName(name) || !Chosen(ARelative, name))
      continue;
    TvoSyncItem item = NewItem(AAction, JoinSyncPath(ARelative, name), {});
    // A folder missing from the source is never walked, so this single item stands for its whole
    // content.
    item.IsFolder = isFolder;
    // Here sdCopy only leaves the item queued; its action makes it a deletion.
    AddItem(std::move(item), TvoSyncDecision::sdCopy);
  }
}

// Must be called from inside a catch block, since it picks up the exception in flight. It reports
// the error and returns whether the session can go on, which the walks pass on as their own
// result.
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

} // namespace vo
