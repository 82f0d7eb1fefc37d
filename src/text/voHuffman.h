#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <vector>

namespace vo VOFTP_EXPORT {

/// One decoding table entry: the symbol and the length of its code. A link entry of the
/// primary table gives the offset and the index width of a secondary table instead.
struct TvoHuffmanEntry {
  uint16_t Symbol = 0;
  uint8_t Length = 0;
  uint8_t Kind = 0; // kSymbol, kLink or kInvalid
  static constexpr uint8_t kSymbol = 0;
  static constexpr uint8_t kLink = 1;
  static constexpr uint8_t kInvalid = 2;
};

/// A decoding table for canonical Huffman codes of lengths 1 to 15, as DEFLATE uses them:
/// a primary table indexed by the next 9 bits of input, with secondary tables for longer
/// codes. Immutable once built.
class TvoInflaterHuffmanTree {
public:
  static constexpr unsigned kPrimaryBits = 9;
  static constexpr unsigned kMaxCodeLength = 15;

  /// Builds the table for ACount code lengths (0: symbol unused). Returns false when the
  /// lengths over-subscribe the code space or exceed 15. Codes left unused by an
  /// incomplete set decode as kInvalid entries.
  bool Build(const uint8_t* ALengths, unsigned ACount);

  /// The entry for the code at the low end of ABits (which must hold at least 15 bits;
  /// missing ones may be zero as long as the returned Length is not beyond the real ones).
  const TvoHuffmanEntry& Lookup(uint64_t ABits) const noexcept
  {
    const TvoHuffmanEntry& primary = FTable[ABits & ((1u << kPrimaryBits) - 1)];
    if (primary.Kind != TvoHuffmanEntry::kLink)
      return primary;
    return FTable[primary.Symbol + ((ABits >> kPrimaryBits) & ((1u << primary.Length) - 1))];
  }

  /// The literal/length and distance trees of fixed-code blocks, built once and shared.
  static const TvoInflaterHuffmanTree& FixedLiteralTree();
  static const TvoInflaterHuffmanTree& FixedDistanceTree();

private:
  std::vector<TvoHuffmanEntry> FTable;
};

} // namespace VOFTP_EXPORT
