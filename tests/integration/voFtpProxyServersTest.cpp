// The FTP component through real FTP proxies in front of vsftpd: ProFTPD's mod_proxy as a
// forward proxy (destination in the USER name, with and without a login to the proxy
// first) and as a reverse proxy, and Debian's ftp-proxy. Every data connection runs
// through the proxy as well.

#include "ftp/voFtp.h"

#include "integration/voFtpServerSession.h"
#include "platform/voStream.h"
#include "support/voFtpProxyServers.h"
#include "support/voFtpServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::TFtpProxyServer;
using test::Pattern;
using test::ReadServedFile;
using test::TFtpServerTls;
using test::WriteServedFile;
using test::TVsftpdServer;
using TProxyKind = TFtpProxyServer::TKind;

constexpr int kTimeOutMs = 20000;

struct TFtpProxyCase {
  const char* Name;
  TProxyKind Proxy;
  TvoFtpProxyType ProxyType;
  TFtpServerTls Tls;
  bool Passive;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TFtpProxyCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

// vsftpd, the case's proxy in front of it (with the case's TLS between the component and
// the proxy), and a component aimed at vsftpd through the proxy.
class FtpThroughFtpProxyTest : public testing::TestWithParam<TFtpProxyCase> {
protected:
  void SetUp() override
  {
    const TFtpProxyCase& c = GetParam();
    std::string missing;
    VO_REQUIRE_PEER(TVsftpdServer::Available(), "vsftpd is not installed");
    VO_REQUIRE_PEER(TFtpProxyServer::Available(c.Proxy, missing), missing);
    std::string error;
    // The proxies speak plain FTP to vsftpd: mod_proxy 0.9.2 with TLS on both legs cuts
    // uploads short (426 "Failure reading network stream", with curl as the client too).
    ASSERT_TRUE(Ftpd.Start(TFtpServerTls::stNone, error)) << error;
    ASSERT_TRUE(Proxy.Start(c.Proxy, Ftpd, c.Tls, error)) << error;
    Ftp.SetServer(Ftpd.Host());
    Ftp.SetPort(Ftpd.Port());
    Ftp.SetUserName(Ftpd.UserName());
    Ftp.SetPassword(Ftpd.Password());
    Ftp.SetTimeOut(kTimeOutMs);
    Ftp.SetPassiveMode(c.Passive);
    if (c.Tls == TFtpServerTls::stExplicit) {
      test::TrustTestCertificateAuthority();
      Ftp.SetUseTLS(ctExplicit);
    }
    TvoFtpProxySettings settings;
    settings.SetProxyType(c.ProxyType);
    settings.SetServer(Proxy.Host());
    settings.SetPort(Proxy.Port());
    if (c.Proxy == TProxyKind::fkModProxyProxyLoginThenUserAtHost) {
      settings.SetUserName(TFtpProxyServer::ProxyUserName());
      settings.SetPassword(TFtpProxyServer::ProxyPassword());
    }
    Ftp.SetProxySettings(settings);
    Ftp.OnSendCommand = [this](TObject*, const std::string& AText) { Sent.push_back(AText); };
  }

  std::string Logs() const { return Proxy.Log() + "\n== vsftpd ==\n" + Ftpd.Log(); }

  bool SentCommand(const std::string& ALine) const
  {
    return std::find(Sent.begin(), Sent.end(), ALine + "\r\n") != Sent.end();
  }

  // The USER lines the login sends, in order.
  std::vector<std::string> UserCommands() const
  {
    std::vector<std::string> lines;
    for (const std::string& line : Sent)
      if (line.rfind("USER ", 0) == 0)
        lines.push_back(line.substr(0, line.size() - 2));
    return lines;
  }

  std::vector<std::string> ExpectedUserCommands() const
  {
    const std::string target = Ftpd.Host() + ":" + std::to_string(Ftpd.Port());
    const std::string user = Ftpd.UserName();
    switch (GetParam().Proxy) {
    case TProxyKind::fkModProxyProxyLoginThenUserAtHost:
      return {std::string("USER ") + TFtpProxyServer::ProxyUserName(), "USER " + user + "@" + target};
    case TProxyKind::fkModProxyReverse:
      return {"USER " + user};
    default:
      return {"USER " + user + "@" + target};
    }
  }

