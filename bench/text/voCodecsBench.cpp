// Decompression of a 100 MiB gzip body by TvoGZipInflateStream and by zlib in the same run;
// Base64, quoted-printable and uuencode encoding and decoding of 100 MiB; chunked decoding
// of a 100 MiB body; percent encoding and decoding of 16 MiB of URL text. Throughput is
// counted in plain bytes (the binary side, the decoded body, the unescaped text). Every
// benchmark checks its output against a reference verified once before it runs.
#include "http/voPercentEncoder.h"
#include "platform/voStream.h"
#include "text/voEncoder.h"
#include "text/voStreams.h"
#include "text/voZLibStreams.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using vo::TBytes;

// At 104,857,600 bytes the data fits zlib's 32-bit avail_in, so GZipped() can hand it all to a
// single deflate call.
constexpr size_t kDataSize = 100u << 20;
constexpr size_t kPiece = 64 * 1024; // what a network read typically hands over

/// A destination that only counts.
class TNullStream : public vo::TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t ACount) override
  {
    FWritten += ACount;
    return ACount;
  }
  int64_t Seek(int64_t, vo::TSeekOrigin) override { return FWritten; }
  void SetSize(int64_t) override {}
  int64_t Written() const { return FWritten; }

private:
  int64_t FWritten = 0;
};

/// Text-like runs (words, markup, line breaks), binary noise, byte runs and repeats.
TBytes MixedData(size_t ASize)
{
  static const char* const kWords[] = {"the ",          "quick ", "brown ", "fox ",      "jumps ",
                                       "over ",         "lazy ",  "dog ",   "226 ",      "Transfer ",
                                       "complete.\r\n", "<td>",   "</td>",  "{\"id\": ", "},\n"};
  // The fixed seed makes each run of the same build work on the same bytes, so timings of separate
  // runs can be compared.
  std::mt19937 random(42);
  TBytes data;
  // The loop overshoots ASize by less than one round. The longest round is noise of 256 + 1023 =
  // 1279 bytes (50 words of at most 11 bytes give 550), so 4096 spare bytes rule out a
  // reallocation.
  data.reserve(ASize + 4096);
  while (data.size() < ASize) {
    // On average six rounds in ten add words, two noise, one a byte run and one a repeat. A 9
    // drawn while the data has at most 40000 bytes adds nothing, and the loop draws again.
    const uint32_t kind = random() % 10;
    if (kind < 6) {
      for (int i = 0; i < 50; ++i) {
        const std::string word = kWords[random() % std::size(kWords)];
        data.insert(data.end(), word.begin(), word.end());
      }
    } else if (kind < 8) {
      for (int i = 0, n = 256 + random() % 1024; i < n; ++i)
        data.push_back(static_cast<uint8_t>(random()));
    } else if (kind == 8) {
      data.insert(data.end(), 1 + random() % 300, static_cast<uint8_t>(random()));
    } else if (data.size() > 40000) {
      // Starts 1 to 32000 bytes back from the end, within deflate's 32 KiB window, so a compressor
      // can code the repeat as a match. The 40000 byte minimum keeps the subtraction from going
      // below zero.
      const size_t from = data.size() - 1 - random() % 32000;
      // Copies byte by byte because the source may run into the bytes being appended: from a start
      // 3 bytes back, "abc" continues as "abcabc" and so on. The index stays valid since data
      // grows by one at each step.
      for (size_t i = 0, n = 20 + random() % 400; i < n; ++i)
        data.push_back(data[from + i]);
    }
  }
  data.resize(ASize);
  return data;
}

// Built on the first call and kept until the program ends, so callers may hold the reference, as
// TCheckingStream does. Benchmarks fetch such inputs before their timing loop to keep this work
// out of the measurement.
const TBytes& Plain()
{
  static const TBytes data = MixedData(kDataSize);
  return data;
}

const TBytes& GZipped()
{
  static const TBytes gzip = [] {
    const TBytes& plain = Plain();
    z_stream stream{};
    // 31 is 15 + 16: a 32 KiB window, with a gzip header and trailer instead of the zlib ones. 8
    // is zlib's default memory level.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // Asked after deflateInit2 so that the bound accounts for these settings. With that much room
    // one Z_FINISH call completes the stream, and any result but Z_STREAM_END is an error.
    TBytes out(deflateBound(&stream, static_cast<uLong>(plain.size())));
    stream.next_in = const_cast<Bytef*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
      throw std::runtime_error("deflate failed");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }();
  return gzip;
}

