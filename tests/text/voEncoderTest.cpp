/*
 * Checks the text encoder against fixed vectors, its line length rules, its error handling and its
 * progress reports, and by encoding random data and decoding it again. Most tests go through
 * Encode and Decode, which set up a new encoder for each call and pass the text through memory
 * streams in Convert. Tests that look at state kept between conversions, such as DecodeError, hold
 * one encoder and call Convert themselves. Random input comes from fixed seeds, so a failure
 * repeats.
 */
#include "text/voEncoder.h"

#include "platform/voStream.h"
#include "text/voTranslator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vo {
namespace {

using M = TvoEncodeMethod;

// Writing leaves the source positioned at its end, so it is rewound before the conversion;
// otherwise the encoder would find nothing to read.
std::string Convert(TvoEncoder& AEncoder, const std::string& AInput, bool AEncode)
{
  TMemoryStream source;
  source.WriteBuffer(AInput.data(), static_cast<int64_t>(AInput.size()));
  source.SetPosition(0);
  TMemoryStream destination;
  if (AEncode)
    AEncoder.Encode(source, destination);
  else
    AEncoder.Decode(source, destination);
  return destination.DataString();
}

std::string Encode(M AMethod, const std::string& AInput, int32_t ACharsPerLine = 76, bool ASuppressCrlf = false)
{
  TvoEncoder encoder;
  encoder.SetEncodeMethod(AMethod);
  encoder.SetCharsPerLine(ACharsPerLine);
  encoder.SetSuppressCrlf(ASuppressCrlf);
  return Convert(encoder, AInput, true);
}

std::string Decode(M AMethod, const std::string& AInput)
{
  TvoEncoder encoder;
  encoder.SetEncodeMethod(AMethod);
  return Convert(encoder, AInput, false);
}

// The standard fixes the output of mt19937 for a seed, so two calls with the same arguments give
// the same bytes on every platform.
std::string RandomBytes(size_t ACount, uint32_t ASeed)
{
  std::mt19937 random(ASeed);
  std::string bytes(ACount, '\0');
  for (auto& b : bytes)
    b = static_cast<char>(random() & 0xFF);
  return bytes;
}

struct TKnownVector {
  M Method;
  std::string Plain;
  std::string Encoded;
};

TEST(TvoEncoder, KnownVectorsEncodeAndDecode)
{
  const std::string line57(57, 'x');
  // Each pair is checked in both directions, so only canonical encodings belong here. For
  // uuencoding, "Cat" is 43 61 74, in groups of six bits 16, 54, 5, 52; adding 32 gives "0V%T",
  // and the count 3 + 32 gives "#" in front. A short last group is not padded: "a" needs two
  // characters, 24 and 16, hence "80". In quoted-printable a CR LF pair passes through while a
  // lone CR is escaped.
  const std::vector<TKnownVector> cases = {
    {M::cmBase64, "abc", "YWJj"},
    {M::cmBase64, "ab", "YWI="},
    {M::cmBase64, "a", "YQ=="},
    {M::cmBase64, "\xFB\xFF", "+/8="},
    {M::cmQuotedPrintable, "\t", "=09"},
    {M::cmQuotedPrintable, "=", "=3D"},
    {M::cmQuotedPrintable, "a\r\nb", "a\r\nb"},
    {M::cmQuotedPrintable, "caf\xE9 ok ", "caf=E9 ok "},
    {M::cmQuotedPrintable, "x\ry", "x=0Dy"},
    {M::cmQuotedPrintable, "x\r", "x=0D"},
    {M::cmUUEncode, "Cat", "#0V%T\r\n`\r\n"},
    {M::cmUUEncode, "a", "!80\r\n`\r\n"},
    {M::cmUUEncode, "ab", "\"86(\r\n`\r\n"},
    {M::cmNone, std::string("\0\xFF\r\n", 4), std::string("\0\xFF\r\n", 4)},
    {M::cm8Bit, "any bytes", "any bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Plain);
    EXPECT_EQ(Encode(c.Method, c.Plain), c.Encoded);
    EXPECT_EQ(Decode(c.Method, c.Encoded), c.Plain);
  }
}

TEST(TvoEncoder, EffectiveLineLength)
{
  // Pairs of requested and effective length. Base64 gives whole groups of four and at least 64;
  // one above a multiple of four goes to an even number of groups, so 77 and 81 both give 80 (20
  // groups) but 85 gives 88 (22 groups). Quoted-printable is held between 4 and 132, and
  // uuencoding between 3 and 132. Without encoding, zero and negative requests give 76, and 1000
  // is accepted as it is.
  const std::vector<std::pair<M, std::vector<std::pair<int32_t, int32_t>>>> cases = {
    {M::cmBase64,
     {{0, 64}, {63, 64}, {64, 64}, {76, 76}, {77, 80}, {79, 80}, {81, 80}, {82, 84}, {83, 84}, {85, 88}, {86, 88}}},
    {M::cmQuotedPrintable, {{0, 4}, {-5, 4}, {3, 4}, {76, 76}, {132, 132}, {500, 132}}},
    {M::cmUUEncode, {{0, 3}, {2, 3}, {60, 60}, {200, 132}}},
    {M::cmNone, {{0, 76}, {-1, 76}, {1, 1}, {1000, 1000}}},
  };
  for (const auto& [method, lengths] : cases) {
    TvoEncoder encoder;
    encoder.SetEncodeMethod(method);
    for (const auto& [requested, effective] : lengths) {
      encoder.SetCharsPerLine(requested);
      EXPECT_EQ(encoder.GetLineLength(), effective) << "method " << int(method) << " requested " << requested;
    }
  }
}

TEST(TvoEncoder, Base64LineBreaking)
{
  // 57 bytes fill the 76 characters of a line, so the 58th stands alone on the second line as two
  // characters and "==".
  const std::string data = RandomBytes(58, 1);
  const std::string lines = Encode(M::cmBase64, data);
  ASSERT_EQ(lines.size(), 76u + 2 + 4);
  EXPECT_EQ(lines.substr(76, 2), "\r\n");
  EXPECT_EQ(lines.substr(80), "==");
  EXPECT_EQ(Encode(M::cmBase64, data, 76, true).size(), 80u);
  EXPECT_EQ(Encode(M::cmBase64, data, 76, true), lines.substr(0, 76) + lines.substr(78));

  // CharsPerLine 0 gives 64-character lines; an exact multiple ends without a line break.
  const std::string twoLines = Encode(M::cmBase64, RandomBytes(96, 2), 0);
  ASSERT_EQ(twoLines.size(), 64u + 2 + 64);
  EXPECT_EQ(twoLines.substr(64, 2), "\r\n");
}

TEST(TvoEncoder, Base64DecodingSkipsLineBreaksSpacesAndPadding)
{
  EXPECT_EQ(Decode(M::cmBase64, "YW\r\nJj Y\nWI= \r\n"), "abcab");
  // Y, Q, Y, Q are 24, 16, 24, 16, which join to the 24 bits of 61 06 10; decoding does not start
  // afresh after the padding.
  EXPECT_EQ(Decode(M::cmBase64, "YQ==YQ=="), "a\x06\x10"); // padding is only skipped
  // Three characters carry 18 bits: two bytes and two bits over.
  EXPECT_EQ(Decode(M::cmBase64, "YWJ"), "ab");             // leftover bits are dropped
}

TEST(TvoEncoder, Base64InvalidCharacterStopsOrRaises)
{
  TvoEncoder encoder;
  EXPECT_FALSE(encoder.DecodeError());
  try {
    // The default is to raise; the second half of the test switches to epContinue, where the same
    // kind of input sets DecodeError instead.
    Convert(encoder, "YWJj!YWJj", false);
    FAIL() << "no error";
  } catch (const EvoEncoderError& e) {
    EXPECT_EQ(e.ErrorCode(), -2);
    EXPECT_EQ(e.Message(), "Wrong symbols in source stream.");
  }
  encoder.SetErrorProcessing(TvoEncodeErrorProcessing::epContinue);
  // Small pieces: the bytes of earlier pieces and of the failing one up to the bad character.
  encoder.SetBatchSize(3);
  // "YWJj" gives "abc" and "YW" gives "a" with four bits over, which are dropped. The characters
  // after the "!" are valid but no longer decoded.
  EXPECT_EQ(Convert(encoder, "YWJjYW!JjYWJj", false), "abca");
  EXPECT_TRUE(encoder.DecodeError());
  // The next conversion on the same encoder starts clean: neither the error flag nor the leftover
  // bits carry over.
  EXPECT_EQ(Convert(encoder, "YWJj", false), "abc");
  EXPECT_FALSE(encoder.DecodeError());
}

TEST(TvoEncoder, UnsupportedMethodOnlyWhenThereAreBytes)
{
  TvoEncoder encoder;
  encoder.SetEncodeMethod(static_cast<TvoEncodeMethod>(9));
  // An empty source returns before the method is looked at, so the unknown value 9 raises nothing
  // here.
  EXPECT_EQ(Convert(encoder, "", true), "");
  try {
    Convert(encoder, "x", false);
    FAIL() << "no error";
  } catch (const EvoEncoderError& e) {
    EXPECT_EQ(e.ErrorCode(), -1);
    EXPECT_EQ(e.Message(), "Unsupported format.");
  }
}

TEST(TvoEncoder, QuotedPrintableSoftBreaks)
{
  const std::string letters(100, 'q');
  const std::string encoded = Encode(M::cmQuotedPrintable, letters);
  // With a length of 76 the line breaks after 71 letters, 72 characters with the "=", and the
  // other 29 letters follow.
  EXPECT_EQ(encoded, std::string(71, 'q') + "=\r\n" + std::string(29, 'q'));
  EXPECT_EQ(Encode(M::cmQuotedPrintable, letters, 76, true), letters);
  EXPECT_EQ(Decode(M::cmQuotedPrintable, encoded), letters);

  // The shortest line length still moves on: one character or escape per line.
  EXPECT_EQ(Encode(M::cmQuotedPrintable, "a=b", 0), "a=\r\n=3D=\r\nb");
  EXPECT_EQ(Decode(M::cmQuotedPrintable, "a=\r\n=3D=\r\nb"), "a=b");
}

TEST(TvoEncoder, QuotedPrintableDecodingTolerance)
{
  // A lone CR or LF is decoded as a full CR LF, but a CR LF pair counts once, so "\r\n\nx" holds
  // two breaks and not three. In a soft break the digit already read is dropped with it, as in
  // "=4\r\n". An "=" at the very end gives nothing.
  const std::vector<std::pair<std::string, std::string>> cases = {
    {"=41=4\r\nB", "AB"}, // an escape open at a line end is a soft break
    {"=41=\nB", "AB"},
    {"=4Z", "=4Z"}, // a broken escape is copied
    {"=Zx", "=Zx"},
    {"=4a=4A", "JJ"}, // both cases of hexadecimal digits
    {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd"},
    {"a\r\n\r\n", "a\r\n\r\n"},
    {"\r\n\nx", "\r\n\r\nx"},
    {"=", ""},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(Decode(M::cmQuotedPrintable, input), expected) << input;
}

TEST(TvoEncoder, UUEncodeLinesAndDecodingTolerance)
{
  // 57 bytes fill a line; the empty counted line follows, then the final line.
  const std::string full = RandomBytes(57, 3);
  const std::string encoded = Encode(M::cmUUEncode, full);
  // Count character, 57 / 3 * 4 = 76 characters and a line break, then two lines of "`" and a
  // break each. A source that ends in a partly filled line, such as "Cat", gets one such line.
  ASSERT_EQ(encoded.size(), 1u + 76 + 2 + 3 + 3);
  EXPECT_EQ(encoded[0], 'Y'); // 57 + 32
  EXPECT_EQ(encoded.substr(79), "`\r\n`\r\n");

  // The "begin" line is passed over, and what follows a zero count, such as "end", is not decoded.
  // In the last case the space is 0, so 0, 54, 5, 52 give 03 61 74.
  const std::vector<std::pair<std::string, std::string>> cases = {
    {"begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n", "Cat"},
    {"#0V%T", "Cat"},             // the last byte ends the line
    {"#0V%TXYZ\r\n", "Cat"},      // characters beyond the count are ignored
    {"\r\n\r\n#0V%T\n", "Cat"},   // empty lines give nothing
    {"#0V%T\n`\n#0V%T\n", "Cat"}, // a zero count ends the data
    {"!80\r\n\"86(\r\n", "aab"},
    {"# V%T", "\x03"
              "at"}, // space stands for 0 as well
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(Decode(M::cmUUEncode, input), expected) << input;
}

TEST(TvoEncoder, RoundTripsForEverySizeAndSetting)
{
  for (const M method : {M::cmBase64, M::cmQuotedPrintable, M::cmUUEncode}) {
    for (const int32_t charsPerLine : {0, 6, 76, 81, 132, 200}) {
      // The sizes lie around the three-byte group and the 57 bytes of a 76-character line; 70001
      // adds a long source with an incomplete last group.
      for (size_t size : {1, 2, 3, 4, 56, 57, 58, 100, 1000, 70001}) {
        // The seed follows from the size and line length in the failure message, so a failing case
        // can be rebuilt from it.
        const std::string data = RandomBytes(size, static_cast<uint32_t>(size * 7 + charsPerLine));
        const std::string encoded = Encode(method, data, charsPerLine);
        ASSERT_EQ(Decode(method, encoded), data)
          << "method " << int(method) << " line " << charsPerLine << " size " << size;
        // Uuencoded data is left out, as its decoder ignores what follows the counted characters
        // of a line and so depends on the line breaks.
        if (method != M::cmUUEncode) {
          ASSERT_EQ(Decode(method, Encode(method, data, charsPerLine, true)), data);
        }
      }
    }
  }
}

TEST(TvoEncoder, EncodedLinesRespectTheLineLength)
{
  for (const M method : {M::cmBase64, M::cmQuotedPrintable, M::cmUUEncode}) {
    for (const int32_t charsPerLine : {4, 40, 76, 100, 132}) {
      TvoEncoder encoder;
      encoder.SetEncodeMethod(method);
      encoder.SetCharsPerLine(charsPerLine);
      const std::string encoded = Convert(encoder, RandomBytes(5000, 9), true);
      size_t start = 0;
      while (start < encoded.size()) {
        size_t end = encoded.find("\r\n", start);
        if (end == std::string::npos)
          end = encoded.size();
        // A uuencoded line carries its count character in front.
        const int32_t countCharacter = method == M::cmUUEncode ? 1 : 0;
        // Measured against GetLineLength and not the request, which may be raised: Base64 makes 64
        // of both 4 and 40.
        ASSERT_LE(end - start, static_cast<size_t>(encoder.GetLineLength() + countCharacter))
          << "method " << int(method) << " line " << charsPerLine;
        // After a last line without a break this passes the end of the text, which ends the loop.
        start = end + 2;
      }
    }
  }
}

TEST(TvoEncoder, ProgressReports)
{
  struct TCase {
    M Method;
    bool Encoding;
    std::string Input;
  };
  const std::string text = std::string(200, 'a') + "\r\n" + std::string(10, 'b');
  const std::vector<TCase> cases = {
    {M::cmBase64, true, RandomBytes(3000, 4)},
    {M::cmBase64, false, Encode(M::cmBase64, RandomBytes(3000, 4))},
    {M::cmQuotedPrintable, true, text},
    {M::cmQuotedPrintable, false, Encode(M::cmQuotedPrintable, text)},
    {M::cmUUEncode, true, text},
    {M::cmUUEncode, false, Encode(M::cmUUEncode, text)},
    {M::cmNone, true, text},
  };
  for (const auto& c : cases) {
    // Method and direction in one number: even for decoding, odd for encoding.
    SCOPED_TRACE(int(c.Method) * 2 + c.Encoding);
    TvoEncoder encoder;
    encoder.SetEncodeMethod(c.Method);
    encoder.SetBatchSize(1000);
    std::vector<std::pair<int64_t, int64_t>> reports;
    encoder.OnProgress = [&](TObject* ASender, int64_t ADone, int64_t ATotal) {
      EXPECT_EQ(ASender, &encoder);
      reports.emplace_back(ADone, ATotal);
    };
    Convert(encoder, c.Input, c.Encoding);
    const auto size = static_cast<int64_t>(c.Input.size());
    // At least the opening report of 0 and one of progress; after that the amounts may repeat but
    // not fall, and they stay within the total.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), std::make_pair(int64_t{0}, size));
    for (size_t i = 1; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].second, size);
      EXPECT_LE(reports[i - 1].first, reports[i].first);
      EXPECT_LE(reports[i].first, size);
    }
    if (!(c.Method == M::cmUUEncode && !c.Encoding)) { // uudecoding stops at the zero count
      EXPECT_GE(reports.back().first, size - 1);
    }
    if (c.Method == M::cmBase64 && c.Encoding) {
      // For 3000 bytes the second report is 1501, so the reports do not simply follow the batch
      // size of 1000.
      EXPECT_EQ(reports[1].first, size / 2 + 1);
      EXPECT_EQ(reports.back().first, size);
    }
  }
  TvoEncoder encoder;
  int calls = 0;
  encoder.OnProgress = [&](TObject*, int64_t, int64_t) { ++calls; };
  Convert(encoder, "", true);
  Convert(encoder, "", false);
  // An empty source gives no report in either direction, not even the opening one.
  EXPECT_EQ(calls, 0);
}

TEST(TvoEncoder, SourcePositionAndTextConveniences)
{
  TMemoryStream source;
  source.WriteBuffer("xxabc", 5);
  // Encoding starts at the source's current position, so "xx" is left out, and it leaves the
  // source at its end, so the second call gives an empty string.
  source.SetPosition(2);
  TvoEncoder encoder;
  EXPECT_EQ(encoder.EncodeToString(source), "YWJj");
  EXPECT_EQ(encoder.EncodeToString(source), "");

  EXPECT_EQ(encoder.EncodeString("user:secret"), "dXNlcjpzZWNyZXQ=");
  TMemoryStream decoded;
  // The position stays behind the ">", and decoding writes from there without clearing the stream.
  decoded.WriteBuffer(">", 1);
  encoder.DecodeString("dXNlcjpzZWNyZXQ=", decoded);
  EXPECT_EQ(decoded.DataString(), ">user:secret");

  const std::string long100(100, 'z');
  const std::string base64 = TvoEncoder::EncodeString(long100, M::cmBase64);
  EXPECT_EQ(base64.find('\r'), std::string::npos);
  // 100 bytes make 34 groups of four characters, the last one padded, with no line break among
  // them.
  EXPECT_EQ(base64.size(), 136u);
  EXPECT_EQ(TvoEncoder::EncodeString(long100, M::cmQuotedPrintable), long100);
}

TEST(TvoEncoder, TextConveniencesConvertThroughTheCharacterSet)
{
  // The local code page is static state that other tests see too, so the destructor resets it even
  // when an exception leaves the test.
  struct TLocalCodePage {
    TLocalCodePage() { TvoTranslator::SetLocalCodePage("CP1251"); }
    ~TLocalCodePage() { TvoTranslator::SetLocalCodePage({}); }
  } codePage;
  TvoEncoder encoder;
  encoder.SetCharSet("koi8-r");
  // Cyrillic A is C0 in the local code page and E1 in KOI8-R.
  EXPECT_EQ(encoder.EncodeString("\xC0"), "4Q==");
  TMemoryStream decoded;
  encoder.DecodeString("4Q==", decoded);
  // DecodeString does not convert back: the stream gets the KOI8-R byte as it was encoded.
  EXPECT_EQ(decoded.DataString(), "\xE1");
  TMemoryStream source;
  source.WriteBuffer("\xE1", 1);
  source.SetPosition(0);
  // This method leaves the byte as it is, so the change from E1 to C0 comes from the character set
  // alone.
  encoder.SetEncodeMethod(M::cm8Bit);
  EXPECT_EQ(encoder.EncodeToString(source), "\xC0");
}

} // namespace
} // namespace vo
