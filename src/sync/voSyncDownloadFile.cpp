/*
 * Writes a download into a randomly named temporary file in the target folder and renames it to
 * its real name at the very end. Write and WriteFromPipe store bytes at FPosition, then call
 * Written, which moves the position and reports progress. StartWithTarget and ContinuePart bring
 * in earlier bytes, so they belong before the first new write. Without a Commit or KeepPart, the
 * destructor deletes the temporary file.
 */
#include "sync/voSyncDownloadFile.h"

#include "platform/voException.h"
#include "platform/voSplicePipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include <fmt/format.h>

namespace vo {
namespace {

constexpr int64_t kCopyChunk = int64_t{256} * 1024;

// Tries up to 16 random names; O_EXCL makes a taken name fail with EEXIST, and only that error
// leads to another try. On failure errno holds the reason for the constructor's message.
TvoSyncHandle CreateTemporary(int AFolder, std::string& AName)
{
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    AName = fmt::format(".voftp-{:08x}{:08x}.part", random(), random());
    const int fd = openat(AFolder, AName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return TvoSyncHandle(fd);
  }
  errno = EEXIST;
  return TvoSyncHandle();
}

} // namespace

TvoSyncDownloadFile::TvoSyncDownloadFile(TvoSyncHandle AFolder, std::string AName, std::string ADisplayName,
                                         TWrittenEvent AOnWritten)
  : FFolder(std::move(AFolder)), FName(std::move(AName)), FDisplayName(std::move(ADisplayName)),
    FOnWritten(std::move(AOnWritten))
{
  FFile = CreateTemporary(FFolder.Get(), FTemporaryName);
  if (!FFile.Valid())
    throw EFCreateError(FDisplayName + ": " + std::strerror(errno));
}

TvoSyncDownloadFile::~TvoSyncDownloadFile()
{
  if (!FCommitted && !FKept)
    unlinkat(FFolder.Get(), FTemporaryName.c_str(), 0);
}

void TvoSyncDownloadFile::RaiseWrite() const
{
  throw EWriteError(FDisplayName + ": " + std::strerror(errno));
}

// Neither Seek nor SetSize corrects FWritten, so it equals the file's length only while writes run
// on from the start.
void TvoSyncDownloadFile::Written(int64_t ACount)
{
  FPosition += ACount;
  FWritten += ACount;
  if (FOnWritten)
    FOnWritten(FWritten);
}

int64_t TvoSyncDownloadFile::Read(void* ABuffer, int64_t ACount)
{
  const int64_t count = ReadAt(FFile, ABuffer, ACount, FPosition, FDisplayName);
  FPosition += count;
  return count;
}

int64_t TvoSyncDownloadFile::Write(const void* ABuffer, int64_t ACount)
{
  const char* bytes = static_cast<const char*>(ABuffer);
  int64_t done = 0;
  // pwrite may take fewer bytes than asked, so the loop goes on at FPosition + done. FPosition
  // itself moves once, after the last piece, and stays put if a piece fails.
  while (done < ACount) {
    const ssize_t written = pwrite(FFile.Get(), bytes + done, static_cast<size_t>(ACount - done), FPosition + done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      RaiseWrite();
    done += written;
  }
  Written(ACount);
  return ACount;
}

void TvoSyncDownloadFile::WriteFromPipe(int APipe, int64_t ACount)
{
  if (!FPipeRefused) {
    const int64_t moved = SpliceToFile(APipe, FFile.Get(), FPosition, ACount);
    // Bytes already spliced count at once, so the fallback continues behind them: with 100 asked
    // and 40 moved, the base class brings the other 60 through Write.
    Written(moved);
    ACount -= moved;
    if (ACount == 0)
      return;
    if (!IsSpliceRefused(errno))
      RaiseWrite();
    // A file system that cannot take splices: the rest goes the usual way.
    FPipeRefused = true;
  }
  TStream::WriteFromPipe(APipe, ACount);
}

int64_t TvoSyncDownloadFile::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  int64_t end = 0;
  if (AOrigin == TSeekOrigin::soEnd) {
    struct stat info {};
    if (fstat(FFile.Get(), &info) != 0)
      RaiseWrite();
    end = info.st_size;
  }
  FPosition = SeekTarget(AOffset, AOrigin, FPosition, end);
  return FPosition;
}

void TvoSyncDownloadFile::SetSize(int64_t ANewSize)
{
  if (ftruncate(FFile.Get(), ANewSize) != 0)
    RaiseWrite();
}

void TvoSyncDownloadFile::StartWithTarget(int64_t ACount)
{
  const TvoSyncHandle target(openat(FFolder.Get(), FName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!target.Valid())
    throw EFOpenError(FDisplayName + ": " + std::strerror(errno));
  std::vector<char> buffer(kCopyChunk);
  int64_t copied = 0;
  // Going through Write counts the old bytes as progress. For ACount 614400 the chunks are 262144,
  // 262144 and 90112 bytes if each read is full.
  while (copied < ACount) {
    const int64_t count =
      ReadAt(target, buffer.data(), std::min<int64_t>(kCopyChunk, ACount - copied), copied, FDisplayName);
    if (count <= 0)
      throw EReadError(FDisplayName + ": the file to resume is shorter than it was");
    Write(buffer.data(), count);
    copied += count;
  }
}

void TvoSyncDownloadFile::ContinuePart(const std::string& APartName, int64_t ASize)
{
  TvoSyncHandle part(openat(FFolder.Get(), APartName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!part.Valid())
    throw EFOpenError(FDisplayName + ": the part kept when it was paused: " + std::strerror(errno));
  struct stat info {};
  if (fstat(part.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw EFOpenError(FDisplayName + ": the part kept when it was paused is no file any more");
  if (info.st_size < ASize)
    throw EReadError(FDisplayName + ": the part kept when it was paused is shorter than it was");
  // Bytes past the count (a write the pause cut short) are not trusted.
  if (ftruncate(part.Get(), ASize) != 0)
    RaiseWrite();
  // The fresh file goes only after the part has passed its checks, so an exception above leaves
  // this object on its fresh file. From here the part is this object's own file, and the
  // destructor deletes it unless Commit or KeepPart succeeds first.
  unlinkat(FFolder.Get(), FTemporaryName.c_str(), 0);
  FFile = std::move(part);
  FTemporaryName = APartName;
  FPosition = 0;
  FWritten = 0;
  Written(ASize);
}

std::string TvoSyncDownloadFile::KeepPart()
{
  FKept = true;
  return FTemporaryName;
}

void TvoSyncDownloadFile::Commit(std::optional<std::time_t> ATime)
{
  if (ATime) {
    const timespec times[2] = {{*ATime, 0}, {*ATime, 0}};
    // A time that cannot be set costs only a later comparison; the data is what counts.
    futimens(FFile.Get(), times);
  }
  // Release gives up the descriptor first, so the handle cannot close it a second time. close may
  // still report a delayed write error, which has to stop the rename.
  const int fd = FFile.Release();
  if (close(fd) != 0)
    RaiseWrite();
  if (renameat(FFolder.Get(), FTemporaryName.c_str(), FFolder.Get(), FName.c_str()) != 0) {
    if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST)
      throw EWriteError(FDisplayName + ": a folder stands where the file goes");
    RaiseWrite();
  }
  // Set last, so a failure anywhere above leaves the destructor to delete the temporary file.
  FCommitted = true;
}

} // namespace vo
