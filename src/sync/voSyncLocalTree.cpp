/*
 * Lists, makes and removes folders below a root that is held open as a descriptor. FindFolder and
 * OpenFolder walk a relative path one name at a time, each step opened relative to the folder
 * before it; they differ in that the first stops at a missing name while the second calls
 * OpenOrMake to create it. List and Remove start from FindFolder, and Remove then descends through
 * RemoveAt and EmptyFolder, which call each other until the folder is empty.
 */
#include "sync/voSyncLocalTree.h"

#include "platform/voException.h"
#include "sync/voSyncNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vo {
namespace {

// O_NOFOLLOW guards only the last name of a path, so these flags protect a walk only when each
// call is given a single name.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Empty parts are dropped: "a//b/" gives "a" and "b", and "" gives nothing, which leaves a walk at
// the root.
std::vector<std::string> Components(const std::string& ARelative)
{
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < ARelative.size()) {
    const size_t end = std::min(ARelative.find('/', start), ARelative.size());
    if (end > start)
      parts.push_back(ARelative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

[[noreturn]] void RaiseCreate(const std::string& AWhat, int AErrno)
{
  throw EFCreateError(AWhat + ": " + std::strerror(AErrno));
}

TvoSyncEntryKind KindOf(mode_t AMode)
{
  if (S_ISREG(AMode))
    return TvoSyncEntryKind::ekFile;
  if (S_ISDIR(AMode))
    return TvoSyncEntryKind::ekFolder;
  if (S_ISLNK(AMode))
    return TvoSyncEntryKind::ekLink;
  return TvoSyncEntryKind::ekOther;
}

void RemoveAt(int AFolder, const std::string& AName, const std::string& AWhat);

void EmptyFolder(int AFolder, const std::string& AWhat)
{
  // closedir closes the descriptor its stream was given, so the stream gets a duplicate and
  // AFolder stays open for the removals below.
  const int listing = dup(AFolder);
  DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
  if (dir == nullptr) {
    if (listing >= 0)
      close(listing);
    RaiseCreate(AWhat, errno);
  }
  // Names are collected before anything is removed, since changing a folder while readdir walks it
  // may upset the listing. It also closes this stream before the recursion goes deeper.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names)
    RemoveAt(AFolder, name, JoinSyncPath(AWhat, name));
}

void RemoveAt(int AFolder, const std::string& AName, const std::string& AWhat)
{
  // Tried as a non-folder first, which removes a link itself and not what it points to. A name
  // already gone counts as removed.
  if (unlinkat(AFolder, AName.c_str(), 0) == 0 || errno == ENOENT)
    return;
  // For a folder, unlinkat fails with EISDIR on Linux and EPERM under POSIX; other errors are
  // final.
  if (errno != EISDIR && errno != EPERM)
    RaiseCreate(AWhat, errno);
  const TvoSyncHandle inner(openat(AFolder, AName.c_str(), kFolderFlags));
  if (!inner.Valid())
    RaiseCreate(AWhat, errno);
  EmptyFolder(inner.Get(), AWhat);
  if (unlinkat(AFolder, AName.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    RaiseCreate(AWhat, errno);
}

} // namespace

TvoSyncLocalTree::TvoSyncLocalTree(const std::string& ARoot, bool ACreate) : FRootName(ARoot)
{
  if (ACreate) {
    // The error is not looked at here: if the folder could not be made, the open below fails and
    // reports why.
    std::error_code error;
    std::filesystem::create_directories(ARoot, error);
  }
  // No O_NOFOLLOW here, so the root itself may be a link; the ban on links starts below it.
  FRoot = TvoSyncHandle(open(ARoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!FRoot.Valid())
    throw EFOpenError(ARoot + ": " + std::strerror(errno));
}

std::map<std::string, TvoSyncFileState> TvoSyncLocalTree::List(const std::string& ARelative) const
{
  std::map<std::string, TvoSyncFileState> entries;
  TvoSyncHandle folder = FindFolder(ARelative);
  DIR* dir = folder.Valid() ? fdopendir(folder.Get()) : nullptr;
  if (dir == nullptr)
    return entries;
  // The stream owns the descriptor now; closedir closes it.
  folder.Release();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // An entry that vanishes between readdir and fstatat is left out and does not fail the
    // listing.
    struct stat info {};
    if (name == "." || name == ".." || fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    TvoSyncFileState& state = entries[name];
    state.Kind = KindOf(info.st_mode);
    state.Size = info.st_size;
    state.Time = info.st_mtim.tv_sec;
    state.Precision = TvoSyncTimePrecision::tpExact;
  }
  closedir(dir);
  return entries;
}

TvoSyncHandle TvoSyncLocalTree::FindFolder(const std::string& ARelative) const
{
  // A duplicate, so that the caller can close what it gets, even for the root, without closing
  // FRoot.
  TvoSyncHandle current(dup(FRoot.Get()));
  for (const std::string& part : Components(ARelative)) {
    // The new folder is opened before the assignment closes its parent, so at most one level is
    // held at a time.
    current = TvoSyncHandle(openat(current.Get(), part.c_str(), kFolderFlags));
    if (!current.Valid())
      break;
  }
  return current;
}

TvoSyncHandle TvoSyncLocalTree::OpenFolder(const std::string& ARelative, const TReplacedEvent& AOnReplaced) const
{
  TvoSyncHandle current(dup(FRoot.Get()));
  std::string done;
  for (const std::string& part : Components(ARelative)) {
    // For "a/b" this is "a", then "a/b": the path that errors and AOnReplaced name at each level.
    done = JoinSyncPath(done, part);
    current = OpenOrMake(current.Get(), part, done, AOnReplaced);
  }
  return current;
}

TvoSyncHandle TvoSyncLocalTree::OpenOrMake(int AParent, const std::string& AName, const std::string& ARelative,
                                           const TReplacedEvent& AOnReplaced) const
{
  const std::string what = FRootName + "/" + ARelative;
  // Another process may change the name between the steps: a few rounds, then give up.
  for (int round = 0; round < 4; ++round) {
    // A missing folder normally takes two rounds: the first makes it, the second opens it. The
    // handle thus always comes from an open that refuses links.
    TvoSyncHandle folder(openat(AParent, AName.c_str(), kFolderFlags));
    if (folder.Valid())
      return folder;
    const int failure = errno;
    if (failure == ELOOP || failure == ENOTDIR) {
      struct stat info {};
      // A link and a plain file can fail the open with the same error, so the type is looked up: a
      // link is removed below, anything else is kept and raises.
      if (fstatat(AParent, AName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(info.st_mode))
        throw EFCreateError(what + ": not a folder");
      if (unlinkat(AParent, AName.c_str(), 0) != 0 && errno != ENOENT)
        RaiseCreate(what, errno);
      if (AOnReplaced)
        AOnReplaced(ARelative);
    } else if (failure != ENOENT) {
      RaiseCreate(what, failure);
    }
    // EEXIST means someone else made the name first; the next round finds out whether it is a
    // folder.
    if (mkdirat(AParent, AName.c_str(), 0777) != 0 && errno != EEXIST)
      RaiseCreate(what, errno);
  }
  throw EFCreateError(what + ": changed while it was being made");
}

void TvoSyncLocalTree::Remove(const std::string& ARelative) const
{
  const size_t slash = ARelative.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : ARelative.substr(0, slash);
  const TvoSyncHandle folder = FindFolder(parent);
  if (!folder.Valid())
    return;
  // For "a/b/c", folder "a/b" is open and "c" is removed from it.
  RemoveAt(folder.Get(), ARelative.substr(slash == std::string::npos ? 0 : slash + 1), FRootName + "/" + ARelative);
}

} // namespace vo
