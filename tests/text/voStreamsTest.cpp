/*
 * Runs a decoder for HTTP chunked bodies over a table of encoded texts and checks the payload it
 * passes on to a memory stream. Each case goes through Feed whole, byte by byte and in random
 * pieces, with a new decoder and payload each time, because the decoder carries its state from one
 * write to the next. Further tests cover chunk sizes too large to accept and the few stream
 * operations that work besides writing.
 */
#include "text/voStreams.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vo {
namespace {

// With Completed false the body stops early, and Payload is what must already have been passed on
// by then.
struct TChunkedCase {
  const char* Name;
  std::string Body;
  std::string Payload;
  bool Completed;
};

std::vector<TChunkedCase> ChunkedCases()
{
  // 0x1A is 26, the length that the size line "1A" in the extension case announces, so the two
  // must change together.
  const std::string big(0x1A, 'z');
  return {
    {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", true},
    {"several chunks", "3\r\nabc\r\n1\r\nd\r\n0\r\n\r\n", "abcd", true},
    {"extension", "1A;name=value\r\n" + big + "\r\n0\r\n\r\n", big, true},
    {"extension with hex letters", "1;ext=abcdef\r\nq\r\n0;x=1\r\n\r\n", "q", true},
    {"lower and upper case", "a\r\n0123456789\r\nB\r\nABCDEFGHIJK\r\n0\r\n\r\n", "0123456789ABCDEFGHIJK", true},
    {"leading zeros", "00000000003\r\nxyz\r\n000\r\n\r\n", "xyz", true},
    {"bare line feeds", "2\nok\n0\n\n", "ok", true},
    {"payload holding line ends", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n", true},
    {"trailer field ends at its line", "1\r\nx\r\n0\r\nX-T: 1\r\n\r\n", "x", true},
    {"bytes after the end are dropped", "1\r\nx\r\n0\r\n\r\n2\r\nno\r\n0\r\n\r\n", "x", true},
    {"largest size is read", "7fffffff\r\nab", "ab", false},
    {"malformed size ends the body", "zz\r\n\r\nmore", "", true},
    {"unfinished body", "5\r\nhel", "hel", false},
    {"waiting for the final line", "1\r\nx\r\n0\r\n", "x", false},
  };
}

// Feeds ABody in the pieces whose lengths APieces gives (the rest at the end).
void Feed(TvoChunkedStream& AStream, const std::string& ABody, const std::vector<size_t>& APieces)
{
  // Clamping each piece keeps this at or below the body's size, so the unsigned subtraction cannot
  // wrap.
  size_t at = 0;
  for (size_t piece : APieces) {
    piece = std::min(piece, ABody.size() - at);
    EXPECT_EQ(AStream.Write(ABody.data() + at, static_cast<int64_t>(piece)), static_cast<int64_t>(piece));
    at += piece;
  }
  // Runs even when the pieces used up the body, and is then a write of zero bytes.
  AStream.Write(ABody.data() + at, static_cast<int64_t>(ABody.size() - at));
}

TEST(TvoChunkedStream, DecodesWhateverTheSplit)
{
  std::mt19937 random(7);
  for (const auto& c : ChunkedCases()) {
    SCOPED_TRACE(c.Name);
    // The empty list leaves the whole body to Feed's last write; the other list sends single
    // bytes.
    std::vector<std::vector<size_t>> splits = {{}, std::vector<size_t>(c.Body.size(), 1)};
    for (int i = 0; i < 20; ++i) {
      std::vector<size_t> split;
      for (size_t total = 0; total < c.Body.size();) {
        // Pieces of 0 to 4 bytes; the last may overshoot the body, which Feed cuts back.
        split.push_back(random() % 5);
        total += split.back();
      }
      splits.push_back(split);
    }
    for (const auto& split : splits) {
      TMemoryStream payload;
      TvoChunkedStream chunked(payload);
      Feed(chunked, c.Body, split);
      EXPECT_EQ(payload.DataString(), c.Payload);
      EXPECT_EQ(chunked.Completed(), c.Completed);
      // The count covers framing and dropped bytes too: "one chunk" writes 15 bytes for a payload
      // of 5.
      EXPECT_EQ(chunked.TotalWritten(), c.Body.size());
    }
  }
}

TEST(TvoChunkedStream, SizesBeyondThirtyOneBitsFail)
{
  // Hex 80000000 is one more than 7fffffff, which the table above accepts.
  for (const std::string body : {"80000000\r\nxx", "100000000\r\n", "fffffffffffffffffffff", "1;a\r\nb\r\n123456789"}) {
    SCOPED_TRACE(body);
    for (const size_t piece : {body.size(), size_t{1}}) {
      TMemoryStream payload;
      TvoChunkedStream chunked(payload);
      try {
        for (size_t at = 0; at < body.size(); at += piece)
          chunked.Write(body.data() + at, static_cast<int64_t>(std::min(piece, body.size() - at)));
        FAIL() << "no error";
      } catch (const EvoStreamError& e) {
        EXPECT_EQ(e.Message(), "Invalid chunk size");
      }
      // The last body delivers "b" from a valid chunk before its bad size is met.
      EXPECT_LE(payload.Size(), 1);
      // The failure sticks: even a well-formed end of body is refused afterwards.
      EXPECT_THROW(chunked.Write("0\r\n\r\n", 5), EvoStreamError);
      EXPECT_FALSE(chunked.Completed());
    }
  }
}

TEST(TvoChunkedStream, SeekOnlyReportsThePosition)
{
  TMemoryStream payload;
  TvoChunkedStream chunked(payload);
  EXPECT_EQ(chunked.Position(), 0);
  // Position counts the six encoded bytes, not the three of payload.
  chunked.Write("3\r\nabc", 6);
  EXPECT_EQ(chunked.Seek(0, TSeekOrigin::soCurrent), 6);
  EXPECT_EQ(chunked.Seek(0, TSeekOrigin::soEnd), 6);
  EXPECT_EQ(chunked.Seek(6, TSeekOrigin::soBeginning), 6);
  EXPECT_EQ(chunked.Size(), 6);
  // These would lead to 7, 0 and 5, none of them the current position 6.
  for (const auto& [offset, origin] : {std::pair{1, TSeekOrigin::soCurrent}, std::pair{0, TSeekOrigin::soBeginning},
                                       std::pair{-1, TSeekOrigin::soEnd}}) {
    try {
      chunked.Seek(offset, origin);
      FAIL() << "no error";
    } catch (const EvoStreamError& e) {
      EXPECT_EQ(e.Message(), "Invalid Stream operation");
    }
  }
  char buffer[4];
  EXPECT_EQ(chunked.Read(buffer, 4), 0);
  chunked.SetSize(0);
  EXPECT_EQ(chunked.Position(), 6);
  EXPECT_EQ(payload.DataString(), "abc");
}

} // namespace
} // namespace vo
