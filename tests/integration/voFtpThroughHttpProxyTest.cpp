// The FTP component through a real squid: the control connection and every passive data
// connection run through CONNECT tunnels, either of a proxy component given to it or of
// its own tunnel proxy (the ptHttpConnect proxy type), plain and with explicit TLS inside
// the tunnels.

#include "client/voHttpProxy.h"
#include "ftp/voFtp.h"

#include "integration/voFtpServerSession.h"
#include "platform/voStream.h"
#include "support/voFtpServers.h"
#include "support/voProxyServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::TFtpServerKind;
using test::TFtpServerProcess;
using test::Pattern;
using test::ReadServedFile;
using test::TFtpServerTls;
using test::WriteServedFile;
using test::TProxyServer;

constexpr int kTimeOutMs = 20000;
constexpr auto kNoAuth = TProxyServer::TAuthentication::saNone;
constexpr auto kBasic = TProxyServer::TAuthentication::saBasic;
constexpr auto kDigest = TProxyServer::TAuthentication::saDigest;

/// Which tunnel proxy carries the connections.
enum class TTunnelBy {
  tbProxyComponent, ///< a TvoHttpProxy given with SetProxy
  tbProxySettings   ///< the component's own, from ProxySettings with ptHttpConnect
};

struct TFtpProxyCase {
  const char* Name;
  TFtpServerKind Server;
  TFtpServerTls Tls;
  TProxyServer::TAuthentication Authentication;
  TTunnelBy TunnelBy;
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
    Ftpd = test::NewFtpServer(c.Server, missing);
    VO_REQUIRE_PEER(Ftpd, missing);
    std::string error;
    ASSERT_TRUE(Squid.Start(TProxyServer::TKind::pkSquid, c.Authentication, error)) << error;
    ASSERT_TRUE(Ftpd->Start(c.Tls, error)) << error;
    if (c.TunnelBy == TTunnelBy::tbProxyComponent)
      UseProxyComponent();
    else
      UseProxySettings();
    Ftp.SetServer("localhost");
    Ftp.SetPort(Ftpd->Port());
    Ftp.SetUserName(Ftpd->UserName());
    Ftp.SetPassword(Ftpd->Password());
    Ftp.SetTimeOut(kTimeOutMs);
    Ftp.SetPassiveMode(true);
    if (c.Tls == TFtpServerTls::stExplicit)
      Ftp.SetUseTLS(ctExplicit);
    if (c.FirewallToo) {
      TvoFirewallSettings firewall;
      firewall.SetFirewallType(TvoFirewallType::ftSocks5);
      firewall.SetServer("127.0.0.1");
      firewall.SetPort(1);
      Ftp.SetFirewallSettings(firewall);
    }
  }

  bool Authenticated() const { return GetParam().Authentication != kNoAuth; }

  void UseProxyComponent()
  {
    Proxy.SetServer("127.0.0.1");
    Proxy.SetPort(Squid.Port());
    if (Authenticated()) {
      Proxy.SetUserName(TProxyServer::UserName());
      Proxy.SetPassword(TProxyServer::Password());
    }
    Ftp.SetProxy(&Proxy);
  }

  void UseProxySettings()
  {
    TvoFtpProxySettings settings;
    settings.SetProxyType(TvoFtpProxyType::ptHttpConnect);
    settings.SetServer("127.0.0.1");
    settings.SetPort(Squid.Port());
    if (Authenticated()) {
      settings.SetUserName(TProxyServer::UserName());
      settings.SetPassword(TProxyServer::Password());
    }
    Ftp.SetProxySettings(settings);
  }

  // The proxy component carrying the session, once open.
  TvoHttpProxy* TunnelProxy()
  {
    return GetParam().TunnelBy == TTunnelBy::tbProxyComponent ? &Proxy : Ftp.TunnelProxy();
  }

  std::string Logs() const { return Ftpd->Log() + "\n" + Squid.Log(); }

  std::unique_ptr<TFtpServerProcess> Ftpd;
  TProxyServer Squid;
  TvoHttpProxy Proxy;
  TvoFtp Ftp;
};

