/*
 * Checks the inflater, its bit reader, its output window and the checksums, with zlib as the
 * reference and hand-written bit streams for what zlib does not produce. InflatePieces does the
 * feeding: it hands over a piece of input, drains the output and repeats until the data ends or a
 * dictionary is asked for. Varying the piece and output sizes makes decoding stop and resume at
 * different places in the stream. Error tests run an action through ErrorCodeOf, which turns the
 * exception into its code.
 */
#include "text/voInflate.h"

#include "text/voChecksum.h"
#include "text/voZLibBase.h"

#include "voDeflateSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace vo {
namespace {

using test::Compress;
using test::MixedData;
using test::TBitWriter;
using test::TWrapper;

// Keeps the inflater next to its output, so that a test can still ask for its counters and final
// state.
struct TInflated {
  TBytes Output;
  std::unique_ptr<TvoInflater> Inflater;
};

/// Inflates AInput fed in pieces of the sizes APieces gives in turn (0: the rest at once),
/// taking output AOutputStep bytes at a time. Stops at the end of the data.
TInflated InflatePieces(const TBytes& AInput, bool ARaw, const std::vector<size_t>& APieces = {0},
                        int32_t AOutputStep = 65536)
{
  TInflated result{{}, std::make_unique<TvoInflater>(ARaw)};
  TvoInflater& inflater = *result.Inflater;
  std::vector<uint8_t> buffer(static_cast<size_t>(AOutputStep));
  auto drain = [&] {
    for (;;) {
      const int32_t n = inflater.Inflate(buffer.data(), 0, AOutputStep);
      result.Output.insert(result.Output.end(), buffer.begin(), buffer.begin() + n);
      // A full buffer may mean that more output is waiting, so the loop ends just on a short
      // count. If the output fits exactly, one more call returns 0.
      if (n < AOutputStep)
        return;
    }
  };
  size_t at = 0;
  size_t pieceIndex = 0;
  while (at < AInput.size() && !inflater.Finished() && !inflater.NeedsDictionary()) {
    // The sizes repeat from the start when they run out; {cut, 0} therefore means one piece of cut
    // bytes and then the rest.
    size_t piece = APieces[pieceIndex++ % APieces.size()];
    if (piece == 0 || piece > AInput.size() - at)
      piece = AInput.size() - at;
    inflater.SetInput(AInput.data(), static_cast<int64_t>(at), static_cast<int64_t>(piece));
    at += piece;
    // Has to come before the next SetInput, which fails with zeOldInputNotProcessed while earlier
    // input is unread.
    drain();
    if (!inflater.Finished() && !inflater.NeedsDictionary()) {
      // A short count before the end of the data must mean that the whole piece was consumed.
      EXPECT_TRUE(inflater.NeedsInput());
    }
  }
  // Covers empty input too, for which the loop above does not run at all.
  drain();
  return result;
}

TBytes InflateInPieces(const TBytes& AInput, bool ARaw, const std::vector<size_t>& APieces = {0},
                       int32_t AOutputStep = 65536)
{
  return InflatePieces(AInput, ARaw, APieces, AOutputStep).Output;
}

// The code of the EvoZLibError that AAction throws, or 0 when it throws nothing; other exceptions
// pass through and fail the test. The message is checked against the code on the way.
int32_t ErrorCodeOf(const std::function<void()>& AAction)
{
  try {
    AAction();
  } catch (const EvoZLibError& e) {
    EXPECT_STREQ(e.what(), ZLibErrorMessage(e.ErrorCode()));
    return e.ErrorCode();
  }
  return 0;
}

TEST(TvoChecksum, MatchesKnownValuesAndZLib)
{
  const std::string digits = "123456789";
  TvoCrc32 crc;
  crc.Update(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
  EXPECT_EQ(crc.Value(), 0xCBF43926u);
  TvoAdler32 adler;
  EXPECT_EQ(adler.Value(), 1u);
  const std::string wiki = "Wikipedia";
  adler.Update(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size());
  EXPECT_EQ(adler.Value(), 0x11E60398u);

  // Byte by byte, in odd ranges and at once agree with zlib, also past the reduction runs.
  const TBytes data = MixedData(100000, 5);
  // Both objects are reused, so Reset has to bring back the starting values, 1 in the case of
  // Adler-32. Step 1 goes through the single-byte Update, the other steps through the range one.
  for (const size_t step : {size_t{1}, size_t{7}, size_t{3800}, size_t{3801}, data.size()}) {
    crc.Reset();
    adler.Reset();
    for (size_t at = 0; at < data.size(); at += step) {
      const size_t n = std::min(step, data.size() - at);
      if (n == 1) {
        crc.Update(data[at]);
        adler.Update(data[at]);
      } else {
        crc.Update(data.data() + at, n);
        adler.Update(data.data() + at, n);
      }
    }
    EXPECT_EQ(crc.Value(), crc32(0, data.data(), static_cast<uInt>(data.size()))) << step;
    EXPECT_EQ(adler.Value(), adler32(1, data.data(), static_cast<uInt>(data.size()))) << step;
  }
  // Bytes of FF make the Adler sums grow fastest. Unreduced, the second sum would reach about 51
  // thousand million here, far beyond 32 bits, so a reduction that comes too late shows.
  const TBytes ones(20000, 0xFF);
  adler.Reset();
  adler.Update(ones.data(), ones.size());
  EXPECT_EQ(adler.Value(), adler32(1, ones.data(), static_cast<uInt>(ones.size())));
}

TEST(TvoInflater, EveryLevelAndStrategyOfZLib)
{
  // 300000 bytes go round the 32768-byte window about nine times.
  const TBytes data = MixedData(300000, 1);
  // Between them these give the three block types: level 0 stores, Z_FIXED keeps to the fixed
  // codes and the others can use dynamic ones. Z_HUFFMAN_ONLY has no matches and Z_RLE has just
  // those of distance 1.
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
    for (int level = 0; level <= 9; ++level) {
      SCOPED_TRACE(testing::Message() << "strategy " << strategy << " level " << level);
      ASSERT_EQ(InflateInPieces(Compress(data, TWrapper::wRaw, level, strategy), true), data);
      ASSERT_EQ(InflateInPieces(Compress(data, TWrapper::wZLib, level, strategy), false), data);
    }
  }
}

TEST(TvoInflater, ResumesAtEveryInputAndOutputSplit)
{
  const TBytes data = MixedData(40000, 2);
  const TBytes raw = Compress(data, TWrapper::wRaw);
  const TBytes zlib = Compress(data, TWrapper::wZLib);
  std::mt19937 random(3);
  std::vector<size_t> randomPieces(50);
  for (auto& p : randomPieces)
    p = 1 + random() % 700;
  // With pieces of one byte, any field longer than that, such as a stored length or the trailer,
  // has to be put together over several calls.
  for (const auto& pieces :
       {std::vector<size_t>{1}, std::vector<size_t>{2}, std::vector<size_t>{3, 1, 8}, randomPieces}) {
    EXPECT_EQ(InflateInPieces(raw, true, pieces), data);
    EXPECT_EQ(InflateInPieces(zlib, false, pieces), data);
  }
  // Output steps below 258, the longest match, interrupt copies in the middle; 40000 is the size
  // of the data, so the buffer can fill exactly at the end.
  for (const int32_t outputStep : {1, 7, 258, 16384, 40000}) {
    EXPECT_EQ(InflateInPieces(zlib, false, randomPieces, outputStep), data) << outputStep;
  }
  // A zlib stream cut in two at every position, header and trailer included.
  const TBytes small = Compress(MixedData(3000, 4), TWrapper::wZLib, 9);
  // Starts at 1 because a piece size of 0 stands for all the rest.
  for (size_t cut = 1; cut < small.size(); ++cut) {
    ASSERT_EQ(InflateInPieces(small, false, {cut, 0}), MixedData(3000, 4)) << cut;
  }
}

TEST(TvoInflater, EmptyStreamsAndCounters)
{
  // One fixed block holding only the end-of-block code.
  TInflated empty = InflatePieces({0x03, 0x00}, true, {0}, 100);
  EXPECT_TRUE(empty.Output.empty());
  EXPECT_TRUE(empty.Inflater->Finished());
  empty = InflatePieces(Compress({}, TWrapper::wZLib), false, {1}, 100);
  EXPECT_TRUE(empty.Output.empty());
  EXPECT_TRUE(empty.Inflater->Finished());

  const TBytes data = MixedData(100000, 6);
  const TBytes zlib = Compress(data, TWrapper::wZLib);
  const TInflated inflated = InflatePieces(zlib, false, {999}, 4096);
  EXPECT_EQ(inflated.Output, data);
  // The input count takes in the zlib header and trailer, not just the deflate data.
  EXPECT_EQ(inflated.Inflater->TotalIn(), static_cast<int64_t>(zlib.size()));
  EXPECT_EQ(inflated.Inflater->TotalOut(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(inflated.Inflater->RemainingInput(), 0);
  EXPECT_EQ(inflated.Inflater->Mode(), TvoInflater::mdFinished);
}

TEST(TvoInflater, LongestDistanceAndOverlappingCopies)
{
  // 32768 bytes, then the longest match from exactly 32768 back, then a run of distance 1,
  // then a short overlapping pattern of distance 3.
  TBytes head = MixedData(32768, 7);
  TBitWriter writer;
  // Fills the window exactly, so that distance 32768 reaches the very first byte and is still
  // valid.
  writer.StoredBlock(head, false);
  writer.Bits(1, 1);
  writer.Bits(1, 2);       // fixed codes, last block
  writer.FixedSymbol(285); // length 258
  writer.Code(29, 5);      // distance 24577 + 13 extra bits
  // 8191, all 13 extra bits set: the largest distance that the format can express.
  writer.Bits(32768 - 24577, 13);
  writer.FixedSymbol('x');
  writer.FixedSymbol(284); // length 227 + 5 extra bits = 257
  // 227 + 30 = 257, which together with the literal makes the 258 "x" expected below.
  writer.Bits(30, 5);
  writer.Code(0, 5); // distance 1
  writer.FixedSymbol('a');
  writer.FixedSymbol('b');
  writer.FixedSymbol('c');
  writer.FixedSymbol(264); // length 10
  // Just three bytes exist when this copy of ten begins, so it has to read bytes that it has
  // itself written. With the three literals that makes 13 bytes of "abcabc...".
  writer.Code(2, 5);       // distance 3
  writer.FixedSymbol(256);
  TBytes expected = head;
  expected.insert(expected.end(), head.begin(), head.begin() + 258);
  expected.insert(expected.end(), 258, 'x');
  for (int i = 0; i < 13; ++i)
    expected.push_back(static_cast<uint8_t>("abc"[i % 3]));
  const TBytes deflate = writer.Finish();
  EXPECT_EQ(InflateInPieces(deflate, true), expected);
  // One byte in and five out at a time, so the long copies are broken off and resumed many times.
  EXPECT_EQ(InflateInPieces(deflate, true, {1}, 5), expected);

  // zlib's own runs of distance 1 and long matches across the whole window.
  TBytes runs(200000, 'r');
  // 33000 is more than the window, so no "R" can be copied from the one before it.
  for (size_t i = 0; i < runs.size(); i += 33000)
    runs[i] = 'R';
  EXPECT_EQ(InflateInPieces(Compress(runs, TWrapper::wRaw, 9), true, {13}), runs);
}

TEST(TvoInflater, CorruptDataFailsWithItsCode)
{
  // Takes a copy of the data, because the action runs later, when the temporaries in the table
  // below are gone.
  auto inflate = [](const TBytes& AData, bool ARaw) { return [AData, ARaw] { InflateInPieces(AData, ARaw); }; };
  // Starts a last block with fixed codes and leaves the rest to ABody, which need not end the
  // block.
  auto fixedBlock = [](const std::function<void(TBitWriter&)>& ABody) {
    TBitWriter writer;
    writer.Bits(1, 1);
    writer.Bits(1, 2);
    ABody(writer);
    return writer.Finish();
  };
  TBytes zlib = Compress(MixedData(5000, 8), TWrapper::wZLib);
  TBytes badAdler = zlib;
  // The last byte belongs to the Adler-32 trailer, so the data itself decodes fully and just the
  // final comparison fails.
  badAdler.back() ^= 1;
  // The length is 0003, whose complement is FFFC; the bytes here give FEFC.
  TBytes storedBadComplement = {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'};

  TBitWriter badRepeat; // dynamic block whose first length code repeats a previous one
  badRepeat.Bits(1, 1);
  badRepeat.Bits(2, 2);
  badRepeat.Bits(0, 5);
  badRepeat.Bits(0, 5);
  badRepeat.Bits(0, 4); // 4 code-length codes: 16, 17, 18, 0
  // Symbols 16 and 0 get one-bit codes. Codes go in symbol order, so 0 has code 0 and 16 has code
  // 1.
  for (uint32_t length : {1, 0, 0, 1})
    badRepeat.Bits(length, 3);
  badRepeat.Code(1, 1); // symbol 16
  // Repeat the previous length three times, where there is no previous length.
  badRepeat.Bits(0, 2);
  TBitWriter longRepeat; // a zero run longer than the lengths left
  longRepeat.Bits(1, 1);
  longRepeat.Bits(2, 2);
  longRepeat.Bits(0, 5);
  longRepeat.Bits(0, 5);
  longRepeat.Bits(0, 4);
  for (uint32_t length : {0, 0, 1, 1}) // 18 and 0
    longRepeat.Bits(length, 3);
  // The header announces 257 + 1 = 258 lengths and each run covers 138, so the second run already
  // goes past the end.
  for (int i = 0; i < 3; ++i) {
    longRepeat.Code(1, 1); // symbol 18: 11 + 127 zeros
    longRepeat.Bits(127, 7);
  }

  // Each input is wrong in one respect, so that the expected check is the one to fail. 78 9D
  // leaves 1 when divided by 31, while 77 09 divides evenly and so gets as far as the unknown
  // method 7. In 07 the two type bits are 3, which is reserved.
  const std::vector<std::pair<int32_t, std::function<void()>>> cases = {
    {zeHeaderChecksumIllegal, inflate({0x78, 0x9D, 0x03, 0x00}, false)},
    {zeCompressionMethodUnknown, inflate({0x77, 0x09, 0x03, 0x00}, false)},
    {zeAdlerMismatch, inflate(badAdler, false)},
    {zeUnknownBlockType, inflate({0x07, 0x00}, true)},
    {zeBrokenStoredBlock, inflate(storedBadComplement, true)},
    {zeUnknownError, inflate(badRepeat.Finish(), true)},
    {zeUnknownError, inflate(longRepeat.Finish(), true)},
    {zeIllegalRepLengthCode, inflate(fixedBlock([](TBitWriter& w) {
                                       // The fixed code has bit patterns for 286 and 287, but they
                                       // stand for no length.
                                       w.FixedSymbol(286);
                                       w.FixedSymbol(256);
                                     }),
                                     true)},
    {zeIllegalRepLengthCode, inflate(fixedBlock([](TBitWriter& w) {
                                       w.FixedSymbol('a');
                                       w.FixedSymbol(287);
                                       // Padding, so that the decoder meets the bad symbol with
                                       // input to spare and does not stop to wait for more.
                                       w.Bits(0, 64);
                                     }),
                                     true)},
    {zeIllegalRepDistCode, inflate(fixedBlock([](TBitWriter& w) {
                                     w.FixedSymbol('a');
                                     w.FixedSymbol(257);
                                     // Distances are five bits wide in a fixed block, but 30 and
                                     // 31 have no meaning.
                                     w.Code(30, 5);
                                     w.Bits(0, 64);
                                   }),
                                   true)},
    {zeIllegalRepDistCode, inflate(fixedBlock([](TBitWriter& w) {
                                     w.FixedSymbol('a');
                                     w.FixedSymbol(257);
                                     w.Code(31, 5);
                                   }),
                                   true)},
    // A reference before the start of the data.
    {zeIllegalRepDistCode, inflate(fixedBlock([](TBitWriter& w) {
                                     w.FixedSymbol('a');
                                     w.FixedSymbol(257);
                                     // Distance 2, with a single byte written so far.
                                     w.Code(1, 5);
                                     w.Bits(0, 64);
                                   }),
                                   true)},
    {zeIllegalRepDistCode, inflate(fixedBlock([](TBitWriter& w) {
                                     w.FixedSymbol(257);
                                     // Even distance 1 is too far when nothing has been written.
                                     w.Code(0, 5);
                                     w.FixedSymbol(256);
                                   }),
                                   true)},
    {zeArgumentOutOfRange,
     [] {
       TvoInflater inflater(true);
       uint8_t b[1];
       inflater.Inflate(b, 0, -1);
     }},
    {zeArgumentOutOfRange,
     [] {
       TvoInflater inflater(true);
       uint8_t b[1];
       inflater.SetInput(b, -1, 1);
     }},
    {zeOldInputNotProcessed,
     [] {
       TvoInflater inflater(true);
       const uint8_t b[4] = {0x03, 0x00, 0, 0};
       inflater.SetInput(b, 0, 4);
       // Nothing was inflated in between, so the four bytes of the first call are still unread.
       inflater.SetInput(b, 0, 4);
     }},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(ErrorCodeOf(cases[i].second), cases[i].first) << "case " << i;
}

TEST(TvoInflater, DamagedStreamsNeverDecodeSilentlyWrong)
{
  // Any flipped bit in zlib data either fails, or stops short, or decodes the original
  // (the Adler-32 trailer guards the rest).
  const TBytes data = MixedData(20000, 9);
  const TBytes zlib = Compress(data, TWrapper::wZLib);
  std::mt19937 random(10);
  for (int round = 0; round < 400; ++round) {
    TBytes damaged = zlib;
    // One bit in a fresh copy each round. A flip can be harmless, for instance in the padding bits
    // between the last block and the trailer.
    damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    TInflated inflated;
    try {
      inflated = InflatePieces(damaged, false);
    } catch (const EvoZLibError&) {
      continue;
    }
    // Stopping short is accepted, as the caller can see that the stream has not finished; a
    // finished stream has to match.
    if (inflated.Inflater->Finished()) {
      ASSERT_EQ(inflated.Output, data) << "round " << round;
    }
  }
}

TEST(TvoInflater, DictionaryIsReportedNotGuessed)
{
  const TBytes data = MixedData(2000, 11);
  z_stream stream{};
  ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
  const uint8_t dictionary[] = "the quick brown fox";
  // Has to come before the first deflate call. It sets the dictionary flag in the zlib header and
  // puts the dictionary's Adler-32 behind it.
  deflateSetDictionary(&stream, dictionary, sizeof dictionary);
  TBytes out(4096);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);

  const TInflated inflated = InflatePieces(out, false, {1}, 100);
  EXPECT_TRUE(inflated.Output.empty());
  // InflatePieces stops feeding here, and no output may have appeared by then.
  EXPECT_TRUE(inflated.Inflater->NeedsDictionary());
  EXPECT_FALSE(inflated.Inflater->Finished());
}

TEST(TvoInflateBuffer, BitsBytesAndAlignment)
{
  const uint8_t input[] = {0xA5, 0x0F, 0x11, 0x22, 0x33};
  TvoInflateBuffer reader;
  reader.SetInput(input, 0, 5);
  EXPECT_EQ(reader.PeekBits(4), 0x5);
  reader.DropBits(4);
  // Bits are taken from the low end: the high half of A5 gives the low A, and the low half of 0F
  // gives the F above it.
  EXPECT_EQ(reader.PeekBits(8), 0xFA);
  uint8_t out[8];
  // Four bits of the first byte are still unread, so copying whole bytes is refused, and the
  // refusal consumes nothing.
  EXPECT_EQ(ErrorCodeOf([&] { reader.CopyBytes(out, 1); }), zeNotByteAligned);
  reader.SkipToByteBoundary();
  // Skipping drops those four bits; the bytes from 0F on remain.
  EXPECT_EQ(reader.AvailableBytes(), 4);
  EXPECT_EQ(ErrorCodeOf([&] { reader.CopyBytes(out, -1); }), zeArgumentOutOfRange);
  EXPECT_EQ(reader.CopyBytes(out, 8), 4);
  EXPECT_EQ(out[0], 0x0F);
  EXPECT_EQ(out[3], 0x33);
  EXPECT_TRUE(reader.NeedsInput());
  // Too few bits give -1, which cannot be mistaken for a value.
  EXPECT_EQ(reader.PeekBits(1), -1);

  TvoOutputWindow window;
  for (int i = 0; i < TvoOutputWindow::kWindowSize; ++i)
    window.WriteByte(static_cast<uint8_t>(i));
  EXPECT_EQ(window.FreeSpace(), 0);
  // A full window refuses more until output is taken, since writing on would overwrite bytes not
  // yet delivered.
  EXPECT_EQ(ErrorCodeOf([&] { window.WriteByte(0); }), zeWindowFull);
  EXPECT_EQ(ErrorCodeOf([&] { window.Repeat(3, 1); }), zeWindowFull);
  std::vector<uint8_t> taken(40000);
  EXPECT_EQ(window.CopyOutput(taken.data(), 40000), TvoOutputWindow::kWindowSize);
  EXPECT_EQ(taken[32767], 0xFF);
  // Bytes already taken stay as history: distance 32768 goes back to the first one, so the copy is
  // 00, 01 and so on, and its byte 257 is 01 again.
  window.Repeat(258, 32768);
  EXPECT_EQ(window.CopyOutput(taken.data(), 300), 258);
  EXPECT_EQ(taken[0], 0x00);
  EXPECT_EQ(taken[257], 0x01);
  // One more than the window holds.
  EXPECT_EQ(ErrorCodeOf([&] { window.Repeat(3, 32769); }), zeIllegalRepDistCode);
}

} // namespace
} // namespace vo
