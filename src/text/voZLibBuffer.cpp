/*
 * Implements both ends of decompression: a bit reader over the current input piece and a ring that
 * holds decoded output and the history for back-references. CopyStored joins them by moving whole
 * bytes from the reader straight into the ring. Output must be taken with CopyOutput to make room,
 * since writes throw once 32768 bytes are waiting.
 */
#include "text/voZLibBuffer.h"

#include "text/voZLibBase.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vo {

// Bits still buffered from the previous piece are kept, so a value may straddle two pieces.
void TvoInflateBuffer::SetInput(const uint8_t* AArray, int64_t AOffset, int64_t ACount)
{
  if (FPos != FEnd)
    RaiseZLibError(zeOldInputNotProcessed);
  // Comparing with max - ACount tests the sum without overflowing it.
  if (AOffset < 0 || ACount < 0 || AOffset > std::numeric_limits<int64_t>::max() - ACount)
    RaiseZLibError(zeArgumentOutOfRange);
  // Returning here avoids pointer arithmetic on an AArray that may be null.
  if (ACount == 0) {
    FPos = FEnd = nullptr;
    return;
  }
  FPos = AArray + AOffset;
  FEnd = FPos + ACount;
}

int64_t TvoInflateBuffer::CopyBytes(uint8_t* ADestination, int64_t ACount)
{
  if (ACount < 0)
    RaiseZLibError(zeArgumentOutOfRange);
  if (FBitCount % 8 != 0)
    RaiseZLibError(zeNotByteAligned);
  int64_t copied = 0;
  // Buffered bytes come before FPos in the stream, so they go first: with 16 bits buffered and
  // ACount 5, two bytes come from here and three from the piece.
  while (copied < ACount && FBitCount > 0) {
    ADestination[copied++] = static_cast<uint8_t>(FBits);
    DropBits(8);
  }
  const int64_t fromInput = std::min<int64_t>(ACount - copied, FEnd - FPos);
  if (fromInput > 0) {
    std::memcpy(ADestination + copied, FPos, static_cast<size_t>(fromInput));
    FPos += fromInput;
    copied += fromInput;
  }
  return copied;
}

int64_t TvoInflateBuffer::DetachRemaining(TBytes& ADestination)
{
  // With 19 bits buffered, 3 are dropped and two whole bytes are handed back.
  SkipToByteBoundary();
  while (FBitCount > 0) {
    ADestination.push_back(static_cast<uint8_t>(FBits));
    DropBits(8);
  }
  const int64_t untouched = FEnd - FPos;
  FPos = FEnd;
  return untouched;
}

// Does not check for room, so callers must do so first.
void TvoOutputWindow::Advance(uint32_t ACount) noexcept
{
  FWritePos = (FWritePos + ACount) & kRingMask;
  FFilled += static_cast<int32_t>(ACount);
  FHistory = std::min(FHistory + static_cast<int32_t>(ACount), kWindowSize);
}

void TvoOutputWindow::WriteByte(uint8_t AByte)
{
  if (FFilled >= kWindowSize)
    RaiseZLibError(zeWindowFull);
  FRing[FWritePos] = AByte;
  Advance(1);
}

void TvoOutputWindow::Repeat(int32_t ALength, int32_t ADistance)
{
  if (ALength < 0 || FFilled + ALength > kWindowSize)
    RaiseZLibError(zeWindowFull);
  if (ADistance <= 0 || ADistance > FHistory)
    RaiseZLibError(zeIllegalRepDistCode);
  // Unsigned wrap plus the mask handles a start before index 0: write position 10 and distance 20
  // give 65526.
  uint32_t from = (FWritePos - static_cast<uint32_t>(ADistance)) & kRingMask;
  uint32_t to = FWritePos;
  const auto length = static_cast<uint32_t>(ALength);
  // A block copy is right only if source and target neither overlap nor cross the ring's end.
  // Otherwise bytes go singly, so distance 1 with length 4 repeats the last byte four times.
  if (static_cast<uint32_t>(ADistance) >= length && from + length <= kRingSize && to + length <= kRingSize) {
    std::memcpy(FRing + to, FRing + from, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) {
      FRing[to] = FRing[from];
      to = (to + 1) & kRingMask;
      from = (from + 1) & kRingMask;
    }
  }
  Advance(length);
}

int32_t TvoOutputWindow::CopyStored(TvoInflateBuffer& AInput, int32_t ALength)
{
  int64_t wanted = std::min<int64_t>({ALength, FreeSpace(), AInput.AvailableBytes()});
  int32_t copied = 0;
  while (wanted > 0) {
    // A run stops at the ring's end; the next one continues at index 0.
    const int64_t run = std::min<int64_t>(wanted, kRingSize - FWritePos);
    const auto n = static_cast<int32_t>(AInput.CopyBytes(FRing + FWritePos, run));
    Advance(static_cast<uint32_t>(n));
    copied += n;
    wanted -= n;
    if (n < run)
      break;
  }
  return copied;
}

int32_t TvoOutputWindow::CopyOutput(uint8_t* ADestination, int32_t ALength) noexcept
{
  const int32_t count = std::clamp(ALength, 0, FFilled);
  uint32_t from = (FWritePos - static_cast<uint32_t>(FFilled)) & kRingMask;
  int32_t copied = 0;
  while (copied < count) {
    const int32_t run = std::min<int32_t>(count - copied, static_cast<int32_t>(kRingSize - from));
    std::memcpy(ADestination + copied, FRing + from, static_cast<size_t>(run));
    copied += run;
    from = (from + static_cast<uint32_t>(run)) & kRingMask;
  }
  // Only the waiting count shrinks. FHistory stays, so Repeat can still reach bytes already taken.
  FFilled -= count;
  return count;
}

} // namespace vo
