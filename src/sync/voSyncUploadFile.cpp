/*
 * Presents one local file as a read-only stream that keeps its own read offset, plus a separate
 * furthest-read mark that drives the progress callback.
 */
#include "sync/voSyncUploadFile.h"

#include "platform/voException.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vo {

TvoSyncUploadFile::TvoSyncUploadFile(int AFolder, const std::string& AName, const std::string& ADisplayName,
                                     TReadEvent AOnRead)
  : FDisplayName(ADisplayName), FFile(openat(AFolder, AName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)),
    FOnRead(std::move(AOnRead))
{
  struct stat info {};
  if (!FFile.Valid() || fstat(FFile.Get(), &info) != 0)
    throw EFOpenError(FDisplayName + ": " + std::strerror(errno));
  // A directory opens without error under O_RDONLY, so this check is what rejects it.
  if (!S_ISREG(info.st_mode))
    throw EFOpenError(FDisplayName + ": not a file");
  // Whole seconds only, taken from the open descriptor, so it stays with the file being read even
  // if the name is replaced later.
  FModified = info.st_mtim.tv_sec;
}

int64_t TvoSyncUploadFile::Read(void* ABuffer, int64_t ACount)
{
  const int64_t count = ReadAt(FFile, ABuffer, ACount, FPosition, FDisplayName);
  FPosition += count;
  // Bytes read again (a check after the transfer) are no progress.
  if (FPosition <= FRead)
    return count;
  // After 100 bytes, a seek to 0 and two reads of 60 reach 60, unreported, then 120, reported as
  // the total 120.
  FRead = FPosition;
  if (FOnRead)
    FOnRead(FRead);
  return count;
}

int64_t TvoSyncUploadFile::Write(const void*, int64_t)
{
  throw EWriteError(FDisplayName + ": an upload's source is not written");
}

int64_t TvoSyncUploadFile::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  // Only soEnd needs the size, so other origins avoid an fstat that could throw.
  FPosition = SeekTarget(AOffset, AOrigin, FPosition, AOrigin == TSeekOrigin::soEnd ? Size() : 0);
  return FPosition;
}

int64_t TvoSyncUploadFile::Size()
{
  struct stat info {};
  // Asked anew on each call, so growth or truncation since opening shows.
  if (fstat(FFile.Get(), &info) != 0)
    throw EReadError(FDisplayName + ": " + std::strerror(errno));
  return info.st_size;
}

void TvoSyncUploadFile::SetSize(int64_t)
{
  throw EWriteError(FDisplayName + ": an upload's source is not written");
}

} // namespace vo
