#pragma once

#include "platform/voExport.h"
#include "sync/voSyncItem.h"
#include "sync/voSyncPolicy.h"

#include <functional>
#include <string>

namespace vo VOFTP_EXPORT {

/// What becomes of a file whose target is there already, as a front end chooses it.
enum class TvoSyncExistingAction {
  /// Compare both sides as the run's overwrite rule does (what happens without a choice).
  eaCompare,
  eaOverwrite,
  /// Keep the target as it is (skipped, srKeptExisting).
  eaSkip,
  /// Copy under TargetName, beside the target.
  eaRename,
  /// Go on from the target's end, its bytes taken for the source's first ones; a target
  /// as large as the source or larger is copied again whole.
  eaResume,
  /// Leave the file skipped (srTargetExists) until the front end queues it again with its
  /// choice (TvoSyncEngine::Requeue); the rest of the run goes on meanwhile.
  eaAskLater,
};

struct TvoSyncExistingChoice {
  TvoSyncExistingAction Action = TvoSyncExistingAction::eaCompare;
  /// eaRename: the copy's name in its folder; with eaAskLater a free name to offer.
  std::string TargetName;
};

/// Whether a name is taken in the target's folder, as the run listed it.
using TvoSyncNameTaken = std::function<bool(const std::string& AName)>;
/// Asked while the plan is made, on a session's thread (one call at a time), for each
/// file whose target exists as a file; AItem holds both paths, ATarget what is there.
using TvoSyncExistingEvent = std::function<TvoSyncExistingChoice(
  const TvoSyncItem& AItem, const TvoSyncFileState& ATarget, const TvoSyncNameTaken& ATaken)>;

/// The name a copy of AItem gets in its target folder: TargetName, else the source's.
std::string SyncTargetNameOf(const TvoSyncItem& AItem);
/// Points the target side of AItem (LocalPath of a download, RemotePath of an upload) at
/// AName in the same folder and keeps AName as the item's TargetName. False, with AItem
/// unchanged, when AName could leave the folder.
bool RenameSyncTarget(TvoSyncItem& AItem, const std::string& AName);
/// Where a resumed copy of AItem starts: its TargetSize when smaller than the source's,
/// else 0 (the whole file again).
int64_t SyncResumePoint(const TvoSyncItem& AItem);

} // namespace VOFTP_EXPORT
