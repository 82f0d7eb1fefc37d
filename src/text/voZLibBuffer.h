#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstddef>
#include <cstdint>

namespace vo VOFTP_EXPORT {

class TvoInflater;

/// The bit reader over the current input piece. The piece is referenced, not copied, and
/// must stay valid until it has been consumed. Bits are taken from the least significant
/// end of a 64-bit buffer that is filled a byte at a time, or eight at a time by the
/// decoder's fast loop.
class TvoInflateBuffer {
public:
  /// Takes AArray[AOffset .. AOffset + ACount) as the next input. Throws EvoZLibError -101
  /// while the previous piece is not consumed, -106 for a negative offset or count.
  void SetInput(const uint8_t* AArray, int64_t AOffset, int64_t ACount);

  /// The next ACount (<= 32) bits, or -1 when the input runs out first.
  int64_t PeekBits(unsigned ACount) noexcept { return Fill(ACount) ? int64_t(FBits & Mask(ACount)) : -1; }
  void DropBits(unsigned ACount) noexcept
  {
    FBits >>= ACount;
    FBitCount -= ACount;
  }
  /// Drops the bits up to the next byte boundary.
  void SkipToByteBoundary() noexcept { DropBits(FBitCount % 8); }
  /// Buffered bits, after filling up to ACount of them from the input if it can.
  unsigned Available(unsigned ACount) noexcept
  {
    Fill(ACount);
    return FBitCount;
  }
  uint64_t Bits() const noexcept { return FBits; }

  /// Whole bytes not yet consumed: the rest of the piece and those in the bit buffer.
  int64_t AvailableBytes() const noexcept { return (FEnd - FPos) + FBitCount / 8; }
  /// True when the whole piece has been taken (bits may still be buffered).
  bool NeedsInput() const noexcept { return FPos == FEnd; }

  /// Copies up to ACount whole bytes (buffered ones first) to ADestination; returns how
  /// many. Throws -106 for a negative count, -105 when not on a byte boundary.
  int64_t CopyBytes(uint8_t* ADestination, int64_t ACount);
  /// Hands back what follows the compressed data: appends the whole bytes still in the bit
  /// buffer (after the current byte boundary) to ADestination, and returns the number of
  /// bytes at the end of the current piece that were never taken. The reader is empty
  /// afterwards.
  int64_t DetachRemaining(TBytes& ADestination);

private:
  friend class TvoInflater;

  static uint64_t Mask(unsigned ACount) noexcept { return ACount >= 64 ? ~uint64_t{0} : (uint64_t{1} << ACount) - 1; }
  bool Fill(unsigned ACount) noexcept
  {
    while (FBitCount < ACount) {
      if (FPos == FEnd)
        return false;
      FBits |= uint64_t{*FPos++} << FBitCount;
      FBitCount += 8;
    }
    return true;
  }

  const uint8_t* FPos = nullptr;
  const uint8_t* FEnd = nullptr;
  uint64_t FBits = 0; // bits above FBitCount are always zero outside the fast loop
  unsigned FBitCount = 0;
};

/// The 32 KiB history of the decoder, which also holds the output not yet taken
/// (at most 32768 bytes). The ring itself is twice that size, so that the history a
/// back-reference may reach is never overwritten by output still waiting to be taken.
class TvoOutputWindow {
public:
  static constexpr int32_t kWindowSize = 32768;

  /// Throws EvoZLibError -112 when 32768 bytes are already waiting.
  void WriteByte(uint8_t AByte);
  /// Appends ALength bytes copied from ADistance back (overlap allowed). Throws -112 when
  /// they do not fit, -117 when ADistance reaches before the start of the data.
  void Repeat(int32_t ALength, int32_t ADistance);
  /// Moves up to ALength bytes from AInput; returns how many (limited by the free space and
  /// the input).
  int32_t CopyStored(TvoInflateBuffer& AInput, int32_t ALength);
  /// Moves up to ALength waiting bytes, oldest first, to ADestination; returns how many.
  int32_t CopyOutput(uint8_t* ADestination, int32_t ALength) noexcept;

  int32_t FreeSpace() const noexcept { return kWindowSize - FFilled; }
  int32_t Available() const noexcept { return FFilled; }

private:
  friend class TvoInflater;

  static constexpr uint32_t kRingSize = 2 * kWindowSize;
  static constexpr uint32_t kRingMask = kRingSize - 1;
  // Room for the whole-word copies of the decoder's fast loop, which may write a few bytes
  // past the end of a match.
  static constexpr uint32_t kSlack = 16;

  void Advance(uint32_t ACount) noexcept;

  uint8_t FRing[kRingSize + kSlack] = {};
  uint32_t FWritePos = 0; // 0 .. kRingSize - 1
  int32_t FFilled = 0;    // waiting bytes, 0 .. kWindowSize
  int32_t FHistory = 0;   // bytes a back-reference may reach, 0 .. kWindowSize
};

} // namespace VOFTP_EXPORT
