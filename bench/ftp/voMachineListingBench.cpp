// Machine listings (MLSD) beside Unix long listings (LIST): 1,000,000 lines of each, as
// real servers write them, through a parser registry (the process-wide one for LIST, one
// holding the MLSD parser for MLSD) and straight through ParseMlsdLine as ListDirectory
// does after MLSD. Counted in lines.
#include "ftp/voFtpFileInfo.h"
#include "ftp/voFtpMlsd.h"
#include "ftp/voFtpParserRegistry.h"
#include "platform/voStringList.h"
#include "voSyntheticUnixListing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace {

// Neither listing here has a "total" line, so both hold exactly this many lines and the times
// compare line for line.
constexpr int kLineCount = 1000000;

// pyftpdlib-, ProFTPD- and pure-ftpd-style lines: files, folders and links, times with
// and without fractions, sizes of every magnitude, names with blanks.
vo::TStringList MlsdListing()
{
  // "file" stands twice so that a draw of 0 to 3 gives files half the time, folders and links a
  // quarter each. The link type carries its target within the fact's value.
  static const char* const kTypes[] = {"file", "dir", "OS.unix=slink:/srv/target", "file"};
  // The fixed seed gives each run of the same build the same lines, so that timings can be
  // compared.
  std::mt19937 random(11);
  vo::TStringList lines;
  char line[512];
  for (int i = 0; i < kLineCount; ++i) {
    const int kind = static_cast<int>(random() % 4);
    // Half the sizes are below 4096; the others are a 32-bit draw times 256, so just under 1 TiB
    // at most. The cast keeps the shift in 64 bits: a draw of 16,777,216 becomes 4,294,967,296.
    const unsigned long long size = random() % 2 ? random() % 4096 : (static_cast<unsigned long long>(random()) << 8);
    char modify[32];
    // Year to second without separators, as in 20240315103000, and ".123" after about a third of
    // them. Days stop at 28 so that every month has them.
    std::snprintf(modify, sizeof modify, "%04d%02d%02d%02d%02d%02d%s", 1995 + static_cast<int>(random() % 30),
                  1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28),
                  static_cast<int>(random() % 24), static_cast<int>(random() % 60), static_cast<int>(random() % 60),
                  random() % 3 == 0 ? ".123" : "");
    // The three styles take turns, so each gets a third of the lines. They differ in the order,
    // the letter case and the number of facts; the blank after the last ";" starts the name, which
    // has blanks of its own.
    switch (i % 3) {
    case 0:
      std::snprintf(line, sizeof line,
                    "modify=%s;perm=radfwMT;size=%llu;type=%s;unix.gid=1000;unix.mode=0o644;"
                    "unix.uid=1000; report file %d.dat",
                    modify, size, kTypes[kind], i);
      break;
    case 1:
      std::snprintf(line, sizeof line,
                    "modify=%s;perm=adfrw;size=%llu;type=%s;unique=FD01U%X;UNIX.group=100;"
                    "UNIX.groupname=staff;UNIX.mode=0644;UNIX.owner=1000;UNIX.ownername=alice; report file %d.dat",
                    modify, size, kTypes[kind], static_cast<unsigned>(i), i);
      break;
    default:
      std::snprintf(line, sizeof line,
                    "type=%s;size=%llu;modify=%s;UNIX.mode=0755;UNIX.uid=1000;UNIX.gid=1000;"
                    "unique=803g%x; report file %d.dat",
                    kTypes[kind], size, modify, static_cast<unsigned>(i), i);
      break;
    }
    lines.Add(line);
  }
  return lines;
}

// vsftpd-style lines in the same mix.
vo::TStringList UnixListing()
{
  vo::TStringList lines;
  vo::bench::AddUnixListingLines(lines, kLineCount);
  return lines;
}

// Made once, at the first call, and shared by both MLSD benchmarks, so they parse identical lines.
const vo::TStringList& Mlsd()
{
  static const vo::TStringList listing = MlsdListing();
  return listing;
}

const vo::TStringList& Unix()
{
  static const vo::TStringList listing = UnixListing();
  return listing;
}

// The LIST figure that the MLSD ones are set against.
void BM_UnixThroughRegistry(benchmark::State& AState)
{
  const vo::TStringList& listing = Unix();
  int64_t sizes = 0;
  for (auto _ : AState)
    vo::ParseDirectoryLines(
      listing, [&sizes](const vo::TvoFtpFileInfo& AEntry, const std::string&) { sizes += AEntry.ByteCount; });
  benchmark::DoNotOptimize(sizes);
  AState.SetItemsProcessed(AState.iterations() * listing.Count());
}
BENCHMARK(BM_UnixThroughRegistry)->Unit(benchmark::kMillisecond);

void BM_MlsdThroughRegistry(benchmark::State& AState)
{
  const vo::TStringList& listing = Mlsd();
  // Holds just the one parser, so no other format is tried on a line. It is set up before the loop
  // and takes over the parser through the unique_ptr.
  vo::TvoFtpFileInfoParserRegistry registry;
  registry.RegisterParser(std::make_unique<vo::TvoMlsdFileInfoParser>());
  vo::TvoFtpFileInfo entry;
  int64_t sizes = 0;
  for (auto _ : AState)
    for (int32_t i = 0; i < listing.Count(); ++i) {
      // The entry is reused, so it is emptied first; otherwise a fact absent from this line could
      // keep the value of the line before.
      entry.Clear();
      registry.ParseWithFirstRecognizing(entry, listing[i]);
      sizes += entry.ByteCount;
    }
  benchmark::DoNotOptimize(sizes);
  AState.SetItemsProcessed(AState.iterations() * listing.Count());
}
BENCHMARK(BM_MlsdThroughRegistry)->Unit(benchmark::kMillisecond);

// The same lines and the same Clear() as in BM_MlsdThroughRegistry, but without the registry: the
// difference between the two times is what the registry costs per listing.
void BM_MlsdLines(benchmark::State& AState)
{
  const vo::TStringList& listing = Mlsd();
  vo::TvoFtpFileInfo entry;
  int64_t sizes = 0;
  for (auto _ : AState)
    for (int32_t i = 0; i < listing.Count(); ++i) {
      entry.Clear();
      vo::ParseMlsdLine(entry, listing[i]);
      sizes += entry.ByteCount;
    }
  // Marks the sum as used, so that the parsing behind it cannot be optimized away.
  benchmark::DoNotOptimize(sizes);
  AState.SetItemsProcessed(AState.iterations() * listing.Count());
}
BENCHMARK(BM_MlsdLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
