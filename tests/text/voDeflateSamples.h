#pragma once

// Test data for the inflater and the gzip stream: compressed with zlib, or written bit by
// bit for what zlib never produces (distance 32768, broken blocks).

#include "platform/voTypes.h"

#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

namespace vo::test {

/// Text, binary noise, long runs and repeats mixed, so that every kind of block and code
/// appears.
inline TBytes MixedData(size_t ASize, uint32_t ASeed)
{
  static const char* const kWords[] = {"the ", "quick ",  "brown ", "fox ", "jumps ", "over ",  "lazy ",       "dog ",
                                       "FTP ", "server ", "\r\n",   "220 ", "ready.", "<html>", "{\"k\": 1}, "};
  std::mt19937 random(ASeed);
  TBytes data;
  data.reserve(ASize);
  while (data.size() < ASize) {
    const uint32_t kind = random() % 8;
    if (kind < 4) {
      for (int i = 0; i < 40; ++i) {
        const std::string word = kWords[random() % std::size(kWords)];
        data.insert(data.end(), word.begin(), word.end());
      }
    } else if (kind < 6) {
      for (int i = 0, n = 1 + random() % 600; i < n; ++i)
        data.push_back(static_cast<uint8_t>(random()));
    } else if (kind == 6) {
      data.insert(data.end(), 1 + random() % 400, static_cast<uint8_t>(random()));
    } else if (data.size() > 100) {
      const size_t from = random() % (data.size() - 50);
      const size_t length = 3 + random() % 300;
      for (size_t i = 0; i < length; ++i)
        data.push_back(data[from + i % (data.size() - from)]);
    }
  }
  data.resize(ASize);
  return data;
}

enum class TWrapper { wRaw, wZLib, wGZip };

/// AData compressed by zlib with the given level and strategy.
inline TBytes Compress(const TBytes& AData, TWrapper AWrapper, int ALevel = Z_DEFAULT_COMPRESSION,
                       int AStrategy = Z_DEFAULT_STRATEGY, gz_header* AHeader = nullptr)
{
  z_stream stream{};
  const int windowBits = AWrapper == TWrapper::wRaw ? -15 : AWrapper == TWrapper::wZLib ? 15 : 31;
  if (deflateInit2(&stream, ALevel, Z_DEFLATED, windowBits, 9, AStrategy) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  if (AHeader != nullptr)
    deflateSetHeader(&stream, AHeader);
  TBytes out(deflateBound(&stream, static_cast<uLong>(AData.size())) + 64);
  stream.next_in = const_cast<Bytef*>(AData.data());
  stream.avail_in = static_cast<uInt>(AData.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (result != Z_STREAM_END)
    throw std::runtime_error("deflate did not finish");
  out.resize(stream.total_out);
  return out;
}

/// Writes DEFLATE bit fields: values least significant bit first, Huffman codes most
/// significant bit first.
class TBitWriter {
public:
  void Bits(uint64_t AValue, unsigned ACount)
  {
    for (unsigned i = 0; i < ACount; ++i)
      Bit((AValue >> i) & 1);
  }
  void Code(uint32_t ACode, unsigned ALength)
  {
    for (unsigned i = ALength; i-- > 0;)
      Bit((ACode >> i) & 1);
  }
  void AlignToByte()
  {
    while (FCount != 0)
      Bit(0);
  }
  void Bytes(const TBytes& AData)
  {
    AlignToByte();
    FOut.insert(FOut.end(), AData.begin(), AData.end());
  }
  /// The fixed-code literal/length symbol ASymbol.
  void FixedSymbol(uint32_t ASymbol)
  {
    if (ASymbol < 144)
      Code(0x30 + ASymbol, 8);
    else if (ASymbol < 256)
      Code(0x190 + ASymbol - 144, 9);
    else if (ASymbol < 280)
      Code(ASymbol - 256, 7);
    else
      Code(0xC0 + ASymbol - 280, 8);
  }
  /// A stored block holding AData.
  void StoredBlock(const TBytes& AData, bool ALast)
  {
    Bits(ALast ? 1 : 0, 1);
    Bits(0, 2);
    AlignToByte();
    Bits(static_cast<uint32_t>(AData.size()), 16);
    Bits(static_cast<uint32_t>(AData.size()) ^ 0xFFFF, 16);
    Bytes(AData);
  }
  TBytes Finish()
  {
    AlignToByte();
    return FOut;
  }

private:
  void Bit(uint32_t ABit)
  {
    FByte |= static_cast<uint8_t>(ABit << FCount);
    if (++FCount == 8) {
      FOut.push_back(FByte);
      FByte = 0;
      FCount = 0;
    }
  }
  TBytes FOut;
  uint8_t FByte = 0;
  unsigned FCount = 0;
};

/// A gzip member around raw DEFLATE data, with the right or a given CRC32 and ISIZE.
inline TBytes GZipMember(const TBytes& ADeflate, const TBytes& APlain)
{
  TBytes member = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  member.reserve(member.size() + ADeflate.size() + 8);
  member.insert(member.end(), ADeflate.begin(), ADeflate.end());
  const uint32_t crc = static_cast<uint32_t>(crc32(0, APlain.data(), static_cast<uInt>(APlain.size())));
  const auto size = static_cast<uint32_t>(APlain.size());
  for (uint32_t value : {crc, size})
    for (int i = 0; i < 4; ++i)
      member.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return member;
}

} // namespace vo::test
