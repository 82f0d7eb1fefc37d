/*
 * Decodes DEFLATE data, bare or in a zlib wrapper, as a state machine that can stop at a shortage
 * of input or window space and resume from its members. Inflate alternates between copying
 * finished bytes out of the window and calling Step, which runs the current mode and moves to the
 * next. Compressed blocks go through DecodeCodes, which tries the unchecked-refill loop of
 * DecodeFast first and falls back to one careful symbol at a time near the end of the input or of
 * the window space. A dynamic block first has its trees built by TvoInflaterHeader. Both decoding
 * paths share the bit buffer, the window and FMode, so DecodeFast works on local copies and writes
 * them back before it leaves.
 */
#include "text/voInflate.h"

#include "text/voZLibBase.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace vo {

namespace {

// Indexed by symbol - 257; the value of the extra bits is added to the base. Symbol 266 has index
// 9, base 13 and 1 extra bit, so it stands for length 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol itself. Symbol 10 has base 33 and 4 extra bits, which covers
// distances 33 to 48.
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int32_t kEndOfBlock = 256;
// The last symbols with an entry in the base tables. A dynamic header can declare up to 288
// literal/length and 32 distance codes, so larger symbols can be decoded and must be rejected
// before they index a table.
constexpr int32_t kLastLengthSymbol = 285;
constexpr int32_t kLastDistanceSymbol = 29;
// The longest back-reference: the window space a literal/length step may need.
constexpr int32_t kMaxMatch = 258;

// Needs 8 readable bytes at AData, which may be unaligned. The first byte ends up in the lowest
// bits on either byte order, as DEFLATE consumes bits from the low end.
uint64_t LoadLittleEndian64(const uint8_t* AData) noexcept
{
  uint64_t value;
  std::memcpy(&value, AData, 8);
  if constexpr (std::endian::native == std::endian::big)
    value = __builtin_bswap64(value);
  return value;
}

// The Kind test matters: an invalid entry can hold Symbol 0 and would otherwise pass for the
// literal byte 0.
bool IsLiteral(const TvoHuffmanEntry& AEntry) noexcept
{
  return AEntry.Kind == TvoHuffmanEntry::kSymbol && AEntry.Symbol < 256;
}

// ACount must be below 64; 0 gives an empty mask and 3 gives 7.
constexpr uint64_t LowBits(unsigned ACount) noexcept
{
  return (uint64_t{1} << ACount) - 1;
}

} // namespace

// Each stage stores its results and FIndex in members, so a call that returns false can be
// repeated with more input and carries on at the same item. The stages follow one another by
// falling through the ifs.
bool TvoInflaterHeader::Read(TvoInflateBuffer& AInput)
{
  if (FStage == TStage::stCounts) {
    const int64_t counts = AInput.PeekBits(14);
    if (counts < 0)
      return false;
    AInput.DropBits(14);
    FLiteralCount = static_cast<unsigned>(counts & 31) + 257;
    FDistanceCount = static_cast<unsigned>((counts >> 5) & 31) + 1;
    FCodeLengthCount = static_cast<unsigned>((counts >> 10) & 15) + 4;
    FIndex = 0;
    FStage = TStage::stCodeLengthLengths;
  }
  if (FStage == TStage::stCodeLengthLengths) {
    while (FIndex < FCodeLengthCount) {
      const int64_t length = AInput.PeekBits(3);
      if (length < 0)
        return false;
      AInput.DropBits(3);
      // Positions not sent keep length 0 from the initializer, so those symbols count as unused
      // when the tree is built over all 19.
      FCodeLengthLengths[kCodeLengthOrder[FIndex++]] = static_cast<uint8_t>(length);
    }
    if (!FCodeLengthTree.Build(FCodeLengthLengths, 19))
      RaiseZLibError(zeUnknownError);
    // FIndex counted code-length codes so far; from here it counts entries of FLengths.
    FIndex = 0;
    FStage = TStage::stLengths;
  }
  if (FStage == TStage::stLengths) {
    if (!ReadLengths(AInput))
      return false;
    BuildTrees();
    FStage = TStage::stDone;
  }
  return true;
}

