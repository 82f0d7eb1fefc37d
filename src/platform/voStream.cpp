/*
 * Moves bytes in and out of memory and file descriptors through one small set of primitives. Read
 * and Write may handle less than asked, so ReadBuffer, WriteBuffer and the pipe fallback loop over
 * them, and CopyFrom is built on those loops. A file stream tracks its own FPosition and hands it
 * to each pread, pwrite or splice on a regular file, leaving the descriptor's own offset unused
 * there. Other descriptors work at the kernel's offset, with FPosition following along.
 */
#include "platform/voStream.h"

#include "platform/voException.h"
#include "platform/voSplicePipe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace vo {

namespace {

/// A failed write, with the system's reason.
[[noreturn]] void RaiseWriteError(int AReason)
{
  throw EWriteError(std::string("Stream write error: ") + std::strerror(AReason), AReason);
}

} // namespace

// Applies no limits: offset -10 from the end of 100 bytes gives 90, but from current position 4 it
// gives -6. Each caller must deal with a negative result; the memory stream clamps it and the file
// stream throws.
int64_t SeekTarget(int64_t AOffset, TSeekOrigin AOrigin, int64_t ACurrent, int64_t ASize) noexcept
{
  switch (AOrigin) {
  case TSeekOrigin::soCurrent:
    return ACurrent + AOffset;
  case TSeekOrigin::soEnd:
    return ASize + AOffset;
  case TSeekOrigin::soBeginning:
    break;
  }
  return AOffset;
}

// Measures by seeking to the end and back, so it suits only streams that can seek.
int64_t TStream::Size()
{
  const int64_t position = Position();
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  SetPosition(position);
  return size;
}

void TStream::ReadBuffer(void* ABuffer, int64_t ACount)
{
  auto* target = static_cast<uint8_t*>(ABuffer);
  while (ACount > 0) {
    const int64_t n = Read(target, ACount);
    // Zero means the end of the data, so going on would loop forever. Bytes read before the throw
    // stay in ABuffer and the position stays past them.
    if (n <= 0)
      throw EReadError("Stream read error");
    target += n;
    ACount -= n;
  }
}

void TStream::WriteBuffer(const void* ABuffer, int64_t ACount)
{
  const auto* source = static_cast<const uint8_t*>(ABuffer);
  while (ACount > 0) {
    const int64_t n = Write(source, ACount);
    if (n <= 0)
      throw EWriteError("Stream write error");
    source += n;
    ACount -= n;
  }
}

void TStream::WriteFromPipe(int APipe, int64_t ACount)
{
  uint8_t buffer[16 * 1024];
  while (ACount > 0) {
    // Asking for no more than ACount leaves later bytes in the pipe: 20000 is asked for as 16384,
    // then 3616 if the first read is full.
    const ssize_t n = ::read(APipe, buffer, static_cast<size_t>(std::min<int64_t>(ACount, sizeof buffer)));
    if (n < 0 && errno == EINTR)
      continue;
    // An empty non-blocking pipe fails with EAGAIN and raises too, so the bytes must be in the
    // pipe before the call.
    if (n <= 0) {
      RaiseWriteError(n < 0 ? errno : EIO); // EIO: the pipe held fewer bytes than it was said to
    }
    WriteBuffer(buffer, n);
    ACount -= n;
  }
}

