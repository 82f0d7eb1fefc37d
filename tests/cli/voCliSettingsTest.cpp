#include "cli/voCliSettings.h"

#include "cli/voCliError.h"
#include "client/voHttpProxy.h"
#include "ftp/voFtp.h"

#include <gtest/gtest.h>

namespace vo::cli {
namespace {

TEST(CliSettings, EndpointsWithAndWithoutLogin)
{
  struct TCase {
    const char* Text;
    const char* User;
    const char* Password;
    const char* Host;
    int32_t Port;
  };
  const TCase cases[] = {
    {"host:1080", "", "", "host", 1080},       {"host", "", "", "host", 3128},
    {"u@host:1", "u", "", "host", 1},          {"u:p%40ss@host:2", "u", "p@ss", "host", 2},
    {"u:p@ss@host:2", "u", "p@ss", "host", 2}, {"[::1]:8080/", "", "", "::1", 8080},
  };
  for (const TCase& c : cases) {
    const TCliEndpoint endpoint = ParseEndpoint(c.Text, 3128, "--x");
    EXPECT_EQ(endpoint.User, c.User) << c.Text;
    EXPECT_EQ(endpoint.Password, c.Password) << c.Text;
    EXPECT_EQ(endpoint.Host, c.Host) << c.Text;
    EXPECT_EQ(endpoint.Port, c.Port) << c.Text;
  }
  for (const char* text : {"", ":80", "host:", "host:0", "host:99999", "[::1:80", "u:p@"})
    EXPECT_THROW(ParseEndpoint(text, 3128, "--x"), ECliError) << text;
  EXPECT_THROW(ParseEndpoint("host", 0, "--x"), ECliError);
}

TEST(CliSettings, RatesWithBinarySuffixes)
{
  EXPECT_EQ(ParseRate("100"), 100);
  EXPECT_EQ(ParseRate("512K"), 512 * 1024);
  EXPECT_EQ(ParseRate("1.5m"), 1536 * 1024);
  EXPECT_EQ(ParseRate("2G"), int64_t{2} << 30);
  for (const char* text : {"", "K", "0", "-5", "5X", "1KB", "0.1"})
    EXPECT_THROW(ParseRate(text), ECliError) << text;
}

TEST(CliSettings, OptionsReachTheComponent)
{
  TCliOptions options;
  options.ExplicitTls = true;
  options.Insecure = true;
  options.TlsMin = "1.2";
  options.TlsMax = "1.3";
  options.CaFile = "/etc/site/ca.pem";
  options.CaFolder = "/etc/site/authorities";
  options.ActiveAddress = "192.0.2.7";
  options.PortRange = "50000-50100";
  options.Epsv = true;
  options.Socks5 = "su:sp@socks:1081";
  options.TimeOutSeconds = 2.5;
  options.MaxTimeSeconds = 3;
  options.LimitRate = "1K";
  options.BatchSize = 4096;
  options.CharSet = "KOI8-R";
  options.FtpProxy = "usersite://pu:pp@gate:2121";
  TCliUrl url;
  url.Host = "server";
  url.Port = 2100;
  TvoFtp ftp;
  std::unique_ptr<TvoHttpProxy> proxy;
  ApplyConnectionOptions(options, url, ftp, proxy);
  EXPECT_EQ(ftp.Server(), "server");
  EXPECT_EQ(ftp.Port(), 2100);
  EXPECT_EQ(ftp.UseTLS(), ctExplicit);
  EXPECT_TRUE(ftp.CertificateFlags().Contains(cfIgnoreChainPolicyErrors));
  EXPECT_EQ(ftp.TLSFlags(), (TvoTlsFlags{tfUseTLS12, tfUseTLS13}));
  EXPECT_EQ(ftp.TrustedCAFile(), "/etc/site/ca.pem");
  EXPECT_EQ(ftp.TrustedCAFolder(), "/etc/site/authorities");
  EXPECT_FALSE(ftp.PassiveMode());
  EXPECT_EQ(ftp.DataHost(), "192.0.2.7");
  EXPECT_EQ(ftp.DataPortBegin(), 50000);
  EXPECT_EQ(ftp.DataPortEnd(), 50100);
  EXPECT_EQ(ftp.DataConnectionCommands(), TvoFtpDataConnectionCommands::dcExtended);
  EXPECT_EQ(ftp.FirewallSettings().FirewallType(), TvoFirewallType::ftSocks5);
  EXPECT_EQ(ftp.FirewallSettings().Server(), "socks");
  EXPECT_EQ(ftp.FirewallSettings().Port(), 1081);
  EXPECT_EQ(ftp.FirewallSettings().Password(), "sp");
  EXPECT_EQ(ftp.TimeOut(), 2500);
  EXPECT_EQ(ftp.OperationTimeOut(), 3000);
  EXPECT_EQ(ftp.BitsPerSec(), 8192);
  EXPECT_EQ(ftp.BatchSize(), 4096);
  EXPECT_EQ(ftp.CharSet(), "KOI8-R");
  EXPECT_EQ(ftp.FileNameEncoding(), TvoFtpFileNameEncoding::feUseCharSet);
  EXPECT_EQ(ftp.ProxySettings().ProxyType(), TvoFtpProxyType::ptUserSite);
  EXPECT_EQ(ftp.ProxySettings().Server(), "gate");
  EXPECT_EQ(ftp.ProxySettings().UserName(), "pu");
  EXPECT_EQ(proxy, nullptr);
}

TEST(CliSettings, DefaultsStayWhenNothingIsAsked)
{
  TCliUrl url;
  url.Host = "server";
  TvoFtp reference;
  TvoFtp ftp;
  std::unique_ptr<TvoHttpProxy> proxy;
  ApplyConnectionOptions(TCliOptions{}, url, ftp, proxy);
  EXPECT_TRUE(ftp.PassiveMode());
  EXPECT_EQ(ftp.UseTLS(), ctNone);
  EXPECT_EQ(ftp.DataConnectionCommands(), reference.DataConnectionCommands());
  EXPECT_EQ(ftp.TLSFlags(), reference.TLSFlags());
  EXPECT_EQ(ftp.TimeOut(), reference.TimeOut());
  EXPECT_EQ(ftp.OperationTimeOut(), reference.OperationTimeOut());
  EXPECT_EQ(ftp.BitsPerSec(), 0);
  EXPECT_TRUE(ftp.CertificateFlags().Empty());
  EXPECT_TRUE(ftp.FirewallSettings().Server().empty());
}

TEST(CliSettings, HttpProxyComponentCarriesTheSession)
{
  TCliOptions options;
  options.HttpProxy = "http://pu:p%3Aw@proxy:3128";
  options.ProxyAuth = "basic";
  TCliUrl url;
  url.Host = "server";
  TvoFtp ftp;
  std::unique_ptr<TvoHttpProxy> proxy;
  ApplyConnectionOptions(options, url, ftp, proxy);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(ftp.Proxy(), proxy.get());
  EXPECT_EQ(proxy->Server(), "proxy");
  EXPECT_EQ(proxy->Port(), 3128);
  EXPECT_EQ(proxy->Password(), "p:w");
  EXPECT_EQ(proxy->AuthorizationType(), TvoAuthorizationType::atBasic);
  EXPECT_TRUE(proxy->AllowedAuthorizationSchemes() == TvoAuthorizationSchemes{TvoAuthorizationScheme::asBasic});
  // A named scheme is the only one; "any" leaves the component's default.
  using S = TvoAuthorizationScheme;
  for (const auto& [name, allowed] : {std::pair<const char*, TvoAuthorizationSchemes>{"digest", {S::asDigest}},
                                      {"ntlm", {S::asNtlm}},
                                      {"negotiate", {S::asNegotiate}},
                                      {"any", kAllAuthorizationSchemes}}) {
    TCliOptions forced = options;
    forced.ProxyAuth = name;
    TvoFtp other;
    std::unique_ptr<TvoHttpProxy> forcedProxy;
    ApplyConnectionOptions(forced, url, other, forcedProxy);
    EXPECT_TRUE(forcedProxy->AllowedAuthorizationSchemes() == allowed) << name;
    EXPECT_EQ(forcedProxy->AuthorizationType(), TvoAuthorizationType::atAutoDetect) << name;
  }
  for (const char* bad : {"socks5://proxy:1", "http://proxy:0"}) {
    TCliOptions wrong;
    wrong.HttpProxy = bad;
    TvoFtp other;
    std::unique_ptr<TvoHttpProxy> none;
    EXPECT_THROW(ApplyConnectionOptions(wrong, url, other, none), ECliError) << bad;
  }
  TCliOptions wrongScheme;
  wrongScheme.FtpProxy = "gopher://gate:21";
  TvoFtp other;
  EXPECT_THROW(ApplyConnectionOptions(wrongScheme, url, other, proxy), ECliError);
}

// The route names the proxy as messages show it: kind, host and port, never its login.
TEST(CliSettings, ProxyRouteNamesTheProxyWithoutItsLogin)
{
  struct TCase {
    std::string TCliOptions::*Option;
    const char* Value;
    const char* Route;
  };
  const TCase cases[] = {
    {&TCliOptions::Socks5, "user:secret@gate:1081", "the SOCKS 5 proxy gate:1081"},
    {&TCliOptions::Socks4a, "gate", "the SOCKS 4a proxy gate:1080"},
    {&TCliOptions::HttpProxy, "http://me:secret@proxy:3128", "the HTTP proxy proxy:3128"},
    {&TCliOptions::FtpProxy, "usersite://u:secret@gate", "the FTP proxy gate:21"},
    {&TCliOptions::User, "bob:secret", ""},
  };
  for (const TCase& c : cases) {
    TCliOptions options;
    options.*c.Option = c.Value;
    EXPECT_EQ(ProxyRoute(options), c.Route) << c.Value;
  }
}

} // namespace
} // namespace vo::cli
