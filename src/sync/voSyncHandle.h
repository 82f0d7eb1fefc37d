#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vo VOFTP_EXPORT {

/// A file descriptor owned by one object and closed with it.
class TvoSyncHandle {
public:
  TvoSyncHandle() noexcept = default;
  explicit TvoSyncHandle(int AFd) noexcept : FFd(AFd) {}
  ~TvoSyncHandle() { Reset(); }
  TvoSyncHandle(TvoSyncHandle&& AOther) noexcept : FFd(std::exchange(AOther.FFd, -1)) {}
  TvoSyncHandle& operator=(TvoSyncHandle&& AOther) noexcept
  {
    if (this != &AOther) {
      Reset();
      FFd = std::exchange(AOther.FFd, -1);
    }
    return *this;
  }
  TvoSyncHandle(const TvoSyncHandle&) = delete;
  TvoSyncHandle& operator=(const TvoSyncHandle&) = delete;

  int Get() const noexcept { return FFd; }
  bool Valid() const noexcept { return FFd >= 0; }
  /// Hands the descriptor over to the caller, who closes it.
  int Release() noexcept { return std::exchange(FFd, -1); }

private:
  void Reset() noexcept;

  int FFd = -1;
};

/// Up to ACount bytes of AFile from AOffset on, into ABuffer (0 at the end); raises
/// EReadError naming ADisplayName with the system's reason.
int64_t ReadAt(const TvoSyncHandle& AFile, void* ABuffer, int64_t ACount, int64_t AOffset,
               const std::string& ADisplayName);

} // namespace VOFTP_EXPORT
