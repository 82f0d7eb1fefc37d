// Decompression of a 100 MiB gzip body by TvoGZipInflateStream and by zlib in the same run,
// and Base64 encoding and decoding of 100 MiB. Throughput is counted in uncompressed bytes
// (for Base64: the binary side).
#include "platform/voStream.h"
#include "text/voEncoder.h"
#include "text/voZLibStreams.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using vo::TBytes;

constexpr size_t kDataSize = 100u << 20;
constexpr size_t kPiece = 64 * 1024;  // what a network read typically hands over

/// A destination that only counts.
class TNullStream : public vo::TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t ACount) override { FWritten += ACount; return ACount; }
  int64_t Seek(int64_t, vo::TSeekOrigin) override { return FWritten; }
  void SetSize(int64_t) override {}
  int64_t Written() const { return FWritten; }

private:
  int64_t FWritten = 0;
};

/// Text-like runs (words, markup, line breaks), binary noise, byte runs and repeats.
TBytes MixedData(size_t ASize)
{
  static const char* const kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                       "226 ", "Transfer ", "complete.\r\n", "<td>", "</td>", "{\"id\": ", "},\n"};
  std::mt19937 random(42);
  TBytes data;
  data.reserve(ASize + 4096);
  while (data.size() < ASize) {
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
      const size_t from = data.size() - 1 - random() % 32000;
      for (size_t i = 0, n = 20 + random() % 400; i < n; ++i)
        data.push_back(data[from + i]);
    }
  }
  data.resize(ASize);
  return data;
}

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
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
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

void BM_Base64Encode(benchmark::State& AState)
{
  vo::TMemoryStream source;
  source.WriteBuffer(Plain().data(), static_cast<int64_t>(kDataSize));
  vo::TvoEncoder encoder;
  for (auto _ : AState) {
    source.SetPosition(0);
    TNullStream sink;
    encoder.Encode(source, sink);
    benchmark::DoNotOptimize(sink.Written());
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * kDataSize));
}

void BM_Base64Decode(benchmark::State& AState)
{
  vo::TMemoryStream plain;
  plain.WriteBuffer(Plain().data(), static_cast<int64_t>(kDataSize));
  plain.SetPosition(0);
  vo::TMemoryStream encoded;
  vo::TvoEncoder encoder;
  encoder.Encode(plain, encoded);
  for (auto _ : AState) {
    encoded.SetPosition(0);
    TNullStream sink;
    encoder.Decode(encoded, sink);
    if (sink.Written() != static_cast<int64_t>(kDataSize))
      AState.SkipWithError("wrong output size");
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * kDataSize));
}

} // namespace

BENCHMARK(BM_GZipInflateStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZLibInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
