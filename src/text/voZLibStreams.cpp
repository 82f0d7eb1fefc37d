/*
 * Decompresses gzip data as it is written and passes the plain bytes to a destination stream.
 * Write hands each piece to Process, which gives it to the handler of the current stage: header,
 * compressed data, trailer, then a possible next member. Each handler returns how many bytes it
 * used and may change the stage, so a piece can end anywhere, even inside a field. FField and
 * FFieldFill carry such partial fields from one write to the next.
 */
#include "text/voZLibStreams.h"

#include "text/voInflate.h"
#include "text/voZLibBase.h"

#include <algorithm>
#include <cstring>

namespace vo {

namespace {

constexpr int32_t kScratchSize = 16384;
constexpr size_t kFixedHeaderSize = 10;
constexpr size_t kTrailerSize = 8;
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kId1 = 0x1F;
constexpr uint8_t kId2 = 0x8B;

// Bytes 78 56 34 12 give 0x12345678. Widening each byte to uint32_t first keeps the shift by 24
// out of the sign bit of int.
uint32_t LittleEndian32(const uint8_t* AData) noexcept
{
  return uint32_t{AData[0]} | uint32_t{AData[1]} << 8 | uint32_t{AData[2]} << 16 | uint32_t{AData[3]} << 24;
}

} // namespace

// The destination is only referenced, so it must outlive this stream.
TvoGZipInflateStream::TvoGZipInflateStream(TStream& ADestination)
  : FDestination(&ADestination), FInflater(std::make_unique<TvoInflater>(true)),
    FScratch(std::make_unique<uint8_t[]>(kScratchSize))
{
}

TvoGZipInflateStream::~TvoGZipInflateStream() = default;

int64_t TvoGZipInflateStream::Write(const void* ABuffer, int64_t ACount)
{
  // Tested before the count, so even an empty write throws after a failure.
  if (FFailure != 0)
    RaiseZLibError(FFailure);
  if (ACount <= 0)
    return 0;
  // Counted before decoding, so the position that Seek reports includes a piece that fails.
  FTotalWritten += static_cast<uint64_t>(ACount);
  try {
    Process(static_cast<const uint8_t*>(ABuffer), static_cast<size_t>(ACount));
  } catch (const EvoZLibError& e) {
    // Half-decoded state cannot be trusted; later writes fail the same way.
    FFailure = e.ErrorCode();
    throw;
  }
  return ACount;
}

void TvoGZipInflateStream::Process(const uint8_t* AData, size_t ACount)
{
  size_t at = 0;
  while (at < ACount) {
    switch (FStage) {
    case TStage::stData:
      at += Inflate(AData + at, ACount - at);
      break;
    case TStage::stTrailer:
      at += ReadTrailer(AData + at, ACount - at);
      break;
    case TStage::stNextMember:
      at += StartNextMember(AData + at, ACount - at);
      break;
    // Nothing leaves this stage: the rest of this piece and all later writes are accepted but
    // ignored.
    case TStage::stDropping:
      at = ACount;
      break;
    default:
      at += ReadHeader(AData + at, ACount - at);
      break;
    }
  }
}

size_t TvoGZipInflateStream::ReadHeader(const uint8_t* AData, size_t ACount)
{
  size_t at = 0;
  while (at < ACount && FStage != TStage::stData) {
    switch (FStage) {
    case TStage::stFixedHeader:
    case TStage::stExtraLength:
    case TStage::stHeaderCrc: {
      const size_t size = FStage == TStage::stFixedHeader ? kFixedHeaderSize : 2;
      // Takes only what the field still lacks. If 4 of the 10 header bytes came earlier, at most 6
      // are copied here and the rest is left for the next stage.
      const size_t n = std::min(size - FFieldFill, ACount - at);
      std::memcpy(FField + FFieldFill, AData + at, n);
      FFieldFill += n;
      at += n;
      if (FFieldFill == size)
        NextHeaderField();
      break;
    }
    case TStage::stExtra: {
      const size_t n = std::min<size_t>(FSkip, ACount - at);
      FSkip -= static_cast<uint32_t>(n);
      at += n;
      if (FSkip == 0)
        NextHeaderField();
      break;
    }
    case TStage::stName:
    case TStage::stComment: {
      const auto* zero = static_cast<const uint8_t*>(std::memchr(AData + at, 0, ACount - at));
      // Moves just past the terminating zero. Without one the whole piece belongs to the text, and
      // the stage stays for the next write.
      at = zero != nullptr ? static_cast<size_t>(zero - AData) + 1 : ACount;
      if (zero != nullptr)
        NextHeaderField();
      break;
    }
    default:
      return at;
    }
  }
  return at;
}

// Called once the current field is complete; it selects the stage that receives the next byte.
void TvoGZipInflateStream::NextHeaderField()
{
  // The fields follow in a fixed order; each present one is read in turn.
  switch (FStage) {
  case TStage::stFixedHeader:
    FFlags = FField[3];
    FStage = TStage::stExtraLength;
    if ((FFlags & kFlagExtra) != 0) {
      // The two length bytes are collected from the start of FField, over the fixed header, whose
      // flags are already saved in FFlags.
      FFieldFill = 0;
      return;
    }
    break;
  case TStage::stExtraLength:
    // The length is stored low byte first: 05 01 means 261 bytes to skip.
    FSkip = uint32_t{FField[0]} | uint32_t{FField[1]} << 8;
    FStage = TStage::stExtra;
    if (FSkip > 0)
      return;
    break;
  default:
    break;
  }
  if (FStage == TStage::stExtra) {
    FStage = TStage::stName;
    if ((FFlags & kFlagName) != 0)
      return;
  }
  if (FStage == TStage::stName) {
    FStage = TStage::stComment;
    if ((FFlags & kFlagComment) != 0)
      return;
  }
  if (FStage == TStage::stComment) {
    FStage = TStage::stHeaderCrc;
    FFieldFill = 0;
    if ((FFlags & kFlagHeaderCrc) != 0)
      return;
  }
  FStage = TStage::stData;
  FFieldFill = 0;
}

// Decodes one piece through the scratch buffer until the compressed data ends or the piece is used
// up. The checksum and size cover the decompressed bytes, as the trailer does.
size_t TvoGZipInflateStream::Inflate(const uint8_t* AData, size_t ACount)
{
  FInflater->SetInput(AData, 0, static_cast<int64_t>(ACount));
  for (;;) {
    const int32_t produced = FInflater->Inflate(FScratch.get(), 0, kScratchSize);
    if (produced > 0) {
      FDestination->WriteBuffer(FScratch.get(), produced);
      FCrc.Update(FScratch.get(), static_cast<size_t>(produced));
      FProducedSize += static_cast<uint32_t>(produced);
    }
    // Must come before the short-output test, because the final block usually leaves the scratch
    // buffer partly filled as well.
    if (FInflater->Finished())
      break;
    if (produced < kScratchSize)
      return ACount; // all input taken; more is needed
  }
  // What follows the compressed data: bytes still in the decoder's bit buffer, then the
  // untouched rest of this piece.
  TBytes buffered;
  // The decoder reads ahead, so it may already hold trailer bytes, some perhaps from an earlier
  // write.
  const int64_t untouched = FInflater->DetachRemainingInput(buffered);
  FStage = TStage::stTrailer;
  FFieldFill = 0;
  // The stage is already stTrailer, so these bytes go to ReadTrailer ahead of the untouched ones.
  // With 3 buffered and 20 of 100 untouched, the trailer gets 3 here, 80 is returned, and the
  // caller supplies the missing 5 from the last 20.
  Process(buffered.data(), buffered.size());
  return ACount - static_cast<size_t>(untouched);
}

// Gathers the 8 trailer bytes, possibly over several writes, then compares the checksum (first
// four) and the size (last four). By then the member's output has already reached the destination.
size_t TvoGZipInflateStream::ReadTrailer(const uint8_t* AData, size_t ACount)
{
  const size_t n = std::min(kTrailerSize - FFieldFill, ACount);
  std::memcpy(FField + FFieldFill, AData, n);
  FFieldFill += n;
  if (FFieldFill < kTrailerSize)
    return n;
  if (LittleEndian32(FField) != FCrc.Value())
    RaiseZLibError(zeInvalidCrc);
  if (LittleEndian32(FField + 4) != FProducedSize)
    RaiseZLibError(zeInvalidDataSize);
  // Clears FFieldFill, which StartNextMember uses to tell which identification byte it expects.
  ResetMember();
  FStage = TStage::stNextMember;
  return n;
}

size_t TvoGZipInflateStream::StartNextMember(const uint8_t* AData, size_t ACount)
{
  // Another member must start with the gzip identification; anything else (padding,
  // garbage) after a complete member is dropped.
  const uint8_t expected = FFieldFill == 0 ? kId1 : kId2;
  if (AData[0] != expected) {
    FStage = TStage::stDropping;
    return ACount;
  }
  FField[FFieldFill++] = AData[0];
  // FFieldFill stays at 2, so ReadHeader continues with the third header byte, and the flags still
  // land in FField[3].
  if (FFieldFill == 2)
    FStage = TStage::stFixedHeader;
  return 1;
}

// A new member needs a fresh decoder, checksum and size. FTotalWritten is kept, since the position
// runs across members.
void TvoGZipInflateStream::ResetMember()
{
  FInflater = std::make_unique<TvoInflater>(true);
  FCrc.Reset();
  FProducedSize = 0;
  FFieldFill = 0;
  FFlags = 0;
  FSkip = 0;
}

int64_t TvoGZipInflateStream::Read(void*, int64_t)
{
  return 0;
}

// A seek that resolves to the current position succeeds, which lets callers ask for the position.
int64_t TvoGZipInflateStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  // Write-only: the position is what was written, and only a seek to it is allowed.
  const auto total = static_cast<int64_t>(FTotalWritten);
  if (SeekTarget(AOffset, AOrigin, total, total) != total)
    RaiseZLibError(zeInvalidStreamOperation);
  return total;
}

// Does nothing, so a size request leaves both this stream and the destination unchanged.
void TvoGZipInflateStream::SetSize(int64_t) {}

} // namespace vo
