#pragma once

#include "platform/voException.h"
#include "platform/voExport.h"
#include "platform/voStream.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

/// A stream used in a way it does not support, or a body it cannot take apart.
class EvoStreamError : public Exception {
public:
  explicit EvoStreamError(std::string AMessage) : Exception(std::move(AMessage)) {}
};

/// Removes HTTP/1.1 chunked transfer coding from a body written into it in pieces of any
/// size, and passes the chunk payloads on to a destination it does not own. Write-only:
/// reading gives nothing and seeking only reports the position. Not thread-safe.
///
/// Accepted body: ( chunk-size [ ";" extension ] CRLF payload CRLF )* "0" ... LF ... LF;
/// everything after the LF that ends the line after the last chunk is dropped.
class TvoChunkedStream : public TStream {
public:
  explicit TvoChunkedStream(TStream& ADestination) : FDestination(&ADestination) {}

  /// Consumes ACount bytes and returns ACount. Throws EvoStreamError "Invalid chunk size"
  /// for a chunk size above 0x7FFFFFFF; nothing after the size line is passed on then, and
  /// every later write fails the same way.
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  /// Always 0.
  int64_t Read(void* ABuffer, int64_t ACount) override;
  /// Returns the number of bytes written so far when the target is exactly that; any
  /// other target throws EvoStreamError "Invalid Stream operation".
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  /// Does nothing.
  void SetSize(int64_t ANewSize) override;

  /// True once the terminating zero-size chunk has been consumed.
  bool Completed() const noexcept { return FCompleted; }
  uint64_t TotalWritten() const noexcept { return FTotalWritten; }

private:
  /// Adds the leading hexadecimal digits of [AFrom, ATo) to the pending size.
  void CollectSizeDigits(const uint8_t* AFrom, const uint8_t* ATo);
  void StartChunk();

  TStream* FDestination;
  std::string FPendingSize;
  bool FInChunkData = false;
  bool FDigitsEnded = false;
  int32_t FChunkSize = 0;
  int32_t FChunkWritten = 0;
  bool FCompleted = false;
  bool FFailed = false;
  uint64_t FTotalWritten = 0;
};

} // namespace VOFTP_EXPORT