void BM_GZipInflateStream(benchmark::State& AState)
{
  const TBytes& gzip = GZipped();
  for (auto _ : AState) {
    TNullStream sink;
    vo::TvoGZipInflateStream stream(sink);
    for (size_t at = 0; at < gzip.size(); at += kPiece)
      stream.Write(gzip.data() + at, static_cast<int64_t>(std::min(kPiece, gzip.size() - at)));
    if (sink.Written() != static_cast<int64_t>(kDataSize) || !stream.MemberComplete())
      AState.SkipWithError("wrong output size");
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * kDataSize));
  AState.counters["ratio"] = static_cast<double>(gzip.size()) / kDataSize;
}

// The yardstick for BM_GZipInflateStream: the same body in the same pieces, decoded by direct zlib
// calls into a reused 16 KiB buffer.
void BM_ZLibInflate(benchmark::State& AState)
{
  const TBytes& gzip = GZipped();
  TBytes out(16384);
  for (auto _ : AState) {
    TNullStream sink;
    z_stream stream{};
    inflateInit2(&stream, 31);
    int result = Z_OK;
    for (size_t at = 0; at < gzip.size() && result != Z_STREAM_END; at += kPiece) {
      stream.next_in = const_cast<Bytef*>(gzip.data() + at);
      stream.avail_in = static_cast<uInt>(std::min(kPiece, gzip.size() - at));
      // A full output buffer may mean that zlib holds more output for this piece, so inflate runs
      // again until it leaves room. If nothing was left after an exact fill, the extra call
      // returns Z_BUF_ERROR without output, which ends this loop but not the outer one.
      do {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        result = inflate(&stream, Z_NO_FLUSH);
        sink.Write(out.data(), static_cast<int64_t>(out.size() - stream.avail_out));
      } while (stream.avail_out == 0 && result == Z_OK);
    }
    inflateEnd(&stream);
    if (sink.Written() != static_cast<int64_t>(kDataSize))
      AState.SkipWithError("wrong output size");
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * kDataSize));
}

/// A destination that compares what is written with the bytes it must be.
class TCheckingStream : public vo::TStream {
public:
  // Keeps a reference, not a copy: the expected bytes must outlive the stream.
  explicit TCheckingStream(const TBytes& AExpected) : FExpected(AExpected) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* ABuffer, int64_t ACount) override
  {
    const auto count = static_cast<size_t>(ACount);
    // FWritten doubles as the offset of the next expected byte. The length test comes first so
    // that memcmp never reads past the expected data: with 10 bytes expected and 8 written, a
    // write of 3 is a mismatch without a comparison.
    if (FWritten + count > FExpected.size() || std::memcmp(FExpected.data() + FWritten, ABuffer, count) != 0)
      FMismatch = true;
    FWritten += count;
    // Wrong data is accepted too, so the coder runs to its end and Matches() gives the verdict.
    return ACount;
  }
  int64_t Seek(int64_t, vo::TSeekOrigin) override { return static_cast<int64_t>(FWritten); }
  void SetSize(int64_t) override {}
  /// Every byte written as expected, and all of them.
  bool Matches() const { return !FMismatch && FWritten == FExpected.size(); }

private:
  const TBytes& FExpected;
  size_t FWritten = 0;
  bool FMismatch = false;
};

vo::TMemoryStream StreamOf(const TBytes& ABytes)
{
  vo::TMemoryStream stream;
  stream.WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  stream.SetPosition(0);
  return stream;
}

