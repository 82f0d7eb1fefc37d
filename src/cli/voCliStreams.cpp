/*
 * Provides the local ends of transfers as streams: a download file opened on demand, the standard
 * descriptors, and a temporary copy of standard input. The download file keeps its target offset
 * in FPosition, so a seek made before the file is open takes effect once the first write opens it.
 * Later writes, seeks and splices keep the descriptor's own offset in step with that field. Finish
 * must be the last call on a download, because a later write would open the file again.
 */
#include "cli/voCliStreams.h"

#include "platform/voException.h"
#include "platform/voSplicePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vo::cli {
namespace {

[[noreturn]] void RaiseWrite(const std::string& AName)
{
  throw EWriteError(AName + ": " + std::strerror(errno));
}

// Repeats write until ACount bytes are out, since one call may take only part of them, and retries
// when a signal interrupts. A failure returns -1 even if some bytes went out; callers take the
// reason from errno.
int64_t WriteAll(int AFd, const void* ABuffer, int64_t ACount)
{
  const char* bytes = static_cast<const char*>(ABuffer);
  int64_t done = 0;
  while (done < ACount) {
    const ssize_t written = write(AFd, bytes + done, static_cast<size_t>(ACount - done));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return -1;
    done += written;
  }
  return done;
}

} // namespace

TCliDownloadFile::TCliDownloadFile(std::string AFileName, bool AResume, bool AExclusive)
  : FFileName(std::move(AFileName)), FResume(AResume), FExclusive(AExclusive)
{
}

TCliDownloadFile::~TCliDownloadFile()
{
  if (FHandle >= 0)
    close(FHandle);
}

void TCliDownloadFile::OpenFile()
{
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (FResume ? 0 : O_TRUNC) | (FExclusive ? O_EXCL : 0);
  FHandle = open(FFileName.c_str(), flags, 0666);
  if (FHandle < 0)
    throw EFCreateError(FFileName + ": " + std::strerror(errno));
  // Applies a seek made while the file was closed: after Seek(500, soBeginning) the first byte
  // lands at offset 500.
  if (lseek(FHandle, FPosition, SEEK_SET) < 0)
    RaiseWrite(FFileName);
}

int64_t TCliDownloadFile::Read(void*, int64_t)
{
  throw EReadError(FFileName + ": a download's file is not read back");
}

int64_t TCliDownloadFile::Write(const void* ABuffer, int64_t ACount)
{
  if (FHandle < 0)
    OpenFile();
  if (WriteAll(FHandle, ABuffer, ACount) < 0)
    RaiseWrite(FFileName);
  FPosition += ACount;
  return ACount;
}

void TCliDownloadFile::WriteFromPipe(int APipe, int64_t ACount)
{
  if (FHandle < 0)
    OpenFile();
  if (!FPipeRefused) {
    // At the handle's own position, which Seek keeps at FPosition.
    const int64_t moved = SpliceToFile(APipe, FHandle, -1, ACount);
    FPosition += moved;
    ACount -= moved;
    if (ACount == 0)
      return;
    // A short splice is judged by errno, so nothing between the call and this test may change it.
    // The bytes already moved are counted above, and the fallback gets only the remainder.
    if (!IsSpliceRefused(errno))
      RaiseWrite(FFileName);
    // A file (or device) that cannot take splices: the rest goes the usual way.
    FPipeRefused = true;
  }
  TStream::WriteFromPipe(APipe, ACount);
}

int64_t TCliDownloadFile::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  switch (AOrigin) {
  case TSeekOrigin::soBeginning:
    FPosition = AOffset;
    break;
  case TSeekOrigin::soCurrent:
    FPosition += AOffset;
    break;
  case TSeekOrigin::soEnd: {
    // The end is known only from the real file, so this seek opens it if needed. With 1000 bytes
    // in it, an offset of -100 gives position 900.
    if (FHandle < 0)
      OpenFile();
    const off_t end = lseek(FHandle, 0, SEEK_END);
    if (end < 0)
      RaiseWrite(FFileName);
    FPosition = end + AOffset;
    break;
  }
  }
  if (FHandle >= 0 && lseek(FHandle, FPosition, SEEK_SET) < 0)
    RaiseWrite(FFileName);
  return FPosition;
}

void TCliDownloadFile::SetSize(int64_t ANewSize)
{
  if (FHandle < 0)
    OpenFile();
  if (ftruncate(FHandle, ANewSize) != 0)
    RaiseWrite(FFileName);
}

void TCliDownloadFile::Finish()
{
  if (FHandle < 0)
    OpenFile();
  const int handle = FHandle;
  // Cleared before close, so that the destructor does not close the same descriptor again when
  // RaiseWrite throws.
  FHandle = -1;
  if (close(handle) != 0)
    RaiseWrite(FFileName);
}

int64_t TCliStdStream::Read(void* ABuffer, int64_t ACount)
{
  for (;;) {
    const ssize_t count = read(FFd, ABuffer, static_cast<size_t>(ACount));
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      throw EReadError(std::string("standard input: ") + std::strerror(errno));
    FPosition += count;
    return count;
  }
}

int64_t TCliStdStream::Write(const void* ABuffer, int64_t ACount)
{
  if (WriteAll(FFd, ABuffer, ACount) < 0)
    throw EWriteError(std::string("standard output: ") + std::strerror(errno));
  FPosition += ACount;
  return ACount;
}

int64_t TCliStdStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  // After 300 bytes, seeking to 300 from the beginning returns 300, seeking to 0 raises, and soEnd
  // returns 300 whatever AOffset is.
  const int64_t target = AOrigin == TSeekOrigin::soBeginning ? AOffset : FPosition + AOffset;
  if (AOrigin != TSeekOrigin::soEnd && target != FPosition)
    throw EStreamError("standard input and output cannot seek");
  return FPosition;
}

TCliSpooledInput::TCliSpooledInput()
{
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/voftp-stdin-XXXXXX";
  // mkstemp replaces the X's in place, so pattern then holds the real name.
  const int handle = mkstemp(pattern.data());
  if (handle < 0)
    throw EFCreateError("a temporary file for standard input: " + std::string(std::strerror(errno)));
  FFileName = pattern;
  TCliStdStream input(STDIN_FILENO);
  char buffer[65536];
  for (int64_t count = input.Read(buffer, sizeof buffer); count > 0; count = input.Read(buffer, sizeof buffer)) {
    if (WriteAll(handle, buffer, count) < 0) {
      close(handle);
      RaiseWrite(FFileName);
    }
  }
  close(handle);
  FStream = std::make_unique<TFileStream>(FFileName, TFileMode::fmOpenRead);
}

TCliSpooledInput::~TCliSpooledInput()
{
  FStream.reset();
  unlink(FFileName.c_str());
}

void TCliStdStream::SetSize(int64_t)
{
  throw EStreamError("standard input and output have no size to set");
}

} // namespace vo::cli
