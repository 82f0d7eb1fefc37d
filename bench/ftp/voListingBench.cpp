// Parsing of a 1,000,000-line Unix directory listing: through the parser registry as a
// listing is parsed after LIST, and straight through the Unix parser. Counted in lines.
#include "ftp/voFtpFileInfo.h"
#include "platform/voStringList.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

constexpr int kLineCount = 1000000;

// vsftpd-style lines: files, folders and links, dates with a year and with a time of day,
// sizes of every magnitude, names with blanks.
vo::TStringList UnixListing()
{
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kKinds[] = {"-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx", "-rwxr-x---"};
  std::mt19937 random(7);
  vo::TStringList lines;
  lines.Add("total " + std::to_string(kLineCount));
  char line[256];
  for (int i = 0; i < kLineCount; ++i) {
    const int kind = static_cast<int>(random() % 4);
    const uint64_t size = random() % 2 ? random() % 4096 : (static_cast<uint64_t>(random()) << 8);
    const char* month = kMonths[random() % 12];
    const int day = 1 + static_cast<int>(random() % 28);
    const bool recent = random() % 2 == 0;
    char when[16];
    if (recent)
      std::snprintf(when, sizeof when, "%02d:%02d", static_cast<int>(random() % 24), static_cast<int>(random() % 60));
    else
      std::snprintf(when, sizeof when, "%d", 1995 + static_cast<int>(random() % 30));
    std::snprintf(line, sizeof line, "%s    1 ftp      ftp      %12llu %s %2d %5s %s file %d%s", kKinds[kind],
                  static_cast<unsigned long long>(size), month, day, when, kind == 1 ? "folder" : "report", i,
                  kind == 2 ? ".lnk -> target" : ".dat");
    lines.Add(line);
  }
  return lines;
}

const vo::TStringList& Listing()
{
  static const vo::TStringList listing = UnixListing();
  return listing;
}

void BM_ParseDirectoryLines(benchmark::State& AState)
{
  const vo::TStringList& listing = Listing();
  int64_t sizes = 0;
  for (auto _ : AState) {
    vo::ParseDirectoryLines(listing, [&sizes](const vo::TvoFtpFileInfo& AEntry, const std::string&) {
      sizes += AEntry.ByteCount;
    });
  }
  benchmark::DoNotOptimize(sizes);
  AState.SetItemsProcessed(AState.iterations() * listing.Count());
}
BENCHMARK(BM_ParseDirectoryLines)->Unit(benchmark::kMillisecond);

void BM_UnixParser(benchmark::State& AState)
{
  const vo::TStringList& listing = Listing();
  const vo::TvoUnixFileInfoParser parser;
  vo::TvoFtpFileInfo entry;
  int64_t sizes = 0;
  for (auto _ : AState) {
    for (int i = 1; i < listing.Count(); ++i) {
      parser.ParseInto(entry, listing[i]);
      sizes += entry.ByteCount;
    }
  }
  benchmark::DoNotOptimize(sizes);
  AState.SetItemsProcessed(AState.iterations() * (listing.Count() - 1));
}
BENCHMARK(BM_UnixParser)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
