/*
 * Computes CRC-32 and Adler-32 as running checksums, over single bytes or blocks, through one
 * value held in the base class. That value is kept in its finished form, so it can be read between
 * updates and a further update picks up from it. Splitting the input differently gives the same
 * result, and an empty block changes nothing.
 */
#include "text/voChecksum.h"

#include <array>
#include <bit>
#include <cstring>

namespace vo {

namespace {

// Eight tables so that eight bytes are folded in per step; the first is the classic
// byte-at-a-time table.
using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr TCrcTables MakeCrcTables()
{
  TCrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  // Table t holds the effect of a byte followed by t zero bytes, which is why the first of eight
  // bytes uses table 7 and the last uses table 0.
  for (uint32_t n = 0; n < 256; ++n)
    for (size_t t = 1; t < 8; ++t)
      tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
  return tables;
}
constexpr TCrcTables kCrc = MakeCrcTables();

constexpr uint32_t kAdlerBase = 65521;
// Bytes summed before both sums are reduced; far below the point where they could overflow.
constexpr size_t kAdlerRun = 3800;

} // namespace

void TvoCrc32::Update(uint8_t AByte) noexcept
{
  const uint32_t c = ~FValue;
  FValue = ~(kCrc[0][(c ^ AByte) & 0xFF] ^ (c >> 8));
}

void TvoCrc32::Update(const uint8_t* AData, size_t ACount) noexcept
{
  uint32_t c = ~FValue;
  while (ACount >= 8) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, AData, 4);
    std::memcpy(&high, AData + 4, 4);
    // The first input byte must land in the lowest bits, so big-endian machines swap.
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap32(low);
      high = __builtin_bswap32(high);
    }
    low ^= c;
    c = kCrc[7][low & 0xFF] ^ kCrc[6][(low >> 8) & 0xFF] ^ kCrc[5][(low >> 16) & 0xFF] ^ kCrc[4][low >> 24] ^
        kCrc[3][high & 0xFF] ^ kCrc[2][(high >> 8) & 0xFF] ^ kCrc[1][(high >> 16) & 0xFF] ^ kCrc[0][high >> 24];
    AData += 8;
    ACount -= 8;
  }
  while (ACount-- > 0)
    c = kCrc[0][(c ^ *AData++) & 0xFF] ^ (c >> 8);
  FValue = ~c;
}

void TvoAdler32::Update(uint8_t AByte) noexcept
{
  uint32_t s1 = FValue & 0xFFFF;
  uint32_t s2 = FValue >> 16;
  s1 = (s1 + AByte) % kAdlerBase;
  s2 = (s2 + s1) % kAdlerBase;
  FValue = (s2 << 16) | s1;
}

void TvoAdler32::Update(const uint8_t* AData, size_t ACount) noexcept
{
  uint32_t s1 = FValue & 0xFFFF;
  uint32_t s2 = FValue >> 16;
  // At worst, from 65520 in both sums and 3800 bytes of 255, s2 reaches about 2.09 billion, which
  // still fits 32 bits.
  while (ACount > 0) {
    size_t run = ACount < kAdlerRun ? ACount : kAdlerRun;
    ACount -= run;
    while (run-- > 0) {
      s1 += *AData++;
      s2 += s1;
    }
    s1 %= kAdlerBase;
    s2 %= kAdlerBase;
  }
  FValue = (s2 << 16) | s1;
}

} // namespace vo
