/*
 * Makes one folder tree match another, from server to local disk or the reverse. TMirror walks the
 * source breadth-first, compares sizes and times, and gathers the files to copy in a TMirrorPlan.
 * Folders are created and extras deleted during this planning, before any file is copied.
 * RunMirror then hands the jobs to the transfer runner and reports the outcome. The walk moves the
 * session's current folder as it goes, so file operations use paths built on FRemoteBase.
 */
#include "cli/voCliMirror.h"

#include "cli/voCliError.h"
#include "cli/voCliFileTime.h"
#include "cli/voCliListing.h"
#include "cli/voCliNameCheck.h"
#include "cli/voCliSession.h"
#include "ftp/voFtp.h"

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <set>
#include <system_error>

namespace vo::cli {
namespace {

namespace fs = std::filesystem;

// An empty folder gives the bare name, and a root of "/" gives "/name" and not "//name".
std::string JoinRemote(const std::string& AFolder, const std::string& AName)
{
  if (AFolder.empty())
    return AName;
  return AFolder.back() == '/' ? AFolder + AName : AFolder + "/" + AName;
}

// The empty path stands for the root of the tree, so its children get no leading slash and their
// paths match the plan's sets.
std::string JoinRelative(const std::string& AFolder, const std::string& AName)
{
  return AFolder.empty() ? AName : AFolder + "/" + AName;
}

/// What both directions collect: the relative paths the source has, and the copies due.
struct TMirrorPlan {
  // Folders and Files list what the source has, whether or not it needs copying. DeleteLocalExtras
  // keeps what it finds in them, so a path has to be entered even when its file is up to date.
  std::set<std::string> Folders;
  std::set<std::string> Files;
  std::vector<TCliTransferJob> Jobs;
  // Sum of the sizes in Jobs, which becomes the total of the progress bar.
  int64_t Bytes = 0;
  int UpToDate = 0;
};

// Works for one run in one direction: it holds references to the session and options, which must
// outlive it, and its plan is filled once.
class TMirror {
public:
  TMirror(TCliSession& ASession, const TCliOptions& AOptions, const std::string& ALocalRoot)
    : FSession(ASession), FFtp(ASession.Ftp()), FOptions(AOptions), FLocalRoot(ALocalRoot)
  {
  }

  void Download(const std::string& ARemoteRoot);
  void Upload(const std::string& ARemoteRoot);
  TMirrorPlan& Plan() noexcept { return FPlan; }

private:
  /// Enters ARemoteRoot and answers its absolute path.
  std::string EnterRemoteRoot(const std::string& ARemoteRoot, bool ACreate);
  bool Acceptable(const std::string& AWhere, const std::string& AName, bool AIsLink);
  void PlanDownload(const std::string& ARelative, const TCliRemoteEntry& AEntry);
  /// The exact time of a remote file by MDTM; nothing when the server lacks MDTM or
  /// does not tell.
  std::optional<std::time_t> RemoteTime(const std::string& APath);
  void DeleteLocalExtras();
  void PlanUpload(const std::string& ARelative, const fs::directory_entry& AEntry,
                  const std::vector<TCliRemoteEntry>& ARemote);
  void EnsureRemoteFolder(const std::string& APath);
  void DeleteRemoteExtras(const std::string& ARelative, const std::vector<TCliRemoteEntry>& ARemote,
                          const std::set<std::string>& ALocalNames);
  void DeleteRemoteTree(const std::string& APath);

