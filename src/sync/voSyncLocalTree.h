#pragma once

#include "platform/voExport.h"
#include "sync/voSyncHandle.h"
#include "sync/voSyncPolicy.h"

#include <functional>
#include <map>
#include <string>

namespace vo VOFTP_EXPORT {

/// A local folder tree reached only through a handle on its root: every path below it is
/// opened component by component with openat and O_NOFOLLOW, so that a symbolic link
/// inside the tree (planted before or during a run) is never followed out of it. May be
/// used from several threads at once; it holds no state but the root's handle.
class TvoSyncLocalTree {
public:
  /// Told the relative path of a link (or other non-folder) replaced by a real folder.
  using TReplacedEvent = std::function<void(const std::string& ARelative)>;

  /// Opens ARoot, making it (with its parents) first when ACreate; raises EFOpenError
  /// with the system's reason.
  TvoSyncLocalTree(const std::string& ARoot, bool ACreate);

  const std::string& Root() const noexcept { return FRootName; }

  /// The entries of folder ARelative ("" for the root) by name, links not followed;
  /// empty when the folder is missing or a link stands in its place.
  std::map<std::string, TvoSyncFileState> List(const std::string& ARelative) const;
  /// A handle on folder ARelative, or an invalid one when it is missing or a link
  /// stands anywhere on its way.
  TvoSyncHandle FindFolder(const std::string& ARelative) const;
  /// A handle on folder ARelative, making the folders that are missing on its way; a
  /// symbolic link on the way is removed and a real folder made in its place
  /// (AOnReplaced says so). Raises EFCreateError when a folder cannot be made.
  TvoSyncHandle OpenFolder(const std::string& ARelative, const TReplacedEvent& AOnReplaced) const;
  /// Removes the file, link or whole folder ARelative without following any link;
  /// raises EFCreateError naming what could not be removed.
  void Remove(const std::string& ARelative) const;

private:
  TvoSyncHandle OpenOrMake(int AParent, const std::string& AName, const std::string& ARelative,
                           const TReplacedEvent& AOnReplaced) const;

  std::string FRootName;
  TvoSyncHandle FRoot;
};

} // namespace VOFTP_EXPORT
