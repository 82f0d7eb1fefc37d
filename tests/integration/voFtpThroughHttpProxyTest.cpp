// The FTP component through a real squid: the control connection and every passive data
// connection run through CONNECT tunnels of one HTTP proxy component.

#include "ftp/voFtp.h"
#include "proxy/voHttpProxy.h"

#include "platform/voStream.h"
#include "support/voFtpServers.h"
#include "support/voProxyServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::TFtpServerTls;
using test::TProxyServer;
using test::TVsftpdServer;

constexpr int kTimeOutMs = 20000;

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

struct TFtpProxyCase {
  const char* Name;
  TFtpServerTls Tls;
  TProxyServer::TAuthentication Authentication;
  /// A SOCKS firewall is set as well; nothing listens there, and with the proxy no
  /// connection may go to it.
  bool FirewallToo = false;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TFtpProxyCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class FtpThroughSquidTest : public testing::TestWithParam<TFtpProxyCase> {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }

  void SetUp() override
  {
    const TFtpProxyCase& c = GetParam();
    std::string missing;
    VO_REQUIRE_PEER(TProxyServer::Available(TProxyServer::TKind::pkSquid, c.Authentication, missing), missing);
    VO_REQUIRE_PEER(TVsftpdServer::Available(), "vsftpd is not installed");
    std::string error;
    ASSERT_TRUE(Squid.Start(TProxyServer::TKind::pkSquid, c.Authentication, error)) << error;
    ASSERT_TRUE(Ftpd.Start(c.Tls, error)) << error;
    Proxy.SetServer("127.0.0.1");
    Proxy.SetPort(Squid.Port());
    if (c.Authentication != TProxyServer::TAuthentication::saNone) {
      Proxy.SetUserName(TProxyServer::UserName());
      Proxy.SetPassword(TProxyServer::Password());
    }
    Proxy.OnSendRequest = [this](TObject*, const std::string& AHost, int32_t APort, TStringList&) {
      Tunnels.push_back(AHost + ":" + std::to_string(APort));
    };
    Ftp.SetServer("localhost");
    Ftp.SetPort(Ftpd.Port());
    Ftp.SetUserName(TVsftpdServer::TestUserName());
    Ftp.SetPassword(TVsftpdServer::TestPassword());
    Ftp.SetTimeOut(kTimeOutMs);
    Ftp.SetPassiveMode(true);
    Ftp.SetProxy(&Proxy);
    if (c.FirewallToo) {
      TvoFirewallSettings firewall;
      firewall.SetFirewallType(TvoFirewallType::ftSocks5);
      firewall.SetServer("127.0.0.1");
      firewall.SetPort(1);
      Ftp.SetFirewallSettings(firewall);
    }
  }

  void Open()
  {
    try {
      Ftp.Open();
    } catch (const Exception& e) {
      FAIL() << e.what() << " (" << e.ErrorCode() << ")\n" << Ftpd.Log() << "\n" << Squid.Log();
    }
  }

  TProxyServer Squid;
  TVsftpdServer Ftpd;
  TvoHttpProxy Proxy;
  std::vector<std::string> Tunnels;
  TvoFtp Ftp;
};

TEST_P(FtpThroughSquidTest, LoginListDownloadAndUploadInPassiveMode)
{
  const std::string content = Pattern(300000, 7);
  {
    const std::string file = Ftpd.Root() + "/down.bin";
    std::ofstream(file, std::ios::binary) << content;
    ::chmod(file.c_str(), 0666);
  }
  Open();
  ASSERT_TRUE(Ftp.Active());
  std::vector<std::string> names;
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
    names.push_back(AInfo.Name);
  };
  Ftp.ListDirectory("");
  EXPECT_NE(std::find(names.begin(), names.end(), "down.bin"), names.end());

  TMemoryStream downloaded;
  Ftp.RetrieveFile("down.bin", downloaded, 0, -1);
  EXPECT_TRUE(downloaded.DataString() == content) << "downloaded " << downloaded.Size() << " bytes";

  TMemoryStream upload;
  upload.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  Ftp.StoreFile(upload, "up.bin", 0, -1);
  EXPECT_TRUE(ReadLocalFile(Ftpd.Root() + "/up.bin") == content);
  Ftp.Close();

  // One tunnel for the control connection, one per data connection, all to the server
  // named by the client (never to an address the server announced).
  ASSERT_GE(Tunnels.size(), 4u);
  EXPECT_EQ(Tunnels[0], "localhost:" + std::to_string(Ftpd.Port()));
  for (const std::string& tunnel : Tunnels)
    EXPECT_EQ(tunnel.rfind("localhost:", 0), 0u) << tunnel;
}

INSTANTIATE_TEST_SUITE_P(
  Squid, FtpThroughSquidTest,
  testing::Values(TFtpProxyCase{"Plain", TFtpServerTls::stNone, TProxyServer::TAuthentication::saNone},
                  TFtpProxyCase{"PlainWithBasic", TFtpServerTls::stNone, TProxyServer::TAuthentication::saBasic},
                  TFtpProxyCase{"PlainWithDigest", TFtpServerTls::stNone, TProxyServer::TAuthentication::saDigest},
                  TFtpProxyCase{"PlainWithAFirewallSetToo", TFtpServerTls::stNone,
                                TProxyServer::TAuthentication::saNone, true}),
  [](const testing::TestParamInfo<TFtpProxyCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