bool TvoInflaterHeader::ReadLengths(TvoInflateBuffer& AInput)
{
  // A code-length code has at most 7 bits and is followed by at most 7 extra bits; an
  // item is only taken once all of its bits are there.
  constexpr unsigned kLongestItem = 14;
  // Literal/length and distance lengths form one sequence, so a repeat may run from the first
  // group into the second. The total is at most 288 + 32, the size of FLengths.
  const unsigned total = FLiteralCount + FDistanceCount;
  while (FIndex < total) {
    const unsigned available = AInput.Available(kLongestItem);
    const uint64_t bits = AInput.Bits();
    const TvoHuffmanEntry& entry = FCodeLengthTree.Lookup(bits);
    if (entry.Kind != TvoHuffmanEntry::kSymbol) {
      // With 7 real bits no code-length code can be incomplete, so the entry is truly invalid.
      // With fewer, the missing bits may be the cause and the decision waits for more input.
      if (available >= 7)
        RaiseZLibError(zeUnknownError);
      return false;
    }
    if (entry.Length > available)
      return false;
    if (entry.Symbol < 16) {
      FLengths[FIndex++] = static_cast<uint8_t>(entry.Symbol);
      AInput.DropBits(entry.Length);
      continue;
    }
    const unsigned extra = entry.Symbol == 16 ? 2 : entry.Symbol == 17 ? 3 : 7;
    // Nothing has been dropped yet, so the next call decodes the same symbol again together with
    // its extra bits.
    if (entry.Length + extra > available)
      return false;
    // The extra bits lie just above the code. Symbol 18 with extra value 5 gives 11 + 5 = 16
    // zeros; symbol 16 with extra value 2 repeats the previous length 3 + 2 = 5 times.
    const unsigned repeat =
      (entry.Symbol == 18 ? 11 : 3) + static_cast<unsigned>((bits >> entry.Length) & LowBits(extra));
    uint8_t value = 0;
    if (entry.Symbol == 16) {
      if (FIndex == 0)
        RaiseZLibError(zeUnknownError);
      value = FLengths[FIndex - 1];
    }
    // Must come before the fill, which would otherwise write past the declared lengths.
    if (FIndex + repeat > total)
      RaiseZLibError(zeUnknownError);
    std::fill_n(FLengths + FIndex, repeat, value);
    FIndex += repeat;
    AInput.DropBits(entry.Length + extra);
  }
  return true;
}

void TvoInflaterHeader::BuildTrees()
{
  FLiteralTree = std::make_unique<TvoInflaterHuffmanTree>();
  FDistanceTree = std::make_unique<TvoInflaterHuffmanTree>();
  if (!FLiteralTree->Build(FLengths, FLiteralCount) || !FDistanceTree->Build(FLengths + FLiteralCount, FDistanceCount))
    RaiseZLibError(zeUnknownError);
}

TvoInflater::TvoInflater(bool ARaw)
  : FMode(ARaw ? mdBlockHeader : mdZLibHeader), FRaw(ARaw), FWindow(std::make_unique<TvoOutputWindow>())
{
}

TvoInflater::~TvoInflater() = default;

// FTotalIn counts bytes handed over, not bytes decoded, and is raised after the buffer has
// accepted the piece, so a rejected piece is not counted.
void TvoInflater::SetInput(const uint8_t* AArray, int64_t AOffset, int64_t ACount)
{
  FInput.SetInput(AArray, AOffset, ACount);
  FTotalIn += ACount;
}

