/*
 * Feeds gzip data to an inflating stream in pieces of many sizes and compares what reaches the
 * memory stream behind it with the original. GUnzip does the feeding and reports whether the
 * member was complete; GUnzipError uses it to turn a failure into its error code. The inputs are
 * compressed by zlib or built bit by bit where a faulty block is wanted. The last test puts the
 * chunked decoder in front, as for an HTTP reply.
 */
#include "text/voZLibStreams.h"

#include "text/voStreams.h"
#include "text/voZLibBase.h"

#include "voDeflateSamples.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vo {
namespace {

using test::Compress;
using test::GZipMember;
using test::MixedData;
using test::TBitWriter;
using test::TWrapper;

/// Writes AInput into a gzip stream in pieces of the sizes APieces gives in turn (0: the
/// rest); returns what reached the destination.
TBytes GUnzip(const TBytes& AInput, const std::vector<size_t>& APieces = {0}, bool* AComplete = nullptr)
{
  TMemoryStream destination;
  TvoGZipInflateStream gzip(destination);
  size_t at = 0;
  for (size_t i = 0; at < AInput.size(); ++i) {
    // The list is used cyclically, so {1} means single bytes throughout, while a 0 takes all that
    // remains and ends the loop.
    size_t piece = APieces[i % APieces.size()];
    if (piece == 0 || piece > AInput.size() - at)
      piece = AInput.size() - at;
    EXPECT_EQ(gzip.Write(AInput.data() + at, static_cast<int64_t>(piece)), static_cast<int64_t>(piece));
    at += piece;
  }
  // Counts compressed bytes taken in, not bytes inflated.
  EXPECT_EQ(gzip.TotalWritten(), AInput.size());
  if (AComplete != nullptr)
    *AComplete = gzip.MemberComplete();
  return destination.Bytes();
}

// Returns the code of the error raised, or 0 when decoding raised none. The message must also be
// the one belonging to that code.
int32_t GUnzipError(const TBytes& AInput)
{
  try {
    GUnzip(AInput);
  } catch (const EvoZLibError& e) {
    EXPECT_STREQ(e.what(), ZLibErrorMessage(e.ErrorCode()));
    return e.ErrorCode();
  }
  return 0;
}

TBytes WithHeaderFields(const TBytes& AData)
{
  // The header only points at the strings below, so they have to live until Compress returns.
  gz_header header{};
  // 300 does not fit in one byte, so both bytes of the extra field's length matter.
  std::string extra(300, 'e');
  std::string name = "report.txt";
  std::string comment = "made for the test";
  header.extra = reinterpret_cast<Bytef*>(extra.data());
  header.extra_len = static_cast<uInt>(extra.size());
  header.name = reinterpret_cast<Bytef*>(name.data());
  header.comment = reinterpret_cast<Bytef*>(comment.data());
  // Asks zlib to add a checksum of the header itself.
  header.hcrc = 1;
  return Compress(AData, TWrapper::wGZip, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, &header);
}

TEST(TvoGZipInflateStream, DecodesWhateverTheSplit)
{
  const TBytes data = MixedData(200000, 21);
  const TBytes gzip = Compress(data, TWrapper::wGZip);
  std::mt19937 random(22);
  std::vector<size_t> randomPieces(64);
  for (auto& p : randomPieces)
    p = random() % 3000;
  for (const auto& pieces :
       {std::vector<size_t>{0}, std::vector<size_t>{1}, std::vector<size_t>{2, 3, 1}, randomPieces}) {
    bool complete = false;
    EXPECT_EQ(GUnzip(gzip, pieces, &complete), data);
    EXPECT_TRUE(complete);
  }
  // A large body, as network reads hand it over.
  const TBytes large = MixedData(12u << 20, 31);
  EXPECT_EQ(GUnzip(Compress(large, TWrapper::wGZip, 1), randomPieces), large);
}

TEST(TvoGZipInflateStream, SplitAtEveryPositionOfHeaderDataAndTrailer)
{
  const TBytes data = MixedData(1500, 23);
  // One member has the plain header, the other the optional fields as well, so the cuts also fall
  // inside those.
  for (const TBytes& gzip : {Compress(data, TWrapper::wGZip, 9), WithHeaderFields(data)}) {
    for (size_t cut = 1; cut < gzip.size(); ++cut) {
      bool complete = false;
      // ASSERT rather than EXPECT: the first bad cut ends the test instead of repeating the
      // failure for each later one.
      ASSERT_EQ(GUnzip(gzip, {cut, 0}, &complete), data) << cut;
      ASSERT_TRUE(complete) << cut;
      // Three pieces: a one-byte piece at every position.
      ASSERT_EQ(GUnzip(gzip, {cut - 1, 1, 0}), data) << cut;
    }
  }
}

TEST(TvoGZipInflateStream, EmptyStoredAndHeaderFields)
{
  bool complete = false;
  // Empty data still makes a member with header and trailer, so output is empty but completion is
  // reported.
  EXPECT_TRUE(GUnzip(Compress({}, TWrapper::wGZip), {1}, &complete).empty());
  EXPECT_TRUE(complete);
  const TBytes data = MixedData(70000, 24);
  // Level 0 stores the data uncompressed. A stored block holds at most 65535 bytes, so 70000 need
  // more than one.
  EXPECT_EQ(GUnzip(Compress(data, TWrapper::wGZip, 0), {5000}), data);
  EXPECT_EQ(GUnzip(WithHeaderFields(data), {7}), data);
}

TEST(TvoGZipInflateStream, FollowingMembersAreDecodedAndGarbageDropped)
{
  const TBytes first = MixedData(5000, 25);
  const TBytes second = MixedData(7000, 26);
  TBytes both = Compress(first, TWrapper::wGZip);
  const TBytes secondMember = WithHeaderFields(second);
  both.insert(both.end(), secondMember.begin(), secondMember.end());
  // Members that follow each other decode to their contents joined together.
  TBytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  for (const auto& pieces : {std::vector<size_t>{0}, std::vector<size_t>{1}, std::vector<size_t>{333}}) {
    bool complete = false;
    EXPECT_EQ(GUnzip(both, pieces, &complete), expected);
    EXPECT_TRUE(complete);
  }

  // Zero padding, a tail that shares only the first byte 1F with a gzip header, and plain text.
  // Fed singly, that 1F arrives before the byte that rules out another member; none of the tails
  // may undo the completion.
  for (const TBytes& tail : {TBytes(512, 0), TBytes{0x1F, 0x00, 0x8B}, TBytes{'<', 'h', 't', 'm', 'l', '>'}}) {
    TBytes padded = Compress(first, TWrapper::wGZip);
    padded.insert(padded.end(), tail.begin(), tail.end());
    bool complete = false;
    EXPECT_EQ(GUnzip(padded, {1}, &complete), first);
    EXPECT_TRUE(complete);
  }
}

TEST(TvoGZipInflateStream, CorruptBodiesFailWithTheirCode)
{
  const TBytes data = MixedData(10000, 27);
  const TBytes gzip = Compress(data, TWrapper::wGZip);
  TBytes badCrc = gzip;
  // The trailer is eight bytes: the CRC and then the data size, four bytes each with the low byte
  // first. This flips a bit in the first CRC byte, the next change one in the last size byte.
  badCrc[badCrc.size() - 8] ^= 0x40;
  TBytes badSize = gzip;
  badSize[badSize.size() - 1] ^= 0x01;

  // A final block, marked by the 1, of type 3, which deflate reserves.
  TBitWriter blockType3;
  blockType3.Bits(1, 1);
  blockType3.Bits(3, 2);
  // A final stored block of length 5. The second 16-bit value should be the complement of the
  // first, 0xFFFA, but repeats the 5.
  TBitWriter badComplement;
  badComplement.Bits(1, 1);
  badComplement.Bits(0, 2);
  badComplement.AlignToByte();
  badComplement.Bits(5, 16);
  badComplement.Bits(5, 16);

  EXPECT_EQ(GUnzipError(badCrc), zeInvalidCrc);
  {
    TMemoryStream destination;
    TvoGZipInflateStream gzip(destination);
    EXPECT_THROW(gzip.Write(badCrc.data(), static_cast<int64_t>(badCrc.size())), EvoZLibError);
    try {
      // After a failure every byte is refused with the first error's code, even the four good
      // header bytes sent here.
      gzip.Write(badCrc.data(), 4);
      FAIL() << "a failed stream went on";
    } catch (const EvoZLibError& e) {
      EXPECT_EQ(e.ErrorCode(), zeInvalidCrc);
    }
  }
  EXPECT_EQ(GUnzipError(badSize), zeInvalidDataSize);
  EXPECT_EQ(GUnzipError(GZipMember(blockType3.Finish(), {})), zeUnknownBlockType);
  EXPECT_EQ(GUnzipError(GZipMember(badComplement.Finish(), {})), zeBrokenStoredBlock);

  // A damaged body fails or stops short; it never completes with other bytes.
  std::mt19937 random(28);
  for (int round = 0; round < 300; ++round) {
    TBytes damaged = gzip;
    // Flips one bit at offset 10 or later, past the fixed part of the header; the trailer can be
    // hit too.
    damaged[10 + random() % (damaged.size() - 10)] ^= static_cast<uint8_t>(1u << (random() % 8));
    bool complete = false;
    TBytes output;
    try {
      output = GUnzip(damaged, {0}, &complete);
    } catch (const EvoZLibError&) {
      // An error is an accepted outcome, and so is a body that stays incomplete; only a complete
      // one has its bytes compared.
      continue;
    }
    if (complete) {
      ASSERT_EQ(output, data) << round;
    }
  }
}

TEST(TvoGZipInflateStream, SeekOnlyReportsThePosition)
{
  TMemoryStream destination;
  TvoGZipInflateStream gzip(destination);
  const TBytes body = Compress(MixedData(100, 29), TWrapper::wGZip);
  // Twelve bytes are the ten of the fixed header and two of data; the position counts these
  // compressed bytes.
  gzip.Write(body.data(), 12);
  EXPECT_EQ(gzip.Position(), 12);
  EXPECT_EQ(gzip.Seek(12, TSeekOrigin::soBeginning), 12);
  try {
    // Would move to 13. Only a seek that lands on the current position is accepted.
    gzip.Seek(1, TSeekOrigin::soCurrent);
    FAIL() << "no error";
  } catch (const EvoZLibError& e) {
    EXPECT_EQ(e.ErrorCode(), zeInvalidStreamOperation);
    EXPECT_EQ(e.Message(), "Invalid Stream operation");
  }
  uint8_t buffer[4];
  EXPECT_EQ(gzip.Read(buffer, 4), 0);
}

TEST(TvoGZipInflateStream, BehindTheChunkedDecoder)
{
  // A chunked, gzip-encoded reply body as a proxy sends it.
  const TBytes data = MixedData(50000, 30);
  const TBytes gzip = Compress(data, TWrapper::wGZip);
  std::string body;
  for (size_t at = 0; at < gzip.size(); at += 4000) {
    const size_t n = std::min<size_t>(4000, gzip.size() - at);
    char size[16];
    // Chunk sizes are written in hex, so a full chunk of 4000 bytes begins with "fa0".
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    body += size;
    body.append(reinterpret_cast<const char*>(gzip.data() + at), n);
    body += "\r\n";
  }
  body += "0\r\n\r\n";
  TMemoryStream destination;
  // Built from the far end backwards, since each decoder is constructed on the stream it writes
  // to: chunked, then unzip, then destination.
  TvoGZipInflateStream unzip(destination);
  TvoChunkedStream chunked(unzip);
  // The size lines shift the chunks against these writes of 1000 bytes, so the two kinds of
  // boundary do not line up.
  for (size_t at = 0; at < body.size(); at += 1000)
    chunked.Write(body.data() + at, static_cast<int64_t>(std::min<size_t>(1000, body.size() - at)));
  // The two ends are separate: the zero-size chunk completes the chunked body, the gzip trailer
  // the member.
  EXPECT_TRUE(chunked.Completed());
  EXPECT_TRUE(unzip.MemberComplete());
  EXPECT_EQ(destination.Bytes(), data);
}

} // namespace
} // namespace vo
