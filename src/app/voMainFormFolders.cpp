/*
 * Copies whole folders between the server and the local disk, one file after another.
 * DownloadFolder and UploadFolder check the name, offer the job to QueueFolder and, when that
 * returns false, walk the tree with DownloadTree or UploadTree, which call themselves for
 * subfolders and DownloadFileInto or UploadFileFrom for files. Below the folder opened first,
 * local entries are opened relative to their parent's descriptor and without following links.
 * FTransferAborted and FFolderFiles are shared by the whole walk, so both starting methods reset
 * them.
 */
#include "app/main.h"

#include "app/main_p.h"
#include "app/voDescriptorStream.h"
#include "app/voLocalPane.h"
#include "app/voUserDialogs.h"
#include "ftp/voFtpFileInfo.h"
#include "platform/voException.h"
#include "platform/voTextCase.h"
#include "sync/voSyncNames.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vo {

namespace {

// Deeper trees than this are taken for a loop the server (or a link) made.
constexpr int kMaxFolderDepth = 64;

QString FilesInWords(int ACount)
{
  return ACount == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(ACount);
}

// Puts exactly one slash between the parts when AFolder ends in one or none: "/" and "a" give
// "/a", "/pub" and "a" give "/pub/a". An empty folder counts as the root.
std::string JoinRemote(const std::string& AFolder, const std::string& AName)
{
  return AFolder.empty() || AFolder.back() != '/' ? AFolder + "/" + AName : AFolder + AName;
}

// Closes a descriptor when the scope ends.
class TDescriptor {
public:
  // Takes over the descriptor. A negative one from a failed open is accepted and never closed, so
  // callers can construct first and test Get() afterwards.
  explicit TDescriptor(int AHandle) noexcept : FHandle(AHandle) {}
  ~TDescriptor()
  {
    if (FHandle >= 0)
      ::close(FHandle);
  }
  // A copy would close the same number twice, and by then it might belong to another file.
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const noexcept { return FHandle; }

private:
  int FHandle;
};

// The folder AName inside AParent, made when it is not there; never through a link.
int OpenLocalFolder(int AParent, const std::string& AName, bool ACreate)
{
  // EEXIST is no failure: a folder that is there is used again. If the name belongs to a file or a
  // link, the openat below refuses it.
  if (ACreate && ::mkdirat(AParent, AName.c_str(), 0755) != 0 && errno != EEXIST)
    throw EFCreateError("The folder " + AName + " could not be made: " + std::strerror(errno));
  // The caller owns the returned descriptor and has to close it.
  const int folder = ::openat(AParent, AName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0)
    throw EFOpenError("The folder " + AName + " could not be opened (a link is not followed): " + std::strerror(errno));
  return folder;
}

} // namespace

std::vector<TvoFtpFileInfo> TMainForm::ListEntries(const std::string& ARemoteFolder)
{
  std::vector<TvoFtpFileInfo> entries;
  // FListingInto points at the local vector while the listing runs. The vector is declared first
  // and so outlives the guard.
  const auto collecting = ScopedValue(FListingInto, &entries);
  FFtp->ListDirectory(ARemoteFolder);
  return entries;
}

// Returns true, after a report, when the entry has to be left out; callers then go on with the
// next one or stop.
bool TMainForm::SkipUnsafe(const std::string& AName, const QString& AWhere)
{
  if (IsSafeSyncName(AName))
    return false;
  QString shown;
  for (const char c : AName) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes and the backslash appear as escapes, a line feed as \x0a. Escaping the
    // backslash too keeps a name that contains such text apart from a real escape.
    shown += byte < 0x20 || byte == 0x7F || c == '\\' ? QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'))
                                                      : QString(QLatin1Char(c));
  }
  // Each byte was stored as one Latin-1 character, so toLatin1 gives back the bytes and fromUtf8
  // can join those of a multi-byte letter.
  Report(QStringLiteral("Skipped an entry of %1 whose name could leave its folder: \"%2\".")
           .arg(AWhere, QString::fromUtf8(shown.toLatin1())));
  return true;
}