  TVsftpdServer Ftpd;
  TFtpProxyServer Proxy;
  // Before the component: its destructor still reports the QUIT it sends.
  std::vector<std::string> Sent;
  TvoFtp Ftp;
};

TEST_P(FtpThroughFtpProxyTest, LoginListDownloadAndUpload)
{
  const std::string content = Pattern(300000, 11);
  WriteServedFile(Ftpd.Root() + "/down.bin", content);
  std::vector<std::string> names;
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
    names.push_back(AInfo.Name);
  };
  try {
    Ftp.Open();
    EXPECT_EQ(UserCommands(), ExpectedUserCommands());
    Ftp.ListDirectory("");
    TMemoryStream downloaded;
    Ftp.RetrieveFile("down.bin", downloaded, 0, -1);
    EXPECT_TRUE(downloaded.DataString() == content) << "downloaded " << downloaded.Size() << " bytes";
    TMemoryStream upload;
    upload.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    Ftp.StoreFile(upload, "up.bin", 0, -1);
    Ftp.Close();
  } catch (const Exception& e) {
    FAIL() << e.what() << " (" << e.ErrorCode() << ")\n" << Logs();
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "down.bin"), names.end()) << Logs();
  EXPECT_TRUE(ReadServedFile(Ftpd.Root() + "/up.bin") == content) << Logs();
  EXPECT_TRUE(SentCommand("QUIT"));
}

TEST_P(FtpThroughFtpProxyTest, TheServersRefusalOfAWrongPasswordComesThrough)
{
  Ftp.SetPassword("wrong");
  try {
    Ftp.Open();
    FAIL() << "logged in through the proxy with a wrong password";
  } catch (const EvoTcpClientError& e) {
    EXPECT_EQ(e.ErrorCode(), 530) << e.what() << "\n" << Logs();
  }
  EXPECT_FALSE(Ftp.Active());
}

// A login the proxy itself checks: a wrong proxy password ends there, with the proxy's 530,
// before the destination is named.
class FtpProxyLoginTest : public FtpThroughFtpProxyTest {};

TEST_P(FtpProxyLoginTest, AWrongProxyPasswordIsRefusedByTheProxy)
{
  TvoFtpProxySettings settings = Ftp.ProxySettings();
  settings.SetPassword("wrong");
  Ftp.SetProxySettings(settings);
  try {
    Ftp.Open();
    FAIL() << "logged in to the proxy with a wrong password";
  } catch (const EvoTcpClientError& e) {
    EXPECT_EQ(e.ErrorCode(), 530) << e.what() << "\n" << Logs();
  }
  EXPECT_EQ(UserCommands(), std::vector<std::string>{std::string("USER ") + TFtpProxyServer::ProxyUserName()});
  EXPECT_FALSE(Ftp.Active());
}

constexpr auto kUserAtHost = TProxyKind::fkModProxyUserAtHost;
constexpr auto kProxyLogin = TProxyKind::fkModProxyProxyLoginThenUserAtHost;
constexpr auto kReverse = TProxyKind::fkModProxyReverse;
constexpr auto kFtpProxy = TProxyKind::fkFtpProxy;
constexpr auto kUserSite = TvoFtpProxyType::ptUserSite;
constexpr auto kTransparent = TvoFtpProxyType::ptTransparent;
constexpr auto kPlain = TFtpServerTls::stNone;
constexpr auto kExplicit = TFtpServerTls::stExplicit;

INSTANTIATE_TEST_SUITE_P(
  Proxies, FtpThroughFtpProxyTest,
  testing::Values(TFtpProxyCase{"ModProxyUserAtHostPassive", kUserAtHost, kUserSite, kPlain, true},
                  TFtpProxyCase{"ModProxyUserAtHostActive", kUserAtHost, kUserSite, kPlain, false},
                  TFtpProxyCase{"ModProxyUserAtHostExplicitTls", kUserAtHost, kUserSite, kExplicit, true},
                  TFtpProxyCase{"ModProxyProxyLoginPassive", kProxyLogin, kUserSite, kPlain, true},
                  TFtpProxyCase{"ModProxyProxyLoginActive", kProxyLogin, kUserSite, kPlain, false},
                  TFtpProxyCase{"ModProxyProxyLoginExplicitTls", kProxyLogin, kUserSite, kExplicit, true},
                  TFtpProxyCase{"ModProxyReversePassive", kReverse, kTransparent, kPlain, true},
                  TFtpProxyCase{"ModProxyReverseActive", kReverse, kTransparent, kPlain, false},
                  TFtpProxyCase{"ModProxyReverseExplicitTls", kReverse, kTransparent, kExplicit, true},
                  TFtpProxyCase{"FtpProxyUserAtHostPassive", kFtpProxy, kUserSite, kPlain, true},
                  TFtpProxyCase{"FtpProxyUserAtHostActive", kFtpProxy, kUserSite, kPlain, false}),
  [](const testing::TestParamInfo<TFtpProxyCase>& AInfo) { return std::string(AInfo.param.Name); });

INSTANTIATE_TEST_SUITE_P(
  Proxies, FtpProxyLoginTest,
  testing::Values(TFtpProxyCase{"ModProxyProxyLoginPassive", kProxyLogin, kUserSite, kPlain, true},
                  TFtpProxyCase{"ModProxyProxyLoginExplicitTls", kProxyLogin, kUserSite, kExplicit, true}),
  [](const testing::TestParamInfo<TFtpProxyCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
