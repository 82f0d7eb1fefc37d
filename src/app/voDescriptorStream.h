#pragma once

#include "platform/voStream.h"

#include <cstdint>

namespace vo {

/// A stream on a file the caller opened itself (relative to a folder's descriptor, say,
/// so that no link is followed); the descriptor is the stream's from then on and closed
/// with it. Reads and writes go at the stream's own position. Failures raise EReadError
/// and EWriteError with the system's reason.
class TvoDescriptorStream : public TStream {
public:
  explicit TvoDescriptorStream(int AHandle) noexcept : FHandle(AHandle) {}
  ~TvoDescriptorStream() override;
  TvoDescriptorStream(const TvoDescriptorStream&) = delete;
  TvoDescriptorStream& operator=(const TvoDescriptorStream&) = delete;

  int64_t Read(void* ABuffer, int64_t ACount) override;
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  int64_t Size() override;
  void SetSize(int64_t ANewSize) override;

private:
  int FHandle;
  int64_t FPosition = 0;
};

} // namespace vo