int32_t TvoInflater::Inflate(uint8_t* ABuffer, int32_t AOffset, int32_t ACount)
{
  // ACount is tested first, so the subtraction cannot overflow; the last test keeps AOffset +
  // ACount within int32_t.
  if (ACount < 0 || AOffset < 0 || AOffset > std::numeric_limits<int32_t>::max() - ACount)
    RaiseZLibError(zeArgumentOutOfRange);
  if (ACount == 0) {
    if (!Finished())
      Step();
    return 0;
  }
  uint8_t* out = ABuffer + AOffset;
  int32_t produced = 0;
  for (;;) {
    const int32_t n = FWindow->CopyOutput(out + produced, ACount - produced);
    if (n > 0) {
      // The checksum is taken over bytes as they leave the window, which is why the trailer can be
      // compared only once the window is empty.
      if (!FRaw)
        FAdler.Update(out + produced, static_cast<size_t>(n));
      FTotalOut += n;
      produced += n;
    }
    // Leaves before another Step. A caller that asks for exactly the remaining bytes of zlib data
    // therefore gets them before the trailer is compared; a further call, even with ACount 0, does
    // that.
    if (produced == ACount)
      break;
    // A Step without progress may just mean a full window, so the loop ends only when there is
    // also nothing left to copy out.
    if (!Step() && FWindow->Available() == 0)
      break;
  }
  return produced;
}

// Reads a big-endian number byte by byte: 0x12 then 0x34 gives 0x1234. The caller sets FNeededBits
// and clears FReadValue beforehand; a partial value survives in them between calls.
bool TvoInflater::ReadMultiByteField()
{
  while (FNeededBits > 0) {
    const int64_t byte = FInput.PeekBits(8);
    if (byte < 0)
      return false;
    FInput.DropBits(8);
    FReadValue = (FReadValue << 8) | static_cast<uint32_t>(byte);
    FNeededBits -= 8;
  }
  return true;
}

