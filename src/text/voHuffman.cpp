/*
 * Turns a list of code lengths into a two-level lookup table for inflate. Build validates the
 * lengths, assigns canonical codes, lays out the secondary tables and then fills in the symbols,
 * in that order, because the filling relies on links that are already in place. The fixed literal
 * and distance trees are built once by the same method and shared.
 */
#include "text/voHuffman.h"

#include "text/voZLibBase.h"

#include <algorithm>
#include <array>

namespace vo {

namespace {

// Codes are assigned from the highest bit down, but the table is indexed with the first bit of the
// stream lowest. Code 110 of length 3 becomes 011.
uint32_t ReverseBits(uint32_t ACode, unsigned ALength) noexcept
{
  uint32_t reversed = 0;
  for (unsigned i = 0; i < ALength; ++i, ACode >>= 1)
    reversed = (reversed << 1) | (ACode & 1);
  return reversed;
}

struct TFixedTrees {
  TvoInflaterHuffmanTree Literal;
  TvoInflaterHuffmanTree Distance;

  TFixedTrees()
  {
    std::array<uint8_t, 288> literal{};
    for (unsigned i = 0; i < 288; ++i)
      literal[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::array<uint8_t, 32> distance{};
    distance.fill(5);
    // Both sets use up their code space exactly, for example 32 distance codes of 5 bits.
    if (!Literal.Build(literal.data(), 288) || !Distance.Build(distance.data(), 32))
      RaiseZLibError(zeStaticTreeLengthIllegal);
  }
};

const TFixedTrees& FixedTrees()
{
  static const TFixedTrees trees;
  return trees;
}

// Built while the program starts, as every decoder shares them.
[[maybe_unused]] const TFixedTrees& kBuiltAtStart = FixedTrees();

} // namespace

bool TvoInflaterHuffmanTree::Build(const uint8_t* ALengths, unsigned ACount)
{
  std::array<uint32_t, kMaxCodeLength + 1> counts{};
  for (unsigned i = 0; i < ACount; ++i) {
    if (ALengths[i] > kMaxCodeLength)
      return false;
    ++counts[ALengths[i]];
  }
  counts[0] = 0;
  // Counts the codes still free at each length. Three codes of length 1 give 2 - 3 = -1 and are
  // refused; codes left over are accepted and their slots stay invalid. Both refusals come before
  // FTable is touched, so a failed Build keeps the previous table.
  int32_t left = 1;
  for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
    left = left * 2 - static_cast<int32_t>(counts[length]);
    if (left < 0)
      return false;
  }
  // The first canonical code of each length.
  std::array<uint32_t, kMaxCodeLength + 2> next{};
  // Lengths 2, 1, 3, 3 give first codes 0, 10 and 110, so the four symbols get 10, 0, 110 and 111.
  for (unsigned length = 1; length <= kMaxCodeLength; ++length)
    next[length + 1] = (next[length] + counts[length]) << 1;

  constexpr uint32_t primarySize = 1u << kPrimaryBits;
  constexpr uint32_t primaryMask = primarySize - 1;
  FTable.assign(primarySize, TvoHuffmanEntry{0, 0, TvoHuffmanEntry::kInvalid});

  // Secondary table widths: the longest code behind each primary index.
  std::array<uint8_t, primarySize> longest{};
  std::array<uint32_t, kMaxCodeLength + 2> code = next;
  std::vector<uint32_t> reversed(ACount);
  for (unsigned symbol = 0; symbol < ACount; ++symbol) {
    const unsigned length = ALengths[symbol];
    if (length == 0)
      continue;
    reversed[symbol] = ReverseBits(code[length]++, length);
    if (length > kPrimaryBits) {
      uint8_t& widest = longest[reversed[symbol] & primaryMask];
      widest = std::max<uint8_t>(widest, static_cast<uint8_t>(length));
    }
  }
  for (uint32_t index = 0; index < primarySize; ++index) {
    if (longest[index] == 0)
      continue;
    const auto bits = static_cast<uint8_t>(longest[index] - kPrimaryBits);
    // The link stores where its table starts, so the size must be read before the resize.
    FTable[index] = TvoHuffmanEntry{static_cast<uint16_t>(FTable.size()), bits, TvoHuffmanEntry::kLink};
    FTable.resize(FTable.size() + (size_t{1} << bits), TvoHuffmanEntry{0, 0, TvoHuffmanEntry::kInvalid});
  }
  for (unsigned symbol = 0; symbol < ACount; ++symbol) {
    const unsigned length = ALengths[symbol];
    if (length == 0)
      continue;
    const TvoHuffmanEntry entry{static_cast<uint16_t>(symbol), static_cast<uint8_t>(length), TvoHuffmanEntry::kSymbol};
    const uint32_t rev = reversed[symbol];
    if (length <= kPrimaryBits) {
      // Bits above the code belong to whatever follows it, so the entry is repeated for all their
      // values: reversed code 01 fills slots 1, 5, 9 and so on.
      for (uint32_t i = rev; i < primarySize; i += 1u << length)
        FTable[i] = entry;
    } else {
      const TvoHuffmanEntry link = FTable[rev & primaryMask];
      const uint32_t size = 1u << link.Length;
      // The low bits chose the link, so the remaining ones index its table; shorter codes repeat
      // here too. The entry keeps the full code length, primary bits included.
      for (uint32_t i = rev >> kPrimaryBits; i < size; i += 1u << (length - kPrimaryBits))
        FTable[link.Symbol + i] = entry;
    }
  }
  return true;
}

const TvoInflaterHuffmanTree& TvoInflaterHuffmanTree::FixedLiteralTree()
{
  return FixedTrees().Literal;
}

const TvoInflaterHuffmanTree& TvoInflaterHuffmanTree::FixedDistanceTree()
{
  return FixedTrees().Distance;
}

} // namespace vo
