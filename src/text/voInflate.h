#pragma once

#include "platform/voExport.h"
#include "text/voChecksum.h"
#include "text/voHuffman.h"
#include "text/voZLibBuffer.h"

#include <cstdint>
#include <memory>

namespace vo VOFTP_EXPORT {

/// Reads the code-length header of a dynamic block, resuming wherever the input runs out:
/// HLIT (5 bits) + 257, HDIST (5) + 1, HCLEN (4) + 4, HCLEN code-length code lengths of 3
/// bits in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15, then the literal/length
/// and distance code lengths coded with them (0-15 a length; 16 the previous length 3-6
/// times, 2 extra bits; 17 zero 3-10 times, 3 bits; 18 zero 11-138 times, 7 bits).
class TvoInflaterHeader {
public:
  /// Advances as far as the input allows; returns true when the header is complete.
  /// Throws EvoZLibError -110 for a broken header (bad repeat, unusable code lengths).
  bool Read(TvoInflateBuffer& AInput);

  /// The trees of the block; valid once Read returned true.
  std::unique_ptr<TvoInflaterHuffmanTree> TakeLiteralTree() { return std::move(FLiteralTree); }
  std::unique_ptr<TvoInflaterHuffmanTree> TakeDistanceTree() { return std::move(FDistanceTree); }

private:
  enum class TStage { stCounts, stCodeLengthLengths, stLengths, stDone };

  bool ReadLengths(TvoInflateBuffer& AInput);
  void BuildTrees();

  TStage FStage = TStage::stCounts;
  unsigned FLiteralCount = 0;
  unsigned FDistanceCount = 0;
  unsigned FCodeLengthCount = 0;
  unsigned FIndex = 0;
  uint8_t FCodeLengthLengths[19] = {};
  uint8_t FLengths[288 + 32] = {};
  TvoInflaterHuffmanTree FCodeLengthTree;
  std::unique_ptr<TvoInflaterHuffmanTree> FLiteralTree;
  std::unique_ptr<TvoInflaterHuffmanTree> FDistanceTree;
};

/// An incremental DEFLATE decoder, raw or inside the zlib wrapper. Input is given in
/// pieces of any size (SetInput) and output taken in pieces (Inflate); the decoder stops
/// wherever input or output space runs out and resumes with the next call. Every
/// failure throws EvoZLibError, after which the decoder is unusable. Not thread-safe.
class TvoInflater {
public:
  enum TMode {
    mdZLibHeader,
    mdDictionaryId,
    mdBlockHeader,
    mdStoredLength,
    mdStoredComplement,
    mdStoredCopy,
    mdDynamicHeader,
    mdLiteralLength,
    mdLengthExtra,
    mdDistanceCode,
    mdDistanceExtra,
    mdAdlerTrailer,
    mdFinished
  };

  /// ARaw: the data has no zlib header and trailer.
  explicit TvoInflater(bool ARaw);
  ~TvoInflater();
  TvoInflater(const TvoInflater&) = delete;
  TvoInflater& operator=(const TvoInflater&) = delete;

  /// Hands over the next input piece (referenced until consumed). Throws -101 when the
  /// previous piece is not consumed, -106 for a negative offset or count.
  void SetInput(const uint8_t* AArray, int64_t AOffset, int64_t ACount);
  /// Decodes into ABuffer[AOffset .. AOffset + ACount) and returns the number of bytes
  /// produced; less than ACount means more input is needed or the data has ended.
  /// ACount 0 performs one decoding step. Throws -106 for a negative count or offset.
  int32_t Inflate(uint8_t* ABuffer, int32_t AOffset, int32_t ACount);

  /// The current piece has been taken whole.
  bool NeedsInput() const noexcept { return FInput.NeedsInput(); }
  /// zlib data that asks for a preset dictionary, which cannot be supplied.
  bool NeedsDictionary() const noexcept { return FMode == mdDictionaryId && FNeededBits == 0; }
  /// The end of the data has been reached and every byte taken.
  bool Finished() const noexcept { return FMode == mdFinished && FWindow->Available() == 0; }
  /// Whole input bytes not consumed yet.
  int64_t RemainingInput() const noexcept { return FInput.AvailableBytes(); }
  /// Hands back the input after the end of the compressed data (a trailer, say): the
  /// buffered bytes go to ABuffered; returns how many bytes at the end of the current piece
  /// were never taken. No input remains afterwards.
  int64_t DetachRemainingInput(TBytes& ABuffered) { return FInput.DetachRemaining(ABuffered); }

  int64_t TotalIn() const noexcept { return FTotalIn; }
  int64_t TotalOut() const noexcept { return FTotalOut; }
  TMode Mode() const noexcept { return FMode; }

private:
  /// Advances as far as input and window space allow; false when nothing could be done.
  bool Step();
  bool DecodeCodes();
  bool DecodeFast();
  bool ReadMultiByteField();
  /// The entry for the next code of ATree, or nullptr while its bits are not all there.
  const TvoHuffmanEntry* NextSymbol(const TvoInflaterHuffmanTree& ATree, int32_t AInvalidCode);

  TMode FMode;
  bool FRaw;
  bool FLastBlock = false;
  unsigned FNeededBits = 0;
  uint32_t FReadValue = 0;
  int32_t FStoredRemaining = 0;
  int32_t FRepeatLength = 0;
  int32_t FRepeatDistance = 0;
  unsigned FExtraBits = 0;
  const TvoInflaterHuffmanTree* FLiteralTree = nullptr;
  const TvoInflaterHuffmanTree* FDistanceTree = nullptr;
  std::unique_ptr<TvoInflaterHuffmanTree> FOwnedLiteralTree;
  std::unique_ptr<TvoInflaterHuffmanTree> FOwnedDistanceTree;
  int64_t FTotalIn = 0;
  int64_t FTotalOut = 0;
  TvoInflateBuffer FInput;
  std::unique_ptr<TvoOutputWindow> FWindow;
  std::unique_ptr<TvoInflaterHeader> FHeader;
  TvoAdler32 FAdler;
};

} // namespace VOFTP_EXPORT
