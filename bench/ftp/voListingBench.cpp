// Parsing of a 1,000,000-line Unix directory listing: through the parser registry as a
// listing is parsed after LIST (from a string list, and from the received bytes through the
// line-cutting stream, as ListDirectory does), and straight through the Unix parser; and
// 200,000 lines of each other format through the registry. Counted in lines.
#include "ftp/voFtpFileInfo.h"
#include "ftp/voFtpLineStream.h"
#include "ftp/voFtpListingParser.h"
#include "ftp/voFtpParserRegistry.h"
#include "platform/voStringList.h"
#include "voSyntheticUnixListing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Counts the entries only: the listings built from it also hold the "total" line, so their Count()
// is 1,000,001.
constexpr int kLineCount = 1000000;

// A "total" line, as vsftpd starts its listings with, and kLineCount entries.
vo::TStringList UnixListing()
{
  vo::TStringList lines;
  lines.Add("total " + std::to_string(kLineCount));
  vo::bench::AddUnixListingLines(lines, kLineCount);
  return lines;
}

// Built on the first call and shared by the benchmarks that follow. Each of them fetches it before
// its timing loop, so making the lines is not timed. Callers must not change it.
const vo::TStringList& Listing()
{
  static const vo::TStringList listing = UnixListing();
  return listing;
}

// Summing the sizes in the callback gives the parse a result that is used; DoNotOptimize then
// keeps the compiler from dropping the sum.
void BM_ParseDirectoryLines(benchmark::State& AState)
{
  const vo::TStringList& listing = Listing();
  int64_t sizes = 0;
  for (auto _ : AState) {
    vo::ParseDirectoryLines(
      listing, [&sizes](const vo::TvoFtpFileInfo& AEntry, const std::string&) { sizes += AEntry.ByteCount; });
  }
  benchmark::DoNotOptimize(sizes);
  // Count() includes the "total" line, since the registry is handed that one too.
  AState.SetItemsProcessed(AState.iterations() * listing.Count());
}
BENCHMARK(BM_ParseDirectoryLines)->Unit(benchmark::kMillisecond);

// The parser is called directly, with no registry to choose it, and one entry object takes the
// result of every line in turn.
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

// The listing as it comes off the data connection, in 64 KiB pieces.
const std::string& ListingBytes()
{
  // A second copy of the whole listing, joined into one string and kept until the process ends.
  // The first call also builds Listing() if no benchmark has done so yet.
  static const std::string bytes = Listing().Text();
  return bytes;
}

void BM_ListingStream(benchmark::State& AState)
{
  const std::string& bytes = ListingBytes();
  constexpr size_t kPiece = 64 * 1024;
  int64_t sizes = 0;
  int64_t entries = 0;
  for (auto _ : AState) {
    // Parser and stream are made anew in each iteration, as for a fresh listing, so their
    // construction is timed. The stream's callback holds a reference to the parser, so the parser
    // must be declared first and outlive it.
    vo::TvoFtpListingParser listing(vo::ParserRegistry(), [&](const vo::TvoFtpFileInfo& AEntry, const std::string&) {
      sizes += AEntry.ByteCount;
      entries += AEntry.Name.empty() ? 0 : 1;
    });
    vo::TvoFtpLineStream stream(0, [&listing](std::string_view ALine) { listing.AddLine(ALine); });
    // Pieces end wherever 64 KiB falls, often inside a line, which the stream has to join again.
    // The last piece is what remains: 150,000 bytes would go as 65,536, 65,536 and 18,928.
    for (size_t at = 0; at < bytes.size(); at += kPiece)
      stream.WriteBuffer(bytes.data() + at, static_cast<int64_t>(std::min(kPiece, bytes.size() - at)));
    // The stream feeds the parser, so it is finished first; the parser may be finished only when
    // no more lines can come.
    stream.Finish();
    listing.Finish();
  }
  // Entries add up over all iterations, hence the product. It uses kLineCount and not Count(), as
  // the "total" line must not give a named entry.
  if (entries != AState.iterations() * kLineCount)
    AState.SkipWithError("lines were not recognized");
  benchmark::DoNotOptimize(sizes);
  AState.SetItemsProcessed(AState.iterations() * Listing().Count());
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * bytes.size()));
}
BENCHMARK(BM_ListingStream)->Unit(benchmark::kMillisecond);