void TMainForm::DownloadFolder(const std::string& AName)
{
  const std::string remote = JoinRemote(FFtp->CurrentDirectory(), AName);
  if (SkipUnsafe(AName, ToQt(remote)))
    return;
  // When the queue takes the folder, nothing is transferred here.
  if (QueueFolder(false, remote, ToStd(QDir(LocalPane->Folder()).filePath(ToQt(AName))), ToQt(AName)))
    return;
  const TDescriptor local(::open(LocalPane->Folder().toStdString().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (local.Get() < 0)
    throw EFOpenError("The folder " + LocalPane->Folder().toStdString() +
                      " could not be opened: " + std::strerror(errno));
  FTransferAborted = false;
  FFolderFiles = 0;
  lblStatus->setText(QStringLiteral("Downloading the folder %1...").arg(ToQt(AName)));
  DownloadTree(local.Get(), remote, AName, 0);
  // Refreshed before the abort is looked at, so the pane also shows a partly downloaded folder.
  LocalPane->Refresh();
  if (FTransferAborted || FAbortRequested) {
    ShowAborted(QStringLiteral("The download of the folder %1 was aborted after %2; what arrived is kept in %3.")
                  .arg(ToQt(AName), FilesInWords(FFolderFiles))
                  .arg(QFileInfo(LocalPane->Folder() + QLatin1Char('/') + ToQt(AName)).absoluteFilePath()));
    return;
  }
  lblStatus->setText(QStringLiteral("Downloaded the folder %1 (%2).").arg(ToQt(AName), FilesInWords(FFolderFiles)));
  ShowDone();
}

void TMainForm::DownloadTree(int AParent, const std::string& ARemote, const std::string& AName, int ADepth)
{
  // The chosen folder has depth 0, so depths 0 to 63 are copied and 64 is skipped. The limit also
  // bounds the descriptors held open, one for each level.
  if (ADepth >= kMaxFolderDepth) {
    Report(QStringLiteral("Skipped %1: folders nest deeper than %2.").arg(ToQt(ARemote)).arg(kMaxFolderDepth));
    return;
  }
  // Made before the listing, so an empty remote folder arrives as well.
  const TDescriptor folder(OpenLocalFolder(AParent, AName, true));
  // In the order of their names, as the user sees them.
  std::vector<TvoFtpFileInfo> entries = ListEntries(ARemote);
  std::sort(entries.begin(), entries.end(),
            [](const TvoFtpFileInfo& A, const TvoFtpFileInfo& B) { return A.Name < B.Name; });
  for (const TvoFtpFileInfo& entry : entries) {
    if (FTransferAborted || FAbortRequested || FClosing)
      return;
    // These entries stand for the folder itself and its parent; following them would walk in
    // circles until the depth limit.
    if (SameText(entry.EntryType, "cdir") || SameText(entry.EntryType, "pdir") || entry.Name == "." ||
        entry.Name == "..")
      continue;
    const std::string path = JoinRemote(ARemote, entry.Name);
    if (SkipUnsafe(entry.Name, ToQt(ARemote)))
      continue;
    if (entry.IsFolder)
      DownloadTree(folder.Get(), path, entry.Name, ADepth + 1);
    else if (entry.IsSymlink)
      Report(QStringLiteral("Skipped the link %1: a folder download does not follow links.").arg(ToQt(path)));
    else
      DownloadFileInto(folder.Get(), path, entry.Name, entry.ByteCount);
  }
}

void TMainForm::DownloadFileInto(int AFolder, const std::string& ARemote, const std::string& AName, int64_t ASize)
{
  int64_t position = 0;
  // O_EXCL makes this succeed only for a new name, so an existing file is never changed before the
  // user is asked. A link also yields EEXIST, and O_NOFOLLOW then makes the second open fail.
  int handle = ::openat(AFolder, AName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (handle < 0 && errno == EEXIST) {
    switch (UserDialogs().AskFileAction(ToQt(AName))) {
    case TvoModalResult::mrYes:
      handle = ::openat(AFolder, AName.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
      break;
    // Without O_TRUNC the old bytes stay, and the size read below becomes the point to go on from.
    case TvoModalResult::mrNo:
      handle = ::openat(AFolder, AName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      break;
    default:
      // Any other answer leaves the local file untouched and uncounted; the walk goes on.
      return;
    }
  }
  if (handle < 0)
    throw EFCreateError("The file " + AName +
                        " could not be written (a link is not followed): " + std::strerror(errno));
  TvoDescriptorStream file(handle);
  position = file.Size();
  // A local file as large as the remote one (or larger) is no part of it to go on from.
  if (position > 0 && position >= ASize) {
    file.SetSize(0);
    position = 0;
  }
  lblStatus->setText(QStringLiteral("Downloading %1...").arg(ToQt(ARemote)));
  RunTransfer([&] { FFtp->RetrieveFile(ARemote, file, position, -1); });
  if (!FTransferAborted)
    ++FFolderFiles;
}

void TMainForm::UploadFolder(const QString& ALocalFolder)
{
  // The path must not end in a slash: for "/a/docs" fileName is "docs", for "/a/docs/" it is
  // empty.
  const QFileInfo local(ALocalFolder);
  const std::string name = local.fileName().toStdString();
  const std::string remote = JoinRemote(FFtp->CurrentDirectory(), name);
  if (SkipUnsafe(name, local.absolutePath()))
    return;
  if (QueueFolder(true, remote, ToStd(local.absoluteFilePath()), local.fileName()))
    return;
  // Opening the parent, not the folder itself, lets UploadTree open the folder by name and refuse
  // a link.
  const TDescriptor parent(::open(local.absolutePath().toStdString().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.Get() < 0)
    throw EFOpenError("The folder " + local.absolutePath().toStdString() +
                      " could not be opened: " + std::strerror(errno));
  FTransferAborted = false;
  FFolderFiles = 0;
  UploadTree(parent.Get(), remote, name, 0);
  // The list is not read again while the window is closing.
  if (!FClosing)
    RefreshList();
  if (FTransferAborted || FAbortRequested) {
    ShowAborted(QStringLiteral("The upload of the folder %1 was aborted after %2; the server keeps what arrived.")
                  .arg(ToQt(name), FilesInWords(FFolderFiles)));
    return;
  }
  lblStatus->setText(QStringLiteral("Uploaded the folder %1 (%2).").arg(ToQt(name), FilesInWords(FFolderFiles)));
  ShowDone();
}

void TMainForm::UploadTree(int AParent, const std::string& ARemote, const std::string& AName, int ADepth)
{
  if (ADepth >= kMaxFolderDepth) {
    Report(QStringLiteral("Skipped %1: folders nest deeper than %2.").arg(ToQt(ARemote)).arg(kMaxFolderDepth));
    return;
  }
  const int folder = OpenLocalFolder(AParent, AName, false);
  // The listing owns a descriptor of its own; the folder's stays for opening its entries.
  const TDescriptor kept(folder);
  DIR* listing = ::fdopendir(::dup(folder));
  if (!listing)
    throw EFOpenError("The folder " + AName + " could not be read: " + std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing))
    names.emplace_back(entry->d_name);
  ::closedir(listing);
  // All names are read and the listing is closed before the first transfer, so no directory stream
  // stays open during the recursion.
  std::sort(names.begin(), names.end());
  try {
    // Made before the loop because the files need it. Only EvoTcpClientError is swallowed; another
    // exception ends the upload.
    FFtp->CreateDirectory(ARemote);
  } catch (const EvoTcpClientError&) {
    // It is there already (a folder uploaded again); anything else shows with its files.
  }
  for (const std::string& name : names) {
    if (FTransferAborted || FAbortRequested || FClosing)
      return;
    if (name == "." || name == ".." || SkipUnsafe(name, ToQt(AName)))
      continue;
    struct stat facts {};
    // Describes a link itself, not its target, so links end in the report below. An entry that has
    // vanished since the listing is passed over silently.
    if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    const std::string path = JoinRemote(ARemote, name);
    if (S_ISDIR(facts.st_mode))
      UploadTree(folder, path, name, ADepth + 1);
    else if (S_ISREG(facts.st_mode))
      UploadFileFrom(folder, path, name);
    else
      Report(
        QStringLiteral("Skipped %1: only files and folders are uploaded, links are not followed.").arg(ToQt(name)));
  }
}

void TMainForm::UploadFileFrom(int AFolder, const std::string& ARemote, const std::string& AName)
{
  // Opened before the question, so an unreadable file fails without asking. O_NOFOLLOW also covers
  // a file replaced by a link after UploadTree looked at it.
  const int handle = ::openat(AFolder, AName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0)
    throw EFOpenError("The file " + AName + " could not be read: " + std::strerror(errno));
  TvoDescriptorStream file(handle);
  int64_t position = 0;
  if (FFtp->RemoteFileExists(ARemote)) {
    switch (UserDialogs().AskFileAction(ToQt(ARemote))) {
    case TvoModalResult::mrYes:
      break;
    case TvoModalResult::mrNo:
      position = FFtp->RemoteFileSize(ARemote);
      // With 1000 bytes here, 400 on the server go on at 400. A remote size of 1000 or more, or a
      // negative one, starts again at 0.
      if (position >= file.Size() || position < 0)
        position = 0;
      break;
    default:
      return;
    }
  }
  lblStatus->setText(QStringLiteral("Uploading %1...").arg(ToQt(ARemote)));
  // The lambda holds file and position by reference, so it has to finish before this method
  // returns.
  RunTransfer([&] { FFtp->StoreFile(file, ARemote, position, -1); });
  if (!FTransferAborted)
    ++FFolderFiles;
}

} // namespace vo
