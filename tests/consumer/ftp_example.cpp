// Logs in, lists the start folder and downloads one file: ftp_example HOST PORT USER PASSWORD FILE
#include <voftp/ftp/voFtp.h>
#include <voftp/platform/voStream.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
  if (argc != 6)
    return 2;
  try {
    vo::TvoFtp ftp;
    ftp.SetServer(argv[1]);
    ftp.SetPort(std::atoi(argv[2]));
    ftp.SetUserName(argv[3]);
    ftp.SetPassword(argv[4]);
    ftp.Open();
    vo::TStringList names;
    ftp.ReadList(names, "", false);
    for (int i = 0; i < names.Count(); ++i)
      std::puts(names[i].c_str());
    vo::TFileStream file(argv[5], vo::TFileMode::fmCreate);
    ftp.RetrieveFile(argv[5], file, 0, -1);
    ftp.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
