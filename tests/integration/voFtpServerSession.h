#pragma once

#include "ftp/voFtp.h"
#include "support/voFtpServers.h"
#include "support/voTestCertificates.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace vo::test {

/// AFtp aimed at AServer on AHost as its test user; with ATls the test authority is
/// trusted and the component speaks TLS the way the server does.
inline void AimAtServer(TvoFtp& AFtp, const TFtpServerProcess& AServer, const std::string& AHost, int ATimeOutMs,
                        TFtpServerTls ATls = TFtpServerTls::stNone)
{
  AFtp.SetServer(AHost);
  AFtp.SetPort(AServer.Port());
  AFtp.SetUserName(AServer.UserName());
  AFtp.SetPassword(AServer.Password());
  AFtp.SetTimeOut(ATimeOutMs);
  if (ATls == TFtpServerTls::stNone)
    return;
  TrustTestCertificateAuthority();
  AFtp.SetUseTLS(ATls == TFtpServerTls::stExplicit ? ctExplicit : ctImplicit);
}

/// A file any server may read and overwrite as its own test user.
inline void WriteServedFile(const std::string& AFileName, const std::string& ABytes)
{
  std::ofstream(AFileName, std::ios::binary) << ABytes;
  ::chmod(AFileName.c_str(), 0666);
}

/// ASize bytes of seeded noise: the same for the same seed, unlike any text a server
/// might rewrite in transfer.
inline std::string Pattern(size_t ASize, uint32_t ASeed)
{
  std::string bytes(ASize, '\0');
  std::mt19937 random(ASeed);
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

/// The whole of a file a server wrote; empty when it cannot be read.
inline std::string ReadServedFile(const std::string& AFileName)
{
  std::ifstream file(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace vo::test
