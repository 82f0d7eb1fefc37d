#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <memory>

namespace vo VOFTP_EXPORT {

/// A kernel pipe through which received bytes go from a socket to a file without being
/// copied through this process (splice). Both ends are non-blocking and close on exec.
class TSplicePipe {
public:
  /// A pipe that holds up to ACapacity bytes where the system allows it (its default
  /// size otherwise); nullptr when no pipe can be made.
  static std::unique_ptr<TSplicePipe> Open(int32_t ACapacity) noexcept;
  ~TSplicePipe();
  TSplicePipe(const TSplicePipe&) = delete;
  TSplicePipe& operator=(const TSplicePipe&) = delete;

  int ReadEnd() const noexcept { return FReadEnd; }
  int WriteEnd() const noexcept { return FWriteEnd; }
  /// What the pipe holds at most, so what one receive into it may ask for.
  int32_t Capacity() const noexcept { return FCapacity; }

private:
  TSplicePipe(int AReadEnd, int AWriteEnd, int32_t ACapacity) noexcept;

  int FReadEnd;
  int FWriteEnd;
  int32_t FCapacity;
};

/// Moves ACount bytes waiting in the pipe APipe into AFile at AOffset, leaving the file's
/// own position alone; a negative AOffset writes at that position and moves it. Returns how many moved: fewer than
/// ACount only on a failure, with errno set; EINVAL then means the file cannot take bytes this way.
int64_t SpliceToFile(int APipe, int AFile, int64_t AOffset, int64_t ACount) noexcept;

/// Whether a failure of SpliceToFile says only that the file cannot take bytes this way,
/// so that writing them as usual may still work.
bool IsSpliceRefused(int AErrno) noexcept;

} // namespace VOFTP_EXPORT