// The plain data encoded with AMethod, checked once by decoding it back.
const TBytes& Encoded(vo::TvoEncodeMethod AMethod)
{
  // One entry per method, shared by its encode and decode benchmarks. A std::map leaves its
  // elements in place when others are added, so references handed out earlier stay valid.
  static std::map<vo::TvoEncodeMethod, TBytes> cache;
  auto found = cache.find(AMethod);
  if (found != cache.end())
    return found->second;
  vo::TvoEncoder encoder;
  encoder.SetEncodeMethod(AMethod);
  vo::TMemoryStream plain = StreamOf(Plain());
  vo::TMemoryStream encoded;
  encoder.Encode(plain, encoded);
  encoded.SetPosition(0);
  vo::TMemoryStream back;
  encoder.Decode(encoded, back);
  // Throws before anything is cached, so an encoding that fails the round trip never becomes a
  // reference.
  if (back.Bytes() != Plain())
    throw std::runtime_error("the encoder does not decode what it encoded");
  return cache.emplace(AMethod, encoded.Bytes()).first->second;
}

void EncodeBenchmark(benchmark::State& AState, vo::TvoEncodeMethod AMethod)
{
  const TBytes& expected = Encoded(AMethod);
  vo::TMemoryStream source = StreamOf(Plain());
  vo::TvoEncoder encoder;
  encoder.SetEncodeMethod(AMethod);
  for (auto _ : AState) {
    // The previous pass has read the source, so each pass first rewinds it.
    source.SetPosition(0);
    TCheckingStream sink(expected);
    encoder.Encode(source, sink);
    if (!sink.Matches())
      AState.SkipWithError("wrong output");
  }
  // Both directions count the 100 MiB of plain data, not the encoded size, so encoding and
  // decoding rates compare directly.
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * kDataSize));
  AState.counters["ratio"] = static_cast<double>(expected.size()) / kDataSize;
}

void DecodeBenchmark(benchmark::State& AState, vo::TvoEncodeMethod AMethod)
{
  vo::TMemoryStream encoded = StreamOf(Encoded(AMethod));
  vo::TvoEncoder encoder;
  encoder.SetEncodeMethod(AMethod);
  for (auto _ : AState) {
    encoded.SetPosition(0);
    TCheckingStream sink(Plain());
    encoder.Decode(encoded, sink);
    if (!sink.Matches())
      AState.SkipWithError("wrong output");
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * kDataSize));
}

void BM_Base64Encode(benchmark::State& AState)
{
  EncodeBenchmark(AState, vo::TvoEncodeMethod::cmBase64);
}

void BM_Base64Decode(benchmark::State& AState)
{
  DecodeBenchmark(AState, vo::TvoEncodeMethod::cmBase64);
}

void BM_QuotedPrintableEncode(benchmark::State& AState)
{
  EncodeBenchmark(AState, vo::TvoEncodeMethod::cmQuotedPrintable);
}

void BM_QuotedPrintableDecode(benchmark::State& AState)
{
  DecodeBenchmark(AState, vo::TvoEncodeMethod::cmQuotedPrintable);
}

void BM_UUEncode(benchmark::State& AState)
{
  EncodeBenchmark(AState, vo::TvoEncodeMethod::cmUUEncode);
}

void BM_UUDecode(benchmark::State& AState)
{
  DecodeBenchmark(AState, vo::TvoEncodeMethod::cmUUEncode);
}

// The plain data as a chunked body: chunks of 1 byte to 64 KiB, some with extensions.
const TBytes& Chunked()
{
  static const TBytes body = [] {
    const TBytes& plain = Plain();
    std::mt19937 random(11);
    TBytes out;
    // A chunk averages about 24 KiB and its framing takes at most 20 bytes, so one percent extra
    // is ample.
    out.reserve(plain.size() + plain.size() / 100);
    for (size_t at = 0; at < plain.size();) {
      // On average three chunks in four have 1 to 65536 bytes and the fourth 1 to 64; min cuts the
      // last one to what is left. The size is never 0, which would mark the end of the body.
      const size_t size = std::min<size_t>(plain.size() - at, random() % 4 ? 1 + random() % 65536 : 1 + random() % 64);
      char line[64];
      // On average one line in eight has upper-case digits and an extension: a chunk of 26 bytes
      // starts with "1a" or with "1A;name=value".
      std::snprintf(line, sizeof line, random() % 8 ? "%zx\r\n" : "%zX;name=value\r\n", size);
      out.insert(out.end(), line, line + std::strlen(line));
      out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(at),
                 plain.begin() + static_cast<std::ptrdiff_t>(at + size));
      out.push_back('\r');
      out.push_back('\n');
      at += size;
    }
    const char* const end = "0\r\n\r\n";
    out.insert(out.end(), end, end + std::strlen(end));
    return out;
  }();
  return body;
}