// Leaving the switch by break means a mode was completed, which counts as progress; a shortage
// returns from inside the case with FMode unchanged, so the next call retries it.
bool TvoInflater::Step()
{
  bool progressed = false;
  for (;;) {
    switch (FMode) {
    case mdZLibHeader: {
      const int64_t bits = FInput.PeekBits(16);
      if (bits < 0)
        return progressed;
      FInput.DropBits(16);
      const auto cmf = static_cast<uint32_t>(bits & 0xFF);
      const auto flg = static_cast<uint32_t>(bits >> 8);
      // The two bytes, read with the first as the high one, must be a multiple of 31: 0x78 0x9C is
      // 30876 = 31 * 996.
      if ((cmf * 256 + flg) % 31 != 0)
        RaiseZLibError(zeHeaderChecksumIllegal);
      if ((cmf & 0x0F) != 8)
        RaiseZLibError(zeCompressionMethodUnknown);
      if ((flg & 0x20) != 0) {
        FMode = mdDictionaryId;
        FNeededBits = 32;
        FReadValue = 0;
      } else {
        FMode = mdBlockHeader;
      }
      break;
    }
    case mdDictionaryId:
      // The identifier is read, but no dictionary can be supplied: the caller stops here.
      if (FNeededBits == 0 || !ReadMultiByteField())
        return progressed;
      break;
    case mdBlockHeader: {
      // Reached again after the final block's data, since each block type returns to this mode
      // when it ends.
      if (FLastBlock) {
        if (FRaw) {
          FMode = mdFinished;
        } else {
          FInput.SkipToByteBoundary();
          FMode = mdAdlerTrailer;
          FNeededBits = 32;
          FReadValue = 0;
        }
        break;
      }
      const int64_t header = FInput.PeekBits(3);
      if (header < 0)
        return progressed;
      FInput.DropBits(3);
      // Bit 0 marks the last block and the two bits above it give the type: header 5 is a last
      // block of type 2.
      FLastBlock = (header & 1) != 0;
      switch (header >> 1) {
      case 0:
        FInput.SkipToByteBoundary();
        FMode = mdStoredLength;
        break;
      case 1:
        FLiteralTree = &TvoInflaterHuffmanTree::FixedLiteralTree();
        FDistanceTree = &TvoInflaterHuffmanTree::FixedDistanceTree();
        FMode = mdLiteralLength;
        break;
      case 2:
        FHeader = std::make_unique<TvoInflaterHeader>();
        FMode = mdDynamicHeader;
        break;
      default:
        RaiseZLibError(zeUnknownBlockType);
      }
      break;
    }
    case mdStoredLength: {
      const int64_t length = FInput.PeekBits(16);
      if (length < 0)
        return progressed;
      FInput.DropBits(16);
      FStoredRemaining = static_cast<int32_t>(length);
      FMode = mdStoredComplement;
      break;
    }
    case mdStoredComplement: {
      const int64_t complement = FInput.PeekBits(16);
      if (complement < 0)
        return progressed;
      FInput.DropBits(16);
      // The second field is the one's complement of the first: length 5 must be followed by
      // 0xFFFA.
      if (complement != (FStoredRemaining ^ 0xFFFF))
        RaiseZLibError(zeBrokenStoredBlock);
      FMode = mdStoredCopy;
      break;
    }
    case mdStoredCopy:
      while (FStoredRemaining > 0) {
        const int32_t copied = FWindow->CopyStored(FInput, FStoredRemaining);
        if (copied == 0)
          return progressed;
        FStoredRemaining -= copied;
        progressed = true;
      }
      FMode = mdBlockHeader;
      break;
    case mdDynamicHeader:
      if (!FHeader->Read(FInput))
        return progressed;
      // The trees move into the decoder before the header that owns them is released; the plain
      // pointers let fixed and dynamic blocks share the decoding code.
      FOwnedLiteralTree = FHeader->TakeLiteralTree();
      FOwnedDistanceTree = FHeader->TakeDistanceTree();
      FLiteralTree = FOwnedLiteralTree.get();
      FDistanceTree = FOwnedDistanceTree.get();
      FHeader.reset();
      FMode = mdLiteralLength;
      break;
    case mdLiteralLength:
    case mdLengthExtra:
    case mdDistanceCode:
    case mdDistanceExtra:
      // The call stands on the left so that earlier progress cannot short-circuit it away.
      progressed = DecodeCodes() || progressed;
      if (FMode != mdBlockHeader)
        return progressed;
      break;
    case mdAdlerTrailer:
      // The checksum covers every byte, so the output must all have been taken first.
      if (FWindow->Available() > 0 || !ReadMultiByteField())
        return progressed;
      if (FReadValue != FAdler.Value())
        RaiseZLibError(zeAdlerMismatch);
      FMode = mdFinished;
      break;
    case mdFinished:
      return progressed;
    default:
      RaiseZLibError(zeUnknownMode);
    }
    progressed = true;
  }
}

// Peeks without consuming: the caller drops entry->Length bits. An entry that is no symbol is an
// error only when 15 real bits were there; otherwise absent bits may have caused it and nullptr
// asks for more input.
const TvoHuffmanEntry* TvoInflater::NextSymbol(const TvoInflaterHuffmanTree& ATree, int32_t AInvalidCode)
{
  const unsigned available = FInput.Available(TvoInflaterHuffmanTree::kMaxCodeLength);
  const TvoHuffmanEntry& entry = ATree.Lookup(FInput.Bits());
  if (entry.Kind != TvoHuffmanEntry::kSymbol) {
    if (available >= TvoInflaterHuffmanTree::kMaxCodeLength)
      RaiseZLibError(AInvalidCode);
    return nullptr;
  }
  return entry.Length <= available ? &entry : nullptr;
}