  TCliSession& FSession;
  TvoFtp& FFtp;
  const TCliOptions& FOptions;
  fs::path FLocalRoot;
  // Set by EnterRemoteRoot before the walk starts; remote paths are built by joining a relative
  // path to it.
  std::string FRemoteBase;
  TMirrorPlan FPlan;
  // Set once the server proves to lack MDTM, which saves a failing request for each remaining
  // file.
  bool FNoMdtm = false;
};

std::string TMirror::EnterRemoteRoot(const std::string& ARemoteRoot, bool ACreate)
{
  std::string root = ARemoteRoot;
  // Trailing slashes go, but a lone "/" stays because it names the server's root.
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  if (!root.empty()) {
    try {
      FFtp.ChangeDirectory(root);
    } catch (const EvoTcpClientError& error) {
      // A 550 is taken to mean that the folder is absent. Other replies, and a 550 on a download,
      // end the run.
      if (!ACreate || error.ErrorCode() != 550)
        throw;
      FFtp.CreateDirectory(root);
      FFtp.ChangeDirectory(root);
    }
  }
  // The server's own answer turns a relative or empty root into a path that still holds after the
  // walk has changed folders. The given root serves when the server tells nothing.
  const std::string current = FFtp.CurrentDirectory();
  return current.empty() ? root : current;
}

// Filters names in both directions before they reach a path. Links are left out, so the walk
// cannot follow one out of the tree or round in a circle. A refused name does not enter the plan
// either, so the Delete option treats its counterpart on the other side as an extra.
bool TMirror::Acceptable(const std::string& AWhere, const std::string& AName, bool AIsLink)
{
  if (!IsSafeEntryName(AName)) {
    if (AName != "." && AName != "..")
      FSession.Console().Warning("skipped the unsafe name \"" + PrintableName(AName) + "\" in " +
                                 PrintableName(AWhere.empty() ? "/" : AWhere));
    return false;
  }
  if (AIsLink) {
    FSession.Console().Warning("skipped the symbolic link " + PrintableName(JoinRelative(AWhere, AName)));
    return false;
  }
  return true;
}

std::optional<std::time_t> TMirror::RemoteTime(const std::string& APath)
{
  if (FNoMdtm)
    return std::nullopt;
  try {
    return UtcToUnixTime(FFtp.RemoteFileModifiedUtc(APath));
  } catch (const EvoFtpError& error) {
    // An unsupported command is remembered and answered with no time; other errors of this type go
    // on to the caller.
    FNoMdtm = error.ErrorCode() == fteCommandNotSupported;
    if (!FNoMdtm)
      throw;
  } catch (const EvoTcpClientError&) {
    // The server keeps this file's time to itself; the listing's has to do.
  }
  return std::nullopt;
}

void TMirror::PlanDownload(const std::string& ARelative, const TCliRemoteEntry& AEntry)
{
  const std::string relative = JoinRelative(ARelative, AEntry.Name);
  FPlan.Files.insert(relative);
  const fs::path local = FLocalRoot / relative;
  const std::string remote = JoinRemote(FRemoteBase, relative);
  // A machine listing's time is exact; a LIST time is to the minute or the day, so MDTM
  // tells the exact one where the server has it.
  std::optional<std::time_t> listed = UtcToUnixTime(AEntry.ModifiedUtc);
  bool exact = listed.has_value();
  if (!exact) {
    listed = RemoteTime(remote);
    exact = listed.has_value();
  }
  // Last resort: the listing's local time, which is compared loosely below because exact stays
  // false.
  if (!exact)
    listed = ToUnixTime(AEntry.Modified);
  struct stat info {};
  // lstat does not follow links, so a local link in the file's place counts as different and is
  // copied. With no time known at all, an equal size is enough. An exact time must be equal, so a
  // local file that is newer than the server's is fetched again.
  if (lstat(local.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == AEntry.Size &&
      (!listed || (exact ? info.st_mtime == *listed : SameListingTime(info.st_mtime, *listed)))) {
    ++FPlan.UpToDate;
    return;
  }
  FPlan.Jobs.push_back({false, remote, local.string(), AEntry.Size, listed});
  FPlan.Bytes += AEntry.Size;
}

void TMirror::Download(const std::string& ARemoteRoot)
{
  FRemoteBase = EnterRemoteRoot(ARemoteRoot, false);
  std::deque<std::string> folders = {""};
  while (!folders.empty()) {
    const std::string relative = folders.front();
    folders.pop_front();
    TCliSession::CheckInterrupt();
    // ListFolder is called with an empty path below and lists the current folder, so the session
    // has to enter it first.
    FFtp.ChangeDirectory(relative.empty() ? FRemoteBase : JoinRemote(FRemoteBase, relative));
    // Made even when nothing is copied into it, so empty folders are mirrored too.
    fs::create_directories(FLocalRoot / relative);
    for (const TCliRemoteEntry& entry : ListFolder(FFtp, "")) {
      if (!Acceptable(relative, entry.Name, entry.IsSymlink))
        continue;
      if (entry.IsFolder) {
        FPlan.Folders.insert(JoinRelative(relative, entry.Name));
        folders.push_back(JoinRelative(relative, entry.Name));
      } else {
        PlanDownload(relative, entry);
      }
    }
  }
  // Waits for the end of the walk, when the plan knows the whole source. A listing that fails
  // midway raises before this point and so deletes nothing.
  if (FOptions.Delete)
    DeleteLocalExtras();
}

void TMirror::DeleteLocalExtras()
{
  // Paths are collected first and removed afterwards, so the iterator does not walk a tree that is
  // changing under it.
  std::vector<fs::path> extras;
  for (auto it = fs::recursive_directory_iterator(FLocalRoot); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), FLocalRoot).string();
    // A link to a folder counts as a file here, and remove_all takes away the link and not its
    // target.
    const bool isFolder = it->is_directory() && !it->is_symlink();
    // The kind matters: a local folder named like a remote file is an extra and makes way for the
    // copy.
    if (isFolder ? FPlan.Folders.count(relative) : FPlan.Files.count(relative))
      continue;
    extras.push_back(it->path());
    // remove_all will take the contents with the folder, so listing them separately is pointless.
    if (isFolder)
      it.disable_recursion_pending();
  }
  for (const fs::path& extra : extras) {
    FSession.Console().Trace("removing " + PrintableName(extra.string()));
    fs::remove_all(extra);
  }
}

// Leaves the session in APath, whether it existed or was just created; Upload lists the current
// folder right after.
void TMirror::EnsureRemoteFolder(const std::string& APath)
{
  try {
    FFtp.ChangeDirectory(APath);
  } catch (const EvoTcpClientError& error) {
    if (error.ErrorCode() != 550)
      throw;
    FFtp.CreateDirectory(APath);
    FFtp.ChangeDirectory(APath);
  }
}

void TMirror::PlanUpload(const std::string& ARelative, const fs::directory_entry& AEntry,
                         const std::vector<TCliRemoteEntry>& ARemote)
{
  const std::string name = AEntry.path().filename().string();
  const std::string relative = JoinRelative(ARelative, name);
  FPlan.Files.insert(relative);
  const int64_t size = static_cast<int64_t>(AEntry.file_size());
  const std::optional<std::time_t> modified = LocalModificationTime(AEntry.path().string());
  for (const TCliRemoteEntry& remote : ARemote) {
    if (remote.Name != name || remote.IsFolder || remote.Size != size)
      continue;
    // The server dates an upload when it arrives (or, with MFMT, as the local file): a
    // copy as new as the local file is up to date. LIST times are to the minute.
    std::optional<std::time_t> listed = UtcToUnixTime(remote.ModifiedUtc);
    // MDTM is asked when the machine listing gave no time, and its answer lands in listed as part
    // of the test.
    const bool exact = listed || (listed = RemoteTime(JoinRemote(FRemoteBase, relative)));
    if (!exact)
      listed = ToUnixTime(remote.Modified);
    // With a listing to the minute, 10:30 may stand for any second up to 10:30:59. The slack lets
    // it pass for a local file of 10:30:42, where a plain comparison would upload it on each run.
    const std::time_t slack = exact ? 0 : 60;
    // Unlike a download, which wants equal times, an upload accepts any later remote time. If
    // either time is unknown, the equal size decides.
    if (!listed || !modified || *listed + slack >= *modified) {
      ++FPlan.UpToDate;
      return;
    }
  }
  FPlan.Jobs.push_back({true, JoinRemote(FRemoteBase, relative), AEntry.path().string(), size, std::nullopt});
  FPlan.Bytes += size;
}

void TMirror::Upload(const std::string& ARemoteRoot)
{
  if (!fs::is_directory(FLocalRoot))
    throw ECliError(TCliExit::ceLocalFile, FLocalRoot.string() + " is not a folder");
  FRemoteBase = EnterRemoteRoot(ARemoteRoot, true);
  std::deque<std::string> folders = {""};
  while (!folders.empty()) {
    const std::string relative = folders.front();
    folders.pop_front();
    TCliSession::CheckInterrupt();
    EnsureRemoteFolder(relative.empty() ? FRemoteBase : JoinRemote(FRemoteBase, relative));
    // Read once per folder and used both to compare files and to find extras, so it shows the
    // folder as it was before any deletion.
    const std::vector<TCliRemoteEntry> remote = ListFolder(FFtp, "");
    std::set<std::string> localNames;
    for (const fs::directory_entry& entry : fs::directory_iterator(FLocalRoot / relative)) {
      const std::string name = entry.path().filename().string();
      if (!Acceptable(relative, name, entry.is_symlink()))
        continue;
      // Entered before the type is tested, so a local entry that is neither folder nor regular
      // file is not uploaded but still protects its remote namesake.
      localNames.insert(name);
      if (entry.is_directory()) {
        FPlan.Folders.insert(JoinRelative(relative, name));
        folders.push_back(JoinRelative(relative, name));
      } else if (entry.is_regular_file()) {
        PlanUpload(relative, entry, remote);
      }
    }
    // Runs folder by folder, in contrast to a download. Deleting a tree moves the session
    // elsewhere, which does no harm because the next round enters its folder by full path.
    if (FOptions.Delete)
      DeleteRemoteExtras(relative, remote, localNames);
  }
}

void TMirror::DeleteRemoteExtras(const std::string& ARelative, const std::vector<TCliRemoteEntry>& ARemote,
                                 const std::set<std::string>& ALocalNames)
{
  for (const TCliRemoteEntry& entry : ARemote) {
    if (ALocalNames.count(entry.Name) || !IsSafeEntryName(entry.Name))
      continue;
    const std::string path = JoinRemote(FRemoteBase, JoinRelative(ARelative, entry.Name));
    FSession.Console().Trace("removing " + PrintableName(path));
    // A link is deleted as a file, so the folder it points to is not entered.
    if (entry.IsFolder && !entry.IsSymlink)
      DeleteRemoteTree(path);
    else
      FFtp.DeleteFile(path);
  }
}

// Empties the folder depth-first and removes it last, because servers commonly refuse to remove a
// folder that still has contents. The entries are held in a vector since the recursion changes the
// current folder, and each path is built from APath for the same reason.
void TMirror::DeleteRemoteTree(const std::string& APath)
{
  FFtp.ChangeDirectory(APath);
  const std::vector<TCliRemoteEntry> entries = ListFolder(FFtp, "");
  for (const TCliRemoteEntry& entry : entries) {
    if (!IsSafeEntryName(entry.Name))
      continue;
    if (entry.IsFolder && !entry.IsSymlink)
      DeleteRemoteTree(JoinRemote(APath, entry.Name));
    else
      FFtp.DeleteFile(JoinRemote(APath, entry.Name));
  }
  FFtp.RemoveDirectory(APath);
}

} // namespace

