// The FTP component with the ptHttpConnect proxy type against a real squid: its own tunnel
// proxy carries the control connection and every passive data connection, plain and with
// explicit TLS inside the tunnels.

#include "ftp/voFtp.h"
#include "proxy/voHttpProxy.h"

#include "platform/voStream.h"
#include "support/voFtpServers.h"
#include "support/voProxyServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::TFtpServerProcess;
using test::TFtpServerTls;
using test::TProxyServer;

constexpr int kTimeOutMs = 20000;

using test::TFtpServerKind;

struct THttpConnectCase {
  const char* Name;
  TFtpServerKind Server;
  TFtpServerTls Tls;
  TProxyServer::TAuthentication Authentication;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const THttpConnectCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

std::string Pattern(size_t ASize, uint32_t ASeed)
{
  std::string bytes(ASize, '\0');
  std::mt19937 random(ASeed);
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

std::string ReadLocalFile(const std::string& AFileName)
{
  std::ifstream file(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class FtpHttpConnectTest : public testing::TestWithParam<THttpConnectCase> {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }

  void SetUp() override
  {
    const THttpConnectCase& c = GetParam();
    std::string missing;
    VO_REQUIRE_PEER(TProxyServer::Available(TProxyServer::TKind::pkSquid, c.Authentication, missing), missing);
    std::string error;
    Ftpd = test::NewFtpServer(c.Server, missing);
    VO_REQUIRE_PEER(Ftpd, missing);
    ASSERT_TRUE(Ftpd->Start(c.Tls, error)) << error;
    Ftp.SetUserName(Ftpd->UserName());
    Ftp.SetPassword(Ftpd->Password());
    ASSERT_TRUE(Squid.Start(TProxyServer::TKind::pkSquid, c.Authentication, error)) << error;

    TvoFtpProxySettings settings;
    settings.SetProxyType(TvoFtpProxyType::ptHttpConnect);
    settings.SetServer("127.0.0.1");
    settings.SetPort(Squid.Port());
    if (c.Authentication != TProxyServer::TAuthentication::saNone) {
      settings.SetUserName(TProxyServer::UserName());
      settings.SetPassword(TProxyServer::Password());
    }
    Ftp.SetProxySettings(settings);
    Ftp.SetServer("localhost");
    Ftp.SetPort(Ftpd->Port());
    Ftp.SetTimeOut(kTimeOutMs);
    if (c.Tls == TFtpServerTls::stExplicit)
      Ftp.SetUseTLS(ctExplicit);
    Ftp.SetPassiveMode(true);
  }

  void Open()
  {
    try {
      Ftp.Open();
    } catch (const Exception& e) {
      FAIL() << e.what() << " (" << e.ErrorCode() << ")\n" << Ftpd->Log() << "\n" << Squid.Log();
    }
  }

  std::unique_ptr<TFtpServerProcess> Ftpd;
  TProxyServer Squid;
  TvoFtp Ftp;
};

TEST_P(FtpHttpConnectTest, LoginListDownloadAndUploadThroughTheOwnTunnelProxy)
{
  const std::string content = Pattern(300000, 11);
  {
    const std::string file = Ftpd->Root() + "/down.bin";
    std::ofstream(file, std::ios::binary) << content;
    ::chmod(file.c_str(), 0666);
  }
  Open();
  ASSERT_TRUE(Ftp.Active());
  ASSERT_NE(Ftp.TunnelProxy(), nullptr);
  EXPECT_EQ(Ftp.TunnelProxy()->TargetServer(), "localhost");
  EXPECT_EQ(Ftp.TunnelProxy()->TargetPort(), Ftpd->Port());
  std::vector<std::string> tunnels;
  Ftp.TunnelProxy()->OnSendRequest = [&](TObject*, const std::string& AHost, int32_t APort, TStringList&) {
    tunnels.push_back(AHost + ":" + std::to_string(APort));
  };

  std::vector<std::string> names;
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
    names.push_back(AInfo.Name);
  };
  try {
    Ftp.ListDirectory("");
    TMemoryStream downloaded;
    Ftp.RetrieveFile("down.bin", downloaded, 0, -1);
    EXPECT_TRUE(downloaded.DataString() == content) << "downloaded " << downloaded.Size() << " bytes";

    TMemoryStream upload;
    upload.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    Ftp.StoreFile(upload, "up.bin", 0, -1);
  } catch (const Exception& e) {
    FAIL() << e.what() << " (" << e.ErrorCode() << ")\n" << Ftpd->Log() << "\n" << Squid.Log();
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "down.bin"), names.end());
  EXPECT_TRUE(ReadLocalFile(Ftpd->Root() + "/up.bin") == content);

  // Active mode cannot work through the tunnel and is refused before anything is sent.
  Ftp.SetPassiveMode(false);
  TMemoryStream unused;
  try {
    Ftp.RetrieveFile("down.bin", unused, 0, -1);
    ADD_FAILURE() << "active mode through the proxy was not refused";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), ftePassiveModeRequired);
  }
  Ftp.Close();

  // One tunnel per data connection, each to the server the client named; with Basic each
  // CONNECT is first challenged and then sent again with the credentials.
  const bool challenged = GetParam().Authentication != TProxyServer::TAuthentication::saNone;
  ASSERT_EQ(tunnels.size(), challenged ? 6u : 3u);
  for (const std::string& tunnel : tunnels)
    EXPECT_EQ(tunnel.rfind("localhost:", 0), 0u) << tunnel;
}

// pyftpdlib with TLS is left out: through a proxy the data connection is up before the
// transfer command, and its TLS hello, on another proxy connection, may overtake that
// command; Debian's pyftpdlib 1.5.7 then drops the data connection mid-handshake.
constexpr auto kNoAuth = TProxyServer::TAuthentication::saNone;
constexpr auto kBasic = TProxyServer::TAuthentication::saBasic;

INSTANTIATE_TEST_SUITE_P(
  Squid, FtpHttpConnectTest,
  testing::Values(THttpConnectCase{"VsftpdPlain", TFtpServerKind::skVsftpd, TFtpServerTls::stNone, kNoAuth},
                  THttpConnectCase{"VsftpdPlainWithBasic", TFtpServerKind::skVsftpd, TFtpServerTls::stNone, kBasic},
                  THttpConnectCase{"VsftpdExplicitTls", TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit, kNoAuth},
                  THttpConnectCase{"VsftpdExplicitTlsWithBasic", TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit,
                                   kBasic},
                  THttpConnectCase{"PyFtpdPlain", TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, kNoAuth},
                  THttpConnectCase{"PyFtpdPlainWithBasic", TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, kBasic}),
  [](const testing::TestParamInfo<THttpConnectCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
