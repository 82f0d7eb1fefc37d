/*
 * Works out where a copy lands when its target is already there: its name, its path and the byte
 * it starts from, using the item alone and touching neither disk nor server.
 */
#include "sync/voSyncExisting.h"

#include "sync/voSyncNames.h"

namespace vo {

namespace {

std::string WithLastName(const std::string& APath, const std::string& AName)
{
  const size_t slash = APath.rfind('/');
  return slash == std::string::npos ? AName : APath.substr(0, slash + 1) + AName;
}

} // namespace

std::string SyncTargetNameOf(const TvoSyncItem& AItem)
{
  if (!AItem.TargetName.empty())
    return AItem.TargetName;
  const size_t slash = AItem.Relative.rfind('/');
  return slash == std::string::npos ? AItem.Relative : AItem.Relative.substr(slash + 1);
}

bool RenameSyncTarget(TvoSyncItem& AItem, const std::string& AName)
{
  if (!IsSafeSyncName(AName))
    return false;
  // Relative stays as it is; only the target side's path changes.
  if (AItem.Action == TvoSyncAction::saDownload)
    AItem.LocalPath = WithLastName(AItem.LocalPath, AName);
  else
    AItem.RemotePath = WithLastName(AItem.RemotePath, AName);
  AItem.TargetName = AName;
  return true;
}

int64_t SyncResumePoint(const TvoSyncItem& AItem)
{
  // For a source of 250 bytes, a target of 100 gives 100, while 250, 0 or -1 gives 0.
  return AItem.TargetSize > 0 && AItem.TargetSize < AItem.Source.Size ? AItem.TargetSize : 0;
}

} // namespace vo