// Handles one symbol per round and records the mode after each part, so a length/distance pair can
// be interrupted between any two parts. DecodeFast is tried again whenever a new symbol is due.
bool TvoInflater::DecodeCodes()
{
  bool progressed = false;
  for (;;) {
    if (FMode == mdLiteralLength) {
      progressed = DecodeFast() || progressed;
      if (FMode != mdLiteralLength)
        return true;
    }
    switch (FMode) {
    case mdLiteralLength: {
      // Space for the longest match is secured before the symbol is taken, so the later Repeat
      // needs no check of its own, even when the pair is finished in another call.
      if (FWindow->FreeSpace() < kMaxMatch)
        return progressed;
      const TvoHuffmanEntry* entry = NextSymbol(*FLiteralTree, zeIllegalRepLengthCode);
      if (entry == nullptr)
        return progressed;
      FInput.DropBits(entry->Length);
      progressed = true;
      const int32_t symbol = entry->Symbol;
      if (symbol < kEndOfBlock) {
        FWindow->WriteByte(static_cast<uint8_t>(symbol));
        continue;
      }
      if (symbol == kEndOfBlock) {
        FMode = mdBlockHeader;
        return true;
      }
      if (symbol > kLastLengthSymbol)
        RaiseZLibError(zeIllegalRepLengthCode);
      FRepeatLength = kLengthBase[symbol - 257];
      FExtraBits = kLengthExtra[symbol - 257];
      FMode = mdLengthExtra;
      [[fallthrough]];
    }
    case mdLengthExtra: {
      const int64_t extra = FInput.PeekBits(FExtraBits);
      if (extra < 0)
        return progressed;
      FInput.DropBits(FExtraBits);
      FRepeatLength += static_cast<int32_t>(extra);
      FMode = mdDistanceCode;
      progressed = true;
      [[fallthrough]];
    }
    case mdDistanceCode: {
      const TvoHuffmanEntry* entry = NextSymbol(*FDistanceTree, zeIllegalRepDistCode);
      if (entry == nullptr)
        return progressed;
      FInput.DropBits(entry->Length);
      if (entry->Symbol > kLastDistanceSymbol)
        RaiseZLibError(zeIllegalRepDistCode);
      FRepeatDistance = kDistanceBase[entry->Symbol];
      FExtraBits = kDistanceExtra[entry->Symbol];
      FMode = mdDistanceExtra;
      progressed = true;
      [[fallthrough]];
    }
    case mdDistanceExtra: {
      const int64_t extra = FInput.PeekBits(FExtraBits);
      if (extra < 0)
        return progressed;
      FInput.DropBits(FExtraBits);
      FRepeatDistance += static_cast<int32_t>(extra);
      FWindow->Repeat(FRepeatLength, FRepeatDistance);
      FMode = mdLiteralLength;
      progressed = true;
      break;
    }
    default:
      return progressed;
    }
  }
}