void RunMirror(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl, const std::string& ALocalRoot,
               TCliTransferRunner::TSessionFactory AFactory)
{
  TMirror mirror(ASession, AOptions, ALocalRoot);
  if (AOptions.Reverse)
    mirror.Upload(AUrl.Path);
  else
    mirror.Download(AUrl.Path);
  TMirrorPlan& plan = mirror.Plan();
  TCliConsole& console = ASession.Console();
  console.StartProgress("mirror", 0, plan.Bytes);
  // Taken before the jobs are moved into the runner, after which the vector no longer tells how
  // many there were.
  const size_t count = plan.Jobs.size();
  const TCliExit exit =
    TCliTransferRunner(console, std::move(AFactory)).Run(std::move(plan.Jobs), AOptions.Parallel, ASession);
  // The bar is closed before the error or the summary, so neither shares a line with it.
  console.FinishProgress();
  // The runner reports failed copies as a status, which is raised here as an error so that the
  // program ends with that status.
  if (exit != TCliExit::ceSuccess)
    throw ECliError(exit, exit == TCliExit::ceInterrupted ? "interrupted" : "mirror: some files were not copied");
  console.Info("mirror: " + std::to_string(count) + " copied, " + std::to_string(plan.UpToDate) + " up to date");
}

} // namespace vo::cli