TEST_P(FtpThroughSquidTest, LoginListDownloadAndUploadInPassiveModeOnly)
{
  const std::string content = Pattern(300000, 7);
  WriteServedFile(Ftpd->Root() + "/down.bin", content);
  std::vector<std::string> names;
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
    names.push_back(AInfo.Name);
  };
  std::vector<std::string> tunnels;
  try {
    Ftp.Open();
    ASSERT_NE(TunnelProxy(), nullptr);
    EXPECT_EQ(TunnelProxy()->TargetServer(), "localhost");
    EXPECT_EQ(TunnelProxy()->TargetPort(), Ftpd->Port());
    TunnelProxy()->OnSendRequest = [&](TObject*, const std::string& AHost, int32_t APort, TStringList&) {
      tunnels.push_back(AHost + ":" + std::to_string(APort));
    };
    Ftp.ListDirectory("");
    TMemoryStream downloaded;
    Ftp.RetrieveFile("down.bin", downloaded, 0, -1);
    EXPECT_TRUE(downloaded.DataString() == content) << "downloaded " << downloaded.Size() << " bytes";
    TMemoryStream upload;
    upload.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    Ftp.StoreFile(upload, "up.bin", 0, -1);
  } catch (const Exception& e) {
    FAIL() << e.what() << " (" << e.ErrorCode() << ")\n" << Logs();
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "down.bin"), names.end());
  EXPECT_TRUE(ReadServedFile(Ftpd->Root() + "/up.bin") == content);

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

  // One tunnel per data connection, each to the server the client named (never to an
  // address the server announced); with authentication each CONNECT is first challenged
  // and then sent again with the credentials.
  ASSERT_EQ(tunnels.size(), Authenticated() ? 6u : 3u) << Logs();
  for (const std::string& tunnel : tunnels)
    EXPECT_EQ(tunnel.rfind("localhost:", 0), 0u) << tunnel;
}

// pyftpdlib with TLS is left out: through a proxy the data connection is up before the
// transfer command, and its TLS hello, on another proxy connection, may overtake that
// command; Debian's pyftpdlib 1.5.7 then drops the data connection mid-handshake.
constexpr auto kVsftpd = TFtpServerKind::skVsftpd;
constexpr auto kPyFtpd = TFtpServerKind::skPyFtpd;
constexpr auto kProFtpd = TFtpServerKind::skProFtpd;
constexpr auto kPureFtpd = TFtpServerKind::skPureFtpd;
constexpr auto kPlain = TFtpServerTls::stNone;
constexpr auto kExplicit = TFtpServerTls::stExplicit;
constexpr auto kComponent = TTunnelBy::tbProxyComponent;
constexpr auto kSettings = TTunnelBy::tbProxySettings;

INSTANTIATE_TEST_SUITE_P(
  Squid, FtpThroughSquidTest,
  testing::Values(TFtpProxyCase{"ComponentVsftpdPlain", kVsftpd, kPlain, kNoAuth, kComponent},
                  TFtpProxyCase{"ComponentVsftpdPlainWithBasic", kVsftpd, kPlain, kBasic, kComponent},
                  TFtpProxyCase{"ComponentVsftpdPlainWithDigest", kVsftpd, kPlain, kDigest, kComponent},
                  TFtpProxyCase{"ComponentVsftpdExplicitTls", kVsftpd, kExplicit, kNoAuth, kComponent},
                  TFtpProxyCase{"ComponentVsftpdPlainWithAFirewallSetToo", kVsftpd, kPlain, kNoAuth, kComponent, true},
                  TFtpProxyCase{"SettingsVsftpdPlain", kVsftpd, kPlain, kNoAuth, kSettings},
                  TFtpProxyCase{"SettingsVsftpdPlainWithBasic", kVsftpd, kPlain, kBasic, kSettings},
                  TFtpProxyCase{"SettingsVsftpdExplicitTls", kVsftpd, kExplicit, kNoAuth, kSettings},
                  TFtpProxyCase{"SettingsVsftpdExplicitTlsWithBasic", kVsftpd, kExplicit, kBasic, kSettings},
                  TFtpProxyCase{"SettingsPyFtpdPlain", kPyFtpd, kPlain, kNoAuth, kSettings},
                  TFtpProxyCase{"SettingsPyFtpdPlainWithBasic", kPyFtpd, kPlain, kBasic, kSettings},
                  TFtpProxyCase{"ComponentProFtpdExplicitTls", kProFtpd, kExplicit, kNoAuth, kComponent},
                  TFtpProxyCase{"SettingsProFtpdPlainWithDigest", kProFtpd, kPlain, kDigest, kSettings},
                  TFtpProxyCase{"ComponentPureFtpdPlainWithBasic", kPureFtpd, kPlain, kBasic, kComponent},
                  TFtpProxyCase{"SettingsPureFtpdExplicitTls", kPureFtpd, kExplicit, kNoAuth, kSettings},
                  TFtpProxyCase{"SettingsVsftpdPlainWithAFirewallSetToo", kVsftpd, kPlain, kNoAuth, kSettings, true}),
  [](const testing::TestParamInfo<TFtpProxyCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