int64_t TStream::CopyFrom(TStream& ASource, int64_t ACount)
{
  // A computed count of 0 therefore copies everything; callers that mean "nothing" must not call.
  if (ACount == 0) {
    ASource.SetPosition(0);
    ACount = ASource.Size();
  }
  // Bounds the buffer however large the copy: 150000 bytes go as 65536, 65536 and 18928.
  constexpr int64_t kChunk = int64_t{64} * 1024;
  // A memory source is copied from its own bytes (not through a buffer) while it holds
  // the whole chunk; a shortfall takes the buffered way, which raises the read error.
  auto* memory =
    typeid(ASource) == typeid(TMemoryStream) && &ASource != this ? static_cast<TMemoryStream*>(&ASource) : nullptr;
  std::vector<uint8_t> buffer;
  int64_t copied = 0;
  while (copied < ACount) {
    const int64_t n = std::min(ACount - copied, kChunk);
    const int64_t position = memory ? memory->Position() : 0;
    // A position beyond the end makes the difference negative, so the direct way is taken only
    // when the chunk really lies inside the source.
    if (memory && memory->Size() - position >= n) {
      WriteBuffer(memory->Memory() + position, n);
      // The direct way bypasses Read, so the source must be advanced by hand. Doing it after the
      // write leaves the position at the chunk's start if the write throws.
      memory->SetPosition(position + n);
    } else {
      buffer.resize(static_cast<size_t>(n));
      ASource.ReadBuffer(buffer.data(), n);
      WriteBuffer(buffer.data(), n);
    }
    copied += n;
  }
  return copied;
}

int64_t TMemoryStream::Read(void* ABuffer, int64_t ACount)
{
  // Seek allows positions beyond the end: with size 10 and position 15 this is -5, and n becomes 0
  // instead of moving the position back.
  const int64_t available = Size() - FPosition;
  const int64_t n = std::max<int64_t>(0, std::min(ACount, available));
  if (n > 0)
    std::memcpy(ABuffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* ABuffer, int64_t ACount)
{
  if (ACount <= 0)
    return 0;
  if (FPosition > Size())
    FData.resize(static_cast<size_t>(FPosition)); // the gap reads as zeros
  // What lies beyond the end is appended, not first zeroed and then overwritten.
  const auto* bytes = static_cast<const uint8_t*>(ABuffer);
  // Cannot be negative once the gap is filled. With size 10, position 8 and 5 bytes to write, 2
  // are overwritten and 3 appended, giving size 13. ABuffer must not point into this stream's own
  // memory, which may move as it grows.
  const int64_t overwritten = std::min(ACount, Size() - FPosition);
  if (overwritten > 0)
    std::memcpy(FData.data() + FPosition, bytes, static_cast<size_t>(overwritten));
  FData.insert(FData.end(), bytes + overwritten, bytes + ACount);
  FPosition += ACount;
  return ACount;
}

int64_t TMemoryStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  // A target before the start becomes 0; one beyond the end is kept, and the data grows only at
  // the next write.
  FPosition = std::max<int64_t>(0, SeekTarget(AOffset, AOrigin, FPosition, Size()));
  return FPosition;
}

void TMemoryStream::SetSize(int64_t ANewSize)
{
  FData.resize(static_cast<size_t>(std::max<int64_t>(0, ANewSize)));
  FPosition = std::min(FPosition, Size());
}

