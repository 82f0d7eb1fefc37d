#include "platform/voSplicePipe.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace vo {

std::unique_ptr<TSplicePipe> TSplicePipe::Open(int32_t ACapacity) noexcept
{
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    return nullptr;
  // A larger pipe lets one call move more of what waits in the socket; the system may
  // refuse (a per-user limit), and the default size still works.
  int capacity = ::fcntl(ends[1], F_SETPIPE_SZ, ACapacity);
  if (capacity < 0)
    capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  auto* pipe = capacity > 0 ? new (std::nothrow) TSplicePipe(ends[0], ends[1], capacity) : nullptr;
  if (!pipe) {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  return std::unique_ptr<TSplicePipe>(pipe);
}

TSplicePipe::TSplicePipe(int AReadEnd, int AWriteEnd, int32_t ACapacity) noexcept
  : FReadEnd(AReadEnd), FWriteEnd(AWriteEnd), FCapacity(ACapacity)
{
}

TSplicePipe::~TSplicePipe()
{
  ::close(FReadEnd);
  ::close(FWriteEnd);
}

int64_t SpliceToFile(int APipe, int AFile, int64_t AOffset, int64_t ACount) noexcept
{
  loff_t offset = AOffset;
  loff_t* at = AOffset >= 0 ? &offset : nullptr;
  int64_t moved = 0;
  while (moved < ACount) {
    const ssize_t n =
      ::splice(APipe, nullptr, AFile, at, static_cast<size_t>(ACount - moved), SPLICE_F_MOVE | SPLICE_F_MORE);
    if (n > 0) {
      moved += n;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0)
      errno = EIO; // the pipe held fewer bytes than it was said to
    break;
  }
  return moved;
}

bool IsSpliceRefused(int AErrno) noexcept
{
  return AErrno == EINVAL || AErrno == ENOSYS || AErrno == EOPNOTSUPP;
}

} // namespace vo