void BM_ChunkedDecode(benchmark::State& AState)
{
  const TBytes& body = Chunked();
  for (auto _ : AState) {
    TCheckingStream sink(Plain());
    vo::TvoChunkedStream chunked(sink);
    // The pieces ignore chunk borders, so a size line, a CRLF or a chunk's data can be split
    // between two Write calls, and the decoder has to carry its state across them.
    for (size_t at = 0; at < body.size(); at += kPiece)
      chunked.Write(body.data() + at, static_cast<int64_t>(std::min(kPiece, body.size() - at)));
    if (!sink.Matches() || !chunked.Completed())
      AState.SkipWithError("wrong output");
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * kDataSize));
  AState.counters["ratio"] = static_cast<double>(body.size()) / kDataSize;
}

// 16 MiB of URL paths and queries: words, spaces, reserved and non-ASCII characters.
const std::string& UrlText()
{
  static const std::string text = [] {
    static const char* const kParts[] = {"/files/", "report", " ",   "2024",       "-",     "Übersicht",
                                         "?q=",     "a b",    "&x=", "%41",        "{id}",  "naïve",
                                         "#top",    "résumé", "/",   "index.html", "~user", "|"};
    std::mt19937 random(5);
    std::string out;
    // The last part may carry the text a few bytes past 16 MiB, so the rates use actual string
    // sizes instead of a constant.
    while (out.size() < (16u << 20))
      out += kParts[random() % std::size(kParts)];
    return out;
  }();
  return text;
}

// What decoding the URL text's encoding gives: the text, with its own escapes ("%41"),
// which the URL encoder keeps, decoded too.
const std::string& UrlDecoded()
{
  static const std::string decoded = [] {
    const std::string& text = UrlText();
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
      // Only the "%41" part contains a percent sign, so this one test finds each escape in the
      // text.
      const bool escape = text.compare(at, 3, "%41") == 0;
      out += escape ? 'A' : text[at];
      // Together with the loop's own ++at this skips all three characters: "a%41b" gives "aAb".
      at += escape ? 2 : 0;
    }
    return out;
  }();
  return decoded;
}

// The URL text encoded, checked once by decoding it back.
const std::string& UrlEncoded()
{
  static const std::string encoded = [] {
    std::string text = vo::TvoUrlEncoder().Encode(UrlText(), "UTF-8");
    const TBytes back = vo::TvoPercentEncoder().DecodeToBytes(text);
    // Compared with UrlDecoded() instead of UrlText(), since a "%41" that the encoder kept comes
    // back as "A".
    if (std::string(back.begin(), back.end()) != UrlDecoded())
      throw std::runtime_error("percent decoding does not give back the encoded text");
    return text;
  }();
  return encoded;
}

void BM_PercentEncode(benchmark::State& AState)
{
  const std::string& expected = UrlEncoded();
  const vo::TvoUrlEncoder encoder;
  for (auto _ : AState) {
    const std::string encoded = encoder.Encode(UrlText(), "UTF-8");
    if (encoded != expected)
      AState.SkipWithError("wrong output");
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * UrlText().size()));
}

void BM_PercentDecode(benchmark::State& AState)
{
  const std::string& encoded = UrlEncoded();
  const std::string& expected = UrlDecoded();
  const vo::TvoPercentEncoder decoder;
  for (auto _ : AState) {
    const TBytes decoded = decoder.DecodeToBytes(encoded);
    if (decoded.size() != expected.size() || std::memcmp(decoded.data(), expected.data(), expected.size()) != 0)
      AState.SkipWithError("wrong output");
  }
  // Counts the bytes produced, which are fewer than in UrlText() because each "%41" shrinks to one
  // byte.
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * expected.size()));
}

} // namespace

// MinTime has the library repeat the loop until a benchmark has run for at least two seconds.
BENCHMARK(BM_GZipInflateStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZLibInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuotedPrintableEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuotedPrintableDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UUEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UUDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChunkedDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PercentEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PercentDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