void TMemoryStream::Clear()
{
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

TFileStream::TFileStream(const std::string& AFileName, TFileMode AMode) : FFileName(AFileName)
{
  int flags = O_CLOEXEC;
  switch (AMode) {
  case TFileMode::fmCreate:
    flags |= O_RDWR | O_CREAT | O_TRUNC;
    break;
  case TFileMode::fmOpenRead:
    flags |= O_RDONLY;
    break;
  case TFileMode::fmOpenWrite:
    flags |= O_WRONLY;
    break;
  case TFileMode::fmOpenReadWrite:
    flags |= O_RDWR;
    break;
  }
  FHandle = ::open(AFileName.c_str(), flags, 0666);
  if (FHandle < 0) {
    const std::string reason = std::strerror(errno);
    if (AMode == TFileMode::fmCreate)
      throw EFCreateError("Cannot create file \"" + AFileName + "\". " + reason, errno);
    throw EFOpenError("Cannot open file \"" + AFileName + "\". " + reason, errno);
  }
  struct stat status {};
  // If fstat fails the file counts as not seekable, which falls back to plain read and write.
  FSeekable = ::fstat(FHandle, &status) == 0 && S_ISREG(status.st_mode);
}

TFileStream::~TFileStream()
{
  if (FHandle >= 0)
    ::close(FHandle);
}

int64_t TFileStream::Read(void* ABuffer, int64_t ACount)
{
  const auto count = static_cast<size_t>(std::max<int64_t>(0, ACount));
  for (;;) {
    const ssize_t n =
      FSeekable ? ::pread(FHandle, ABuffer, count, static_cast<off_t>(FPosition)) : ::read(FHandle, ABuffer, count);
    if (n >= 0) {
      FPosition += n;
      return n;
    }
    // EINTR means a signal came before any byte was moved, so the same request can be repeated.
    if (errno != EINTR)
      throw EReadError(std::string("Stream read error: ") + std::strerror(errno), errno);
  }
}

int64_t TFileStream::Write(const void* ABuffer, int64_t ACount)
{
  const auto count = static_cast<size_t>(std::max<int64_t>(0, ACount));
  for (;;) {
    const ssize_t n =
      FSeekable ? ::pwrite(FHandle, ABuffer, count, static_cast<off_t>(FPosition)) : ::write(FHandle, ABuffer, count);
    if (n >= 0) {
      FPosition += n;
      return n;
    }
    if (errno != EINTR)
      RaiseWriteError(errno);
  }
}

void TFileStream::WriteFromPipe(int APipe, int64_t ACount)
{
  if (CanSplice()) {
    // FPosition is never negative, so splice gets an explicit offset. It advances by what was
    // moved even on failure, so the fallback continues right after the last spliced byte.
    const int64_t moved = SpliceToFile(APipe, FHandle, FPosition, ACount);
    FPosition += moved;
    ACount -= moved;
    // Must come before errno is looked at: when nothing is left, errno may be stale from an
    // earlier call.
    if (ACount == 0)
      return;
    if (!IsSpliceRefused(errno))
      RaiseWriteError(errno);
    // A file system without splice support: the rest, and later bytes, go the usual way.
    FPipeRefused = true;
  }
  TStream::WriteFromPipe(APipe, ACount);
}

int64_t TFileStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  // Stream layers ask for the position (and set it back) around every piece they move.
  if ((AOrigin == TSeekOrigin::soCurrent && AOffset == 0) ||
      (AOrigin == TSeekOrigin::soBeginning && AOffset == FPosition))
    return FPosition;
  // A file that can be read and written at any offset needs no system call to move:
  // the calls above name the position themselves.
  if (FSeekable) {
    // The size costs a system call, so it is fetched only for a seek from the end.
    const int64_t target = SeekTarget(AOffset, AOrigin, FPosition, AOrigin == TSeekOrigin::soEnd ? Size() : 0);
    // Keeps FPosition from going negative, which SpliceToFile would take as a request to use the
    // descriptor's own offset.
    if (target < 0)
      throw EStreamError(std::string("Stream seek error: ") + std::strerror(EINVAL), EINVAL);
    FPosition = target;
    return target;
  }
  int whence = SEEK_SET;
  if (AOrigin == TSeekOrigin::soCurrent)
    whence = SEEK_CUR;
  else if (AOrigin == TSeekOrigin::soEnd)
    whence = SEEK_END;
  const off_t result = ::lseek(FHandle, static_cast<off_t>(AOffset), whence);
  if (result < 0)
    throw EStreamError(std::string("Stream seek error: ") + std::strerror(errno), errno);
  FPosition = result;
  return result;
}

int64_t TFileStream::Size()
{
  struct stat status {};
  if (::fstat(FHandle, &status) != 0)
    throw EStreamError(std::string("Stream size error: ") + std::strerror(errno), errno);
  return status.st_size;
}

void TFileStream::SetSize(int64_t ANewSize)
{
  if (::ftruncate(FHandle, static_cast<off_t>(ANewSize)) != 0)
    throw EStreamError(std::string("Stream size error: ") + std::strerror(errno), errno);
  // Pulls the position back to the new end after shrinking, as the memory stream does.
  if (Position() > ANewSize)
    SetPosition(ANewSize);
}

} // namespace vo
