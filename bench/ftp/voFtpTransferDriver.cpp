// A tiny FTP client for the end-to-end benchmark script: one download or upload with
// TvoFtp, timed, the throughput printed as "<bytes> <seconds>".
#include "ftp/voFtp.h"
#include "platform/voStream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Takes every byte and keeps only the count, as curl's -o /dev/null does.
class TDiscard : public vo::TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t ACount) override
  {
    FPosition += ACount;
    FSize = std::max(FSize, FPosition);
    return ACount;
  }
  int64_t Seek(int64_t AOffset, vo::TSeekOrigin AOrigin) override
  {
    FPosition = AOrigin == vo::TSeekOrigin::soBeginning ? AOffset
              : AOrigin == vo::TSeekOrigin::soCurrent   ? FPosition + AOffset
                                                        : FSize + AOffset;
    return FPosition;
  }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t ASize) override { FSize = ASize; }

private:
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

} // namespace

int main(int argc, char** argv)
{
  if (argc < 9) {
    std::fprintf(stderr, "usage: %s get|put host port user password remote local|- batch [tls]\n", argv[0]);
    return 2;
  }
  const bool download = std::strcmp(argv[1], "get") == 0;
  try {
    vo::TvoFtp ftp;
    ftp.SetServer(argv[2]);
    ftp.SetPort(std::atoi(argv[3]));
    ftp.SetUserName(argv[4]);
    ftp.SetPassword(argv[5]);
    ftp.SetBatchSize(std::atoi(argv[8]));
    ftp.SetDisableGuiProcessing(true);
    if (argc > 9 && std::strcmp(argv[9], "tls") == 0) {
      ftp.SetUseTLS(vo::ctExplicit);
      ftp.OnVerifyServer = [](vo::TObject*, vo::TvoCertificate*, const std::string&, int32_t, bool& AVerified) {
        AVerified = true; // the script's own server with a throw-away certificate
      };
    }
    ftp.SetPassiveMode(true);
    ftp.Open();
    const auto start = std::chrono::steady_clock::now();
    int64_t bytes = 0;
    if (download) {
      if (std::strcmp(argv[7], "-") == 0) {
        TDiscard sink;
        ftp.RetrieveFile(argv[6], sink, 0, -1);
        bytes = sink.Size();
      } else {
        vo::TFileStream file(argv[7], vo::TFileMode::fmCreate);
        ftp.RetrieveFile(argv[6], file, 0, -1);
        bytes = file.Size();
      }
    } else {
      vo::TFileStream file(argv[7], vo::TFileMode::fmOpenRead);
      ftp.StoreFile(file, argv[6], 0, -1);
      bytes = file.Size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld %.3f\n", static_cast<long long>(bytes), seconds);
    ftp.Close();
  } catch (const vo::Exception& e) {
    std::fprintf(stderr, "error: %s (%d)\n", e.what(), e.ErrorCode());
    return 1;
  }
  return 0;
}