bool TvoInflater::DecodeFast()
{
  // Runs while every step is sure to find its bits and its window space: at least 8 input
  // bytes left (one refill gives 56 bits, more than the 48 a length/distance pair needs) and
  // room for the longest match.
  TvoInflateBuffer& input = FInput;
  TvoOutputWindow& window = *FWindow;
  const uint8_t* in = input.FPos;
  const uint8_t* const inEnd = input.FEnd;
  uint64_t bits = input.FBits;
  unsigned count = input.FBitCount;
  uint8_t* const ring = window.FRing;
  uint32_t pos = window.FWritePos;
  int32_t filled = window.FFilled;
  int32_t history = window.FHistory;
  constexpr uint32_t mask = TvoOutputWindow::kRingMask;
  constexpr int32_t fullAt = TvoOutputWindow::kWindowSize - kMaxMatch;
  const TvoInflaterHuffmanTree& literals = *FLiteralTree;
  const TvoInflaterHuffmanTree& distances = *FDistanceTree;
  bool progressed = false;

  // Refilling can leave input bits above count that have not been counted as taken; they are
  // masked off because their bytes will be read again from FPos.
  auto save = [&] {
    input.FPos = in;
    input.FBits = bits & TvoInflateBuffer::Mask(count);
    input.FBitCount = count;
    window.FWritePos = pos;
    window.FFilled = filled;
    window.FHistory = history;
  };
  auto fail = [&](int32_t ACode) {
    save();
    RaiseZLibError(ACode);
  };

  while (inEnd - in >= 8 && filled <= fullAt) {
    // Adds as many whole bytes as fit: with count 13, in moves by 6 bytes and count becomes 13 |
    // 56 = 61. Bits of the next byte that also got in are harmless here, as the next refill ORs
    // the same values onto them.
    bits |= LoadLittleEndian64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
    progressed = true;

    const TvoHuffmanEntry* literal = &literals.Lookup(bits);
    if (IsLiteral(*literal)) {
      // One refill is enough for three literals (3 x 15 bits); anything else starts over
      // with a fresh refill, as a length/distance pair needs up to 48 bits.
      int literalCount = 0;
      do {
        bits >>= literal->Length;
        count -= literal->Length;
        ring[pos] = static_cast<uint8_t>(literal->Symbol);
        pos = (pos + 1) & mask;
        literal = &literals.Lookup(bits);
      } while (++literalCount < 3 && IsLiteral(*literal));
      filled += literalCount;
      history = std::min(history + literalCount, TvoOutputWindow::kWindowSize);
      // The entry looked up last is discarded and looked up again after the refill; following a
      // third literal it may rest on too few real bits.
      continue;
    }
    if (literal->Kind != TvoHuffmanEntry::kSymbol)
      fail(zeIllegalRepLengthCode);
    bits >>= literal->Length;
    count -= literal->Length;
    const uint32_t symbol = literal->Symbol;
    if (symbol == kEndOfBlock) {
      FMode = mdBlockHeader;
      break;
    }
    if (symbol > kLastLengthSymbol)
      fail(zeIllegalRepLengthCode);
    const unsigned lengthExtra = kLengthExtra[symbol - 257];
    const uint32_t length = kLengthBase[symbol - 257] + static_cast<uint32_t>(bits & LowBits(lengthExtra));
    bits >>= lengthExtra;
    count -= lengthExtra;

    const TvoHuffmanEntry& distanceCode = distances.Lookup(bits);
    if (distanceCode.Kind != TvoHuffmanEntry::kSymbol || distanceCode.Symbol > kLastDistanceSymbol)
      fail(zeIllegalRepDistCode);
    bits >>= distanceCode.Length;
    count -= distanceCode.Length;
    const unsigned distanceExtra = kDistanceExtra[distanceCode.Symbol];
    const uint32_t distance = kDistanceBase[distanceCode.Symbol] + static_cast<uint32_t>(bits & LowBits(distanceExtra));
    bits >>= distanceExtra;
    count -= distanceExtra;
    // history is the number of bytes written so far, capped at the window size. After 10 bytes of
    // output a distance of 11 fails instead of copying stale ring contents.
    if (distance > static_cast<uint32_t>(history))
      fail(zeIllegalRepDistCode);

    const uint32_t from = (pos - distance) & mask;
    // Without wrap-around for source and target, plain pointers will do; the 8 spare bytes leave
    // room for the overshoot of the word copy.
    if (pos + length + 8 <= TvoOutputWindow::kRingSize && from + length + 8 <= TvoOutputWindow::kRingSize) {
      uint8_t* target = ring + pos;
      const uint8_t* source = ring + from;
      // From distance 8 on, each word read was completely written before. A shorter distance must
      // go byte by byte, since the copy feeds on its own output: distance 3 after "abc" with
      // length 7 gives "abcabca".
      if (distance >= 8) {
        // Whole words; up to 7 bytes beyond the match land in the free part of the ring.
        uint8_t* const stop = target + length;
        do {
          std::memcpy(target, source, 8);
          target += 8;
          source += 8;
        } while (target < stop);
      } else if (distance == 1) {
        std::memset(target, *source, length);
      } else {
        for (uint32_t i = 0; i < length; ++i)
          target[i] = source[i];
      }
    } else {
      for (uint32_t i = 0; i < length; ++i)
        ring[(pos + i) & mask] = ring[(from + i) & mask];
    }
    pos = (pos + length) & mask;
    filled += static_cast<int32_t>(length);
    history = std::min<int32_t>(history + static_cast<int32_t>(length), TvoOutputWindow::kWindowSize);
  }
  save();
  return progressed;
}

} // namespace vo
