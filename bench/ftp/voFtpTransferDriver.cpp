// A tiny FTP client for the end-to-end benchmark script: one download or upload with
// TvoFtp, or many small files up and then down in one session; the bytes moved and the
// seconds of the transfers printed as "<bytes> <seconds>".
#include "ftp/voFtp.h"
#include "platform/voStream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
    FPosition = vo::SeekTarget(AOffset, AOrigin, FPosition, FSize);
    return FPosition;
  }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t ASize) override { FSize = ASize; }

private:
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

// "tls12" and "tls13" pin the version; "tls" takes what both sides prefer. The server is
// verified against ACaFile when one is given; else every certificate passes, as with
// curl's and voftp's --insecure (the script's own server with a throw-away certificate).
void UseTls(vo::TvoFtp& AFtp, const std::string& AMode, const char* ACaFile)
{
  AFtp.SetUseTLS(vo::ctExplicit);
  if (AMode != "tls") {
    AFtp.SetUseSystemTLSFlags(false);
    AFtp.SetTLSFlags(AMode == "tls13" ? vo::TvoTlsFlags{vo::tfUseTLS13} : vo::TvoTlsFlags{vo::tfUseTLS12});
  }
  if (ACaFile)
    AFtp.SetTrustedCAFile(ACaFile);
  else
    AFtp.SetCertificateFlags({vo::cfIgnoreChainPolicyErrors});
}

int64_t Download(vo::TvoFtp& AFtp, const char* ARemote, const char* ALocal)
{
  if (std::strcmp(ALocal, "-") == 0) {
    TDiscard sink;
    AFtp.RetrieveFile(ARemote, sink, 0, -1);
    return sink.Size();
  }
  vo::TFileStream file(ALocal, vo::TFileMode::fmCreate);
  AFtp.RetrieveFile(ARemote, file, 0, -1);
  return file.Size();
}

int64_t Upload(vo::TvoFtp& AFtp, const char* ARemote, const char* ALocal)
{
  vo::TFileStream file(ALocal, vo::TFileMode::fmOpenRead);
  AFtp.StoreFile(file, ARemote, 0, -1);
  return file.Size();
}

// Every file of the folder ALocal up into the remote folder ARemote, then each one down
// again into ALocal/back.
int64_t UpThenDown(vo::TvoFtp& AFtp, const char* ARemote, const char* ALocal)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(ALocal))
    if (entry.is_regular_file())
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::string local = ALocal;
  std::filesystem::create_directories(local + "/back");
  AFtp.ChangeDirectory(ARemote);
  int64_t bytes = 0;
  for (const std::string& name : names)
    bytes += Upload(AFtp, name.c_str(), (local + "/" + name).c_str());
  for (const std::string& name : names)
    bytes += Download(AFtp, name.c_str(), (local + "/back/" + name).c_str());
  return bytes;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 9) {
    std::fprintf(
      stderr,
      "usage: %s get|put|many host port user password remote local|-|folder batch [plain|tls|tls12|tls13 [ca-file]]\n",
      argv[0]);
    return 2;
  }
  const std::string operation = argv[1];
  try {
    vo::TvoFtp ftp;
    ftp.SetServer(argv[2]);
    ftp.SetPort(std::atoi(argv[3]));
    ftp.SetUserName(argv[4]);
    ftp.SetPassword(argv[5]);
    ftp.SetBatchSize(std::atoi(argv[8]));
    ftp.SetDisableGuiProcessing(true);
    if (argc > 9 && std::strncmp(argv[9], "tls", 3) == 0)
      UseTls(ftp, argv[9], argc > 10 ? argv[10] : nullptr);
    ftp.SetPassiveMode(true);
    ftp.Open();
    const auto start = std::chrono::steady_clock::now();
    int64_t bytes = 0;
    if (operation == "get")
      bytes = Download(ftp, argv[6], argv[7]);
    else if (operation == "put")
      bytes = Upload(ftp, argv[6], argv[7]);
    else
      bytes = UpThenDown(ftp, argv[6], argv[7]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld %.3f\n", static_cast<long long>(bytes), seconds);
    ftp.Close();
  } catch (const vo::Exception& e) {
    std::fprintf(stderr, "error: %s (%d)\n", e.what(), e.ErrorCode());
    return 1;
  }
  return 0;
}
