// voftp through real proxies: dante (SOCKS 4 and 5, with and without a login) and squid
// (HTTP CONNECT, without a login, with Basic, with Digest and offering both), plain and
// with TLS.

#include "cli/voCliFixture.h"
#include "support/voDanteServer.h"
#include "support/voProxyServers.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

namespace vo::test {
namespace {

enum class TProxyKind { pkDante, pkSquid };

// The cases are filled by position, so a Squid case that sets its own authentication must first
// spell out the Dante field. Only the field matching Kind is used to start a proxy.
struct TCliProxyCase {
  const char* Name;
  TProxyKind Kind;
  /// The option naming the proxy (its value is made by the test).
  const char* Option;
  TDanteServer::TAuthentication Dante = TDanteServer::TAuthentication::daNone;
  TProxyServer::TAuthentication Squid = TProxyServer::TAuthentication::saNone;
  TFtpServerTls Tls = TFtpServerTls::stNone;
  /// The --proxy-auth value; none when empty.
  const char* ProxyAuth = "";
};

void PrintTo(const TCliProxyCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

// Each case starts one proxy and a vsftpd behind it; the other proxy member stays unstarted. The
// test builds the proxy address with ProxyValue and sends each command through Run, which also
// checks the output for passwords.
class CliProxyTest : public testing::TestWithParam<TCliProxyCase> {
protected:
  void SetUp() override
  {
    const TCliProxyCase& c = GetParam();
    std::string error;
    if (c.Kind == TProxyKind::pkDante) {
      VO_REQUIRE_PEER(TDanteServer::Available(), "dante-server is not installed");
      if (c.Dante == TDanteServer::TAuthentication::daUserName) {
        // The login case needs this user to exist, so it is ensured before the proxy starts.
        ASSERT_TRUE(TDanteServer::EnsureTestUser(error)) << error;
      }
      ASSERT_TRUE(FDante.Start(c.Dante, error)) << error;
    } else {
      std::string missing;
      // Availability depends on the authentication too, and missing receives the reason that is
      // reported.
      VO_REQUIRE_PEER(TProxyServer::Available(TProxyServer::TKind::pkSquid, c.Squid, missing), missing);
      ASSERT_TRUE(FSquid.Start(TProxyServer::TKind::pkSquid, c.Squid, error)) << error;
    }
    bool missing = false;
    if (!FFixture.Start(TFtpServerKind::skVsftpd, c.Tls, error, missing)) {
      VO_REQUIRE_PEER(!missing, error);
      FAIL() << error;
    }
  }

  /// The proxy option's value, with APassword as the proxy login's password.
  std::string ProxyValue(const std::string& APassword) const
  {
    const TCliProxyCase& c = GetParam();
    if (c.Kind == TProxyKind::pkDante) {
      const std::string login = c.Dante == TDanteServer::TAuthentication::daUserName
                                  ? std::string(TDanteServer::TestUserName()) + ":" + APassword + "@"
                                  : "";
      return login + "127.0.0.1:" + std::to_string(FDante.Port());
    }
    const std::string login = c.Squid == TProxyServer::TAuthentication::saNone
                                ? ""
                                : std::string(TProxyServer::UserName()) + ":" + APassword + "@";
    return "http://" + login + "127.0.0.1:" + std::to_string(FSquid.Port());
  }

  std::string ProxyPassword() const
  {
    return GetParam().Kind == TProxyKind::pkDante ? TDanteServer::TestPassword() : TProxyServer::Password();
  }

  bool HasLogin() const
  {
    // Both fields can be tested without looking at Kind, because in each case the field of the
    // other proxy stays at none.
    return GetParam().Dante != TDanteServer::TAuthentication::daNone ||
           GetParam().Squid != TProxyServer::TAuthentication::saNone;
  }

  /// voftp with the case's options; AProxyAuth in place of the case's --proxy-auth.
  TCliRunResult Run(const std::string& AProxy, std::vector<std::string> AArguments, const char* AProxyAuth = nullptr)
  {
    std::vector<std::string> arguments = {GetParam().Option, AProxy, "--timeout", "20"};
    // Only explicit TLS adds an option here; an implicit TLS case gets none.
    if (GetParam().Tls == TFtpServerTls::stExplicit)
      arguments.push_back("--tls");
    // Null means the case's own value, and an empty string means that --proxy-auth is not passed.
    const char* proxyAuth = AProxyAuth ? AProxyAuth : GetParam().ProxyAuth;
    if (*proxyAuth != '\0')
      arguments.insert(arguments.end(), {"--proxy-auth", proxyAuth});
    arguments.insert(arguments.end(), AArguments.begin(), AArguments.end());
    TCliRunResult run = RunVoftp(arguments, FFixture.Setup());
    FFixture.ExpectNoSecrets(run);
    // Checked on each run, so a failing command must not print the password in its error text
    // either.
    EXPECT_EQ(run.Err.find(ProxyPassword()), std::string::npos) << "the proxy password on stderr";
    return run;
  }

  TDanteServer FDante;
  TProxyServer FSquid;
  TCliServerFixture FFixture;
};

TEST_P(CliProxyTest, TransfersGoThroughTheProxyThatRefusesAWrongLoginOrScheme)
{
  const std::string content = Pattern(600 * 1024, 21);
  FFixture.PutServerFile("through.bin", content);
  const std::string proxy = ProxyValue(ProxyPassword());

  TCliRunResult run = Run(proxy, {"get", FFixture.Url("through.bin")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 600 KiB of binary content.
  EXPECT_TRUE(ReadLocalFile(FFixture.Local() + "/through.bin") == content);

  // Uploads the file the get above has just left in the local folder, so this step needs that one
  // to have succeeded.
  run = Run(proxy, {"put", "through.bin", FFixture.Url("back.bin")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_TRUE(ReadLocalFile(FFixture.ServerPath("back.bin")) == content);

  run = Run(proxy, {"ls", "-l", FFixture.Url()});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  // The space before and the newline after the name match it only as a whole last column of the
  // listing.
  EXPECT_NE(run.Out.find(" back.bin\n"), std::string::npos) << run.Out;

  if (HasLogin()) {
    run = Run(ProxyValue("wrong-password"), {"ls", FFixture.Url()});
    EXPECT_EQ(run.ExitCode, 6) << "a wrong proxy login is a proxy failure\n" << Describe(run);
  }
  if (HasLogin() && GetParam().Kind == TProxyKind::pkSquid) {
    // The password is right and only the scheme is replaced, so the failure must come from the
    // scheme. Dante cases are left out, since the message checked below is about the schemes an
    // HTTP proxy offers.
    run = Run(proxy, {"ls", FFixture.Url()}, "ntlm");
    EXPECT_EQ(run.ExitCode, 6) << Describe(run);
    EXPECT_NE(run.Err.find("The proxy does not offer NTLM authentication (it offers "), std::string::npos)
      << Describe(run);
  }
}

// The two cases offering both Basic and Digest force one each through ProxyAuth, while
// SquidDigestImplicitTls leaves it empty and so runs without --proxy-auth.
const TCliProxyCase kProxyCases[] = {
  {"DanteSocks5", TProxyKind::pkDante, "--socks5"},
  {"DanteSocks4", TProxyKind::pkDante, "--socks4"},
  {"DanteSocks5ExplicitTls", TProxyKind::pkDante, "--socks5", TDanteServer::TAuthentication::daNone,
   TProxyServer::TAuthentication::saNone, TFtpServerTls::stExplicit},
  {"DanteSocks5Login", TProxyKind::pkDante, "--socks5", TDanteServer::TAuthentication::daUserName},
  {"Squid", TProxyKind::pkSquid, "--proxy"},
  {"SquidBasic", TProxyKind::pkSquid, "--proxy", TDanteServer::TAuthentication::daNone,
   TProxyServer::TAuthentication::saBasic, TFtpServerTls::stNone, "basic"},
  {"SquidDigestImplicitTls", TProxyKind::pkSquid, "--proxy", TDanteServer::TAuthentication::daNone,
   TProxyServer::TAuthentication::saDigest, TFtpServerTls::stImplicit},
  // Every data connection's tunnel needs the Digest answer as well.
  {"SquidBasicAndDigestForcedDigest", TProxyKind::pkSquid, "--proxy", TDanteServer::TAuthentication::daNone,
   TProxyServer::TAuthentication::saBasicAndDigest, TFtpServerTls::stExplicit, "digest"},
  {"SquidBasicAndDigestForcedBasic", TProxyKind::pkSquid, "--proxy", TDanteServer::TAuthentication::daNone,
   TProxyServer::TAuthentication::saBasicAndDigest, TFtpServerTls::stNone, "basic"},
};

// The case name becomes the test name's suffix, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Proxies, CliProxyTest, testing::ValuesIn(kProxyCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo::test
