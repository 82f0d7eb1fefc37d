#pragma once

#include "platform/voStringList.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace vo::bench {

/// Appends ACount vsftpd-style LIST lines to ALines, the same for every run: files, folders
/// and links, dates with a year and with a time of day, sizes of every magnitude, names
/// with blanks.
inline void AddUnixListingLines(TStringList& ALines, int ACount)
{
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kKinds[] = {"-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx", "-rwxr-x---"};
  std::mt19937 random(7);
  char line[256];
  for (int i = 0; i < ACount; ++i) {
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
    ALines.Add(line);
  }
}

} // namespace vo::bench
