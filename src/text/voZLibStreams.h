#pragma once

#include "platform/voExport.h"
#include "platform/voStream.h"
#include "text/voChecksum.h"

#include <cstdint>
#include <memory>

namespace vo VOFTP_EXPORT {

class TvoInflater;

/// Removes the gzip format from a body written into it in pieces of any size and writes
/// the decompressed bytes to a destination stream it does not own. Write-only: reading
/// gives nothing and seeking only reports the position. Every member of a multi-member
/// body is decoded (as gunzip does); bytes after a member that do not start another one
/// are dropped. Every failure throws EvoZLibError; the body must then be abandoned.
/// Not thread-safe.
///
/// Member: ID1 ID2 CM FLG MTIME(4) XFL OS [XLEN(2) extra] [name NUL] [comment NUL]
/// [CRC16(2)] deflate-data CRC32(4) ISIZE(4), multi-byte fields little-endian.
class TvoGZipInflateStream : public TStream {
public:
  explicit TvoGZipInflateStream(TStream& ADestination);
  ~TvoGZipInflateStream() override;
  TvoGZipInflateStream(const TvoGZipInflateStream&) = delete;
  TvoGZipInflateStream& operator=(const TvoGZipInflateStream&) = delete;

  /// Decodes ACount bytes and returns ACount. Throws EvoZLibError -103 (CRC32 mismatch),
  /// -104 (ISIZE mismatch) or a decoder error; once one was thrown, every later write
  /// throws it again.
  int64_t Write(const void* ABuffer, int64_t ACount) override;
  /// Always 0.
  int64_t Read(void* ABuffer, int64_t ACount) override;
  /// Returns the number of bytes written so far when the target is exactly that; any
  /// other target throws EvoZLibError -102 "Invalid Stream operation".
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  /// Does nothing.
  void SetSize(int64_t ANewSize) override;

  /// True between members: every member so far was complete and correct.
  bool MemberComplete() const noexcept { return FStage == TStage::stNextMember || FStage == TStage::stDropping; }
  uint64_t TotalWritten() const noexcept { return FTotalWritten; }

private:
  enum class TStage {
    stFixedHeader,
    stExtraLength,
    stExtra,
    stName,
    stComment,
    stHeaderCrc,
    stData,
    stTrailer,
    stNextMember,
    stDropping
  };

  void Process(const uint8_t* AData, size_t ACount);
  size_t ReadHeader(const uint8_t* AData, size_t ACount);
  size_t Inflate(const uint8_t* AData, size_t ACount);
  size_t ReadTrailer(const uint8_t* AData, size_t ACount);
  size_t StartNextMember(const uint8_t* AData, size_t ACount);
  void NextHeaderField();
  void ResetMember();

  TStream* FDestination;
  std::unique_ptr<TvoInflater> FInflater;
  std::unique_ptr<uint8_t[]> FScratch;
  TvoCrc32 FCrc;
  uint32_t FProducedSize = 0;
  TStage FStage = TStage::stFixedHeader;
  uint8_t FField[10] = {}; // the header or trailer field being collected
  size_t FFieldFill = 0;
  uint8_t FFlags = 0;
  uint32_t FSkip = 0; // bytes of the extra field still to skip
  uint64_t FTotalWritten = 0;
  int32_t FFailure = 0;
};

} // namespace VOFTP_EXPORT