// 200,000 lines made from the samples of one format, through the registry.
void FormatThroughRegistry(benchmark::State& AState, std::vector<std::string> ASamples)
{
  // ASamples must not be empty, as its size is the divisor below. With two samples, even lines get
  // the first and odd lines the second, 100,000 of each.
  vo::TStringList lines;
  for (int i = 0; i < 200000; ++i)
    lines.Add(ASamples[static_cast<size_t>(i) % ASamples.size()]);
  int64_t entries = 0;
  for (auto _ : AState) {
    vo::ParseDirectoryLines(lines, [&entries](const vo::TvoFtpFileInfo& AEntry, const std::string&) {
      entries += AEntry.Name.empty() ? 0 : 1;
    });
  }
  // There is no header line here, so every line has to give an entry with a name. Only names are
  // checked: a wrongly read size or date would not show.
  if (entries != AState.iterations() * lines.Count())
    AState.SkipWithError("lines were not recognized");
  AState.SetItemsProcessed(AState.iterations() * lines.Count());
}

void BM_MsDosThroughRegistry(benchmark::State& AState)
{
  // Covers both date styles, a two-digit year with AM/PM and a four-digit year with a 24-hour
  // clock. The file's 6,442,450,944 bytes (6 GiB) do not fit in 32 bits.
  FormatThroughRegistry(
    AState, {"01-15-24  03:45PM       <DIR>          My Folder", "10-03-2023  21:07          6442450944 big.iso"});
}
BENCHMARK(BM_MsDosThroughRegistry)->Unit(benchmark::kMillisecond);

void BM_EplfThroughRegistry(benchmark::State& AState)
{
  // The file carries a size (s280), the folder only the "/" fact; in both the name follows the
  // tab.
  FormatThroughRegistry(AState, {"+i8388621.48594,m825718503,r,s280,\tdjb.html", "+i8388621.29609,m824255902,/,\tdev"});
}
BENCHMARK(BM_EplfThroughRegistry)->Unit(benchmark::kMillisecond);

void BM_VmsThroughRegistry(benchmark::State& AState)
{
  FormatThroughRegistry(
    AState, {"00README.TXT;3          2/3          13-JUN-2024 14:20:05  [GROUP,OWNER]    (RWED,RWED,RE,RE)",
             "CORE.DIR;1              1/3          15-MAR-2023 09:01:44  [SYSTEM]         (RWE,RWE,RE,RE)"});
}
BENCHMARK(BM_VmsThroughRegistry)->Unit(benchmark::kMillisecond);

void BM_MvsThroughRegistry(benchmark::State& AState)
{
  // Two layouts with different columns: a data set with its volume and record format, then a
  // member with its version and dates.
  FormatThroughRegistry(AState, {"WYOSPT 3390   2024/06/13  3  150  FB      80 27920  PO  SOURCE.CNTL",
                                 "MEMBER1   01.03 2022/01/15 2024/06/13 14:20    45    40     5 USERID"});
}
BENCHMARK(BM_MvsThroughRegistry)->Unit(benchmark::kMillisecond);

void BM_NetWareThroughRegistry(benchmark::State& AState)
{
  // One date with a time of day and one with a year.
  FormatThroughRegistry(AState, {"d [R----F--] supervisor            512       Jan 16 18:53    login",
                                 "- [RWCEAFMS] rhesus             214059       Oct 20  2015    cx.exe"});
}
BENCHMARK(BM_NetWareThroughRegistry)->Unit(benchmark::kMillisecond);

void BM_Os2ThroughRegistry(benchmark::State& AState)
{
  FormatThroughRegistry(AState, {"           0           DIR   05-12-97   16:44  PSFONTS",
                                 "     825583      A          05-12-97   16:44  README.TXT"});
}
BENCHMARK(BM_Os2ThroughRegistry)->Unit(benchmark::kMillisecond);

void BM_UnixVariantThroughRegistry(benchmark::State& AState)
{
  // A month name that is not English with a size grouped by a dot, then an ISO date in place of
  // the month and day columns.
  FormatThroughRegistry(AState, {"-rw-r--r-- 1 hans users 1.234 Mär 15 10:30 datei.txt",
                                 "drwxr-xr-x 2 user group 4096 2024-03-15 10:30 ordner"});
}
BENCHMARK(BM_UnixVariantThroughRegistry)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
