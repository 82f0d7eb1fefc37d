// One directory listing with TvoFtp in a process of its own, for the listing memory
// script: prints the entries reported, the listing's bytes (or the error that ended it) and
// the peak resident memory of the process (getrusage maxrss), so each case is measured alone.
#include "ftp/voFtp.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s host port list|mlsd|readlist|nlst [user password]\n", argv[0]);
    return 2;
  }
  int64_t entries = 0;
  int64_t bytes = 0;
  try {
    vo::TvoFtp ftp;
    ftp.SetServer(argv[1]);
    ftp.SetPort(std::atoi(argv[2]));
    ftp.SetUserName(argc > 4 ? argv[4] : "bench");
    ftp.SetPassword(argc > 5 ? argv[5] : "bench");
    ftp.SetPassiveMode(true);
    ftp.SetDisableGuiProcessing(true);
    ftp.SetTimeOut(120000);
    ftp.Open();
    const bool nlst = std::strcmp(argv[3], "nlst") == 0;
    if (nlst || std::strcmp(argv[3], "readlist") == 0) {
      vo::TStringList list;
      ftp.ReadList(list, "", !nlst);
      entries = list.Count();
      for (int32_t i = 0; i < list.Count(); ++i)
        bytes += static_cast<int64_t>(list[i].size()) + 2;
    } else {
      ftp.SetUseMlsd(std::strcmp(argv[3], "mlsd") == 0);
      ftp.OnDirectoryListing = [&](vo::TObject*, const vo::TvoFtpFileInfo& AEntry, const std::string& ASource) {
        entries += AEntry.Name.empty() ? 0 : 1;
        bytes += static_cast<int64_t>(ASource.size()) + 2;
      };
      ftp.ListDirectory("");
    }
    ftp.Close();
  } catch (const std::exception& e) {
    std::printf("error: %s ", e.what());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("entries %lld bytes %lld peak_rss_kib %ld\n", static_cast<long long>(entries),
              static_cast<long long>(bytes), usage.ru_maxrss);
  return 0;
}
