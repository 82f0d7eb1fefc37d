/*
 * Closes an owned descriptor at most once and reads at a given offset without moving the
 * descriptor's own position.
 */
#include "sync/voSyncHandle.h"

#include "platform/voException.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vo {

void TvoSyncHandle::Reset() noexcept
{
  if (FFd >= 0)
    close(FFd);
  FFd = -1;
}

int64_t ReadAt(const TvoSyncHandle& AFile, void* ABuffer, int64_t ACount, int64_t AOffset,
               const std::string& ADisplayName)
{
  for (;;) {
    // May deliver fewer bytes than asked for, so a caller that needs them all has to loop.
    const ssize_t count = pread(AFile.Get(), ABuffer, static_cast<size_t>(ACount), AOffset);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      throw EReadError(ADisplayName + ": " + std::strerror(errno));
    return count;
  }
}

} // namespace vo
