// The HTTP CONNECT proxy client against real proxies (squid and tinyproxy) started by the
// tests, with a TCP echo peer and TLS servers behind the tunnel.

#include "client/voHttpProxy.h"

#include "client/voTcpClientTls.h"
#include "platform/voStream.h"
#include "support/voLoopbackPeer.h"
#include "support/voOpenSslServer.h"
#include "support/voProxyServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/socket.h>

namespace vo {
namespace {

using test::TLoopbackPeer;
using test::TPeerSocket;
using test::TProxyServer;
using TKind = TProxyServer::TKind;
using TAuthentication = TProxyServer::TAuthentication;

// One proxy and its authentication. The wrong-password status is kept per case because the proxies
// differ: 407 from squid, 401 from tinyproxy.
struct TProxySetup {
  const char* Name;
  TKind Kind;
  TAuthentication Authentication;
  /// The status a wrong password ends with (0: no authentication).
  int32_t WrongPasswordStatus;
};

// googletest prints the parameter with this operator, so failures show the case's name.
std::ostream& operator<<(std::ostream& AStream, const TProxySetup& ASetup)
{
  return AStream << ASetup.Name;
}

/// Sends a banner, then returns what it receives until the client closes.
void BannerThenEcho(TPeerSocket& ASocket)
{
  // The banner goes out before anything is received, so it can arrive together with the proxy's
  // reply and reveal a client that drops bytes behind that reply.
  if (!ASocket.SendAll("220 echo ready\r\n"))
    return;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(ASocket.Handle(), buffer, sizeof buffer, 0);
    // Zero means the client closed, a negative value an error; both end the echo. The explicit
    // length keeps zero bytes in the data.
    if (n <= 0 || !ASocket.SendAll(std::string(buffer, static_cast<size_t>(n))))
      return;
  }
}

// Collects data until ACount bytes have come, since TCP may deliver them in pieces. It can return
// more than asked, or less if the connection ends or 2000 reads were not enough; callers compare
// the whole string, so either case fails the test.
std::string ReadAtLeast(TvoTcpClientConnection& AConnection, size_t ACount)
{
  TMemoryStream received;
  for (int reads = 0; reads < 2000 && static_cast<size_t>(received.Size()) < ACount && AConnection.Active(); ++reads)
    AConnection.ReadData(&received);
  return received.DataString();
}

void Send(TvoTcpClientConnection& AConnection, const std::string& AData)
{
  TMemoryStream source;
  source.WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
  // Writing left the position at the end; WriteData needs it back at the start to send the data.
  source.SetPosition(0);
  AConnection.WriteData(&source);
}

class RealProxyTest : public testing::TestWithParam<TProxySetup> {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }

  void SetUp() override
  {
    const TProxySetup& setup = GetParam();
    std::string missing;
    VO_REQUIRE_PEER(TProxyServer::Available(setup.Kind, setup.Authentication, missing), missing);
    std::string error;
    ASSERT_TRUE(Server.Start(setup.Kind, setup.Authentication, error)) << error;
    Proxy.SetServer("127.0.0.1");
    Proxy.SetPort(Server.Port());
    Proxy.SetTimeOut(10000);
    // Without authentication no credentials are set, so that case also covers a component with an
    // empty user name.
    if (setup.Authentication != TAuthentication::saNone) {
      Proxy.SetUserName(TProxyServer::UserName());
      Proxy.SetPassword(TProxyServer::Password());
    }
  }

  // Declared before the proxy component, so the component is destroyed first, while the server
  // object still exists.
  TProxyServer Server;
  TvoHttpProxy Proxy;
};

TEST_P(RealProxyTest, TcpClientTalksToAnEchoPeerThroughTheTunnel)
{
  // Both rounds use the same proxy component, with a new echo peer and client each time, so the
  // second also shows that it can be reused after a close.
  for (const TvoHttpVersion version : {TvoHttpVersion::hvHttp1_0, TvoHttpVersion::hvHttp1_1}) {
    SCOPED_TRACE(version == TvoHttpVersion::hvHttp1_0 ? "HTTP/1.0" : "HTTP/1.1");
    TLoopbackPeer echo(BannerThenEcho);
    Proxy.SetRequestVersion(version);
    TvoTcpClient client;
    client.SetServer("127.0.0.1");
    client.SetPort(echo.Port());
    client.SetProxy(&Proxy);
    std::vector<int32_t> statuses;
    // Records the status of each reply in order. It is assigned anew in each round because it
    // captures that round's local vector.
    Proxy.OnReceiveResponse = [&](TObject*, const std::string&, int32_t, TStringList&, TStringList&) {
      statuses.push_back(Proxy.StatusCode());
    };
    client.Open();
    ASSERT_TRUE(client.Active());
    // With authentication the proxy challenges first, and the answer passes.
    if (GetParam().Authentication == TAuthentication::saNone)
      EXPECT_EQ(statuses, std::vector<int32_t>{200});
    else
      EXPECT_EQ(statuses, (std::vector<int32_t>{407, 200}));
    // The banner arrives right behind the proxy's reply: none of it may be lost.
    EXPECT_EQ(ReadAtLeast(client.GetConnection(), 16), "220 echo ready\r\n");
    // Four times the echo peer's 16 KiB buffer, so the data needs several receives there and has
    // to be put together again here.
    const std::string data = test::PatternData(64 * 1024);
    Send(client.GetConnection(), data);
    EXPECT_TRUE(ReadAtLeast(client.GetConnection(), data.size()) == data) << "echoed data differs";
    client.Close();
    // Closing the client must close the proxy component too; the next round opens it again.
    EXPECT_FALSE(Proxy.Active());
  }
}

// The certificate is checked for the target, "localhost", and not for the proxy's address,
// although the TCP connection goes to the proxy.
TEST_P(RealProxyTest, TlsInsideTheTunnel)
{
  VO_REQUIRE_PEER(test::TOpenSslServer::Available(), "the openssl program is not installed");
  test::TOpenSslServer tlsServer;
  std::string error;
  // With -naccept 1 the server ends after one connection.
  ASSERT_TRUE(tlsServer.Start(
    {"-cert", test::TestCertificates().ServerChain, "-key", test::TestCertificates().ServerKey, "-naccept", "1"},
    error))
    << error;
  TvoTcpClientTls client;
  client.SetServer("localhost");
  client.SetPort(tlsServer.Port());
  client.SetUseTLS(ctImplicit);
  client.SetProxy(&Proxy);
  // The initial -1 tells a handler that was never called from a successful verification, which
  // reports 0.
  int32_t verification = -1;
  client.OnVerifyServer = [&](TObject*, TvoCertificate*, const std::string&, int32_t ACode, bool&) {
    verification = ACode;
  };
  client.Open();
  ASSERT_TRUE(client.Active());
  EXPECT_EQ(verification, 0);
  Send(client.GetConnection(), "hello through the proxy\n");
  // Waits for the server to print the decrypted text, which proves the direction from client to
  // server before the reply is tested.
  EXPECT_TRUE(tlsServer.WaitForOutput("hello through the proxy")) << tlsServer.Output();
  tlsServer.Send("hello from the server\n");
  EXPECT_EQ(ReadAtLeast(client.GetConnection(), 22), "hello from the server\n");
  client.Close();
  EXPECT_TRUE(tlsServer.WaitForOutput("DONE")) << tlsServer.Output();
}

TEST_P(RealProxyTest, OneProxyComponentServesTunnelsOneAfterTheOther)
{
  for (int round = 0; round < 3; ++round) {
    TLoopbackPeer echo(BannerThenEcho);
    // The reference is used only until Close in the same round; the next round gets its own.
    TvoTcpClientConnection& tunnel = Proxy.OpenTunnelFor(nullptr, "127.0.0.1", echo.Port());
    EXPECT_EQ(ReadAtLeast(tunnel, 16), "220 echo ready\r\n");
    Proxy.Close();
  }
}

TEST_P(RealProxyTest, RefusalsCarryTheProxysStatus)
{
  const TProxySetup& setup = GetParam();
  if (setup.Authentication != TAuthentication::saNone) {
    TLoopbackPeer echo(BannerThenEcho, false, 2000);
    Proxy.SetPassword("wrong password");
    try {
      Proxy.OpenTunnel("127.0.0.1", echo.Port());
      ADD_FAILURE() << "a wrong password opened the tunnel";
    } catch (const EvoHttpProxyError& e) {
      EXPECT_EQ(e.ErrorCode(), setup.WrongPasswordStatus) << e.Message();
      // The message must begin with the proxy's own status line.
      EXPECT_EQ(e.Message().rfind("HTTP/1.", 0), 0u) << e.Message();
    }
    // Restores the right password; otherwise the next attempt would end at the authentication and
    // never reach the closed port.
    Proxy.SetPassword(TProxyServer::Password());
  }
  // Nothing listens there: the proxy reports that it could not connect.
  try {
    // Uses the same component without a Close in between, so a refused attempt must leave it ready
    // for another.
    Proxy.OpenTunnel("127.0.0.1", test::UnusedLoopbackPort());
    ADD_FAILURE() << "a tunnel to a closed port opened";
  } catch (const EvoHttpProxyError& e) {
    // Any 5xx status is accepted, as the exact code is the proxy's choice.
    EXPECT_GE(e.ErrorCode(), 500) << e.Message();
    EXPECT_LT(e.ErrorCode(), 600) << e.Message();
  }
}

// Squid offering Digest and Basic at once: each allowed scheme is the one that travels,
// and a scheme it does not offer is refused before any credentials go out.
TEST(SquidOfferingSeveralSchemesTest, TheAllowedSchemeIsTheOneUsed)
{
  using S = TvoAuthorizationScheme;
  std::string missing;
  VO_REQUIRE_PEER(TProxyServer::Available(TKind::pkSquid, TAuthentication::saBasicAndDigest, missing), missing);
  TProxyServer server;
  std::string error;
  ASSERT_TRUE(server.Start(TKind::pkSquid, TAuthentication::saBasicAndDigest, error)) << error;
  // Name also goes into the expected error text, so its spelling matters. "Any" expects Digest,
  // the choice when both offered schemes are allowed.
  struct {
    const char* Name;
    TvoAuthorizationSchemes Allowed;
    /// The scheme of the answer that opens the tunnel; empty: refused.
    std::string Scheme;
  } const cases[] = {
    {"Basic", {S::asBasic}, "Basic"}, {"Digest", {S::asDigest}, "Digest"}, {"Any", kAllAuthorizationSchemes, "Digest"},
    {"NTLM", {S::asNtlm}, ""},        {"Negotiate", {S::asNegotiate}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new component for each case keeps the challenge and scheme of one case out of the next.
    TvoHttpProxy proxy;
    proxy.SetServer("127.0.0.1");
    proxy.SetPort(server.Port());
    proxy.SetTimeOut(10000);
    proxy.SetUserName(TProxyServer::UserName());
    proxy.SetPassword(TProxyServer::Password());
    proxy.SetAllowedAuthorizationSchemes(c.Allowed);
    std::vector<std::string> answers;
    proxy.OnSendRequest = [&](TObject*, const std::string&, int32_t, TStringList& AHeader) {
      // The prefix is 21 characters long, so the scheme runs from there to the next space:
      // "Proxy-Authorization: Basic abc" has it at 26 and gives "Basic". A request without the
      // header adds nothing.
      for (int32_t i = 0; i < AHeader.Count(); ++i)
        if (AHeader[i].rfind("Proxy-Authorization: ", 0) == 0)
          answers.push_back(AHeader[i].substr(21, AHeader[i].find(' ', 21) - 21));
    };
    TLoopbackPeer echo(BannerThenEcho, false, 2000);
    if (c.Scheme.empty()) {
      try {
        proxy.OpenTunnel("127.0.0.1", echo.Port());
        ADD_FAILURE() << "the tunnel opened";
      } catch (const EvoHttpProxyError& e) {
        EXPECT_EQ(e.ErrorCode(), 407);
        EXPECT_EQ(e.Message(),
                  std::string("The proxy does not offer ") + c.Name + " authentication (it offers Digest, Basic)");
      }
      // No request carried credentials, so the refusal came from the component after the first
      // challenge.
      EXPECT_TRUE(answers.empty());
      continue;
    }
    TvoTcpClientConnection& tunnel = proxy.OpenTunnelFor(nullptr, "127.0.0.1", echo.Port());
    EXPECT_EQ(ReadAtLeast(tunnel, 16), "220 echo ready\r\n");
    // Exactly one entry: the first request went out without credentials, and a single answer
    // opened the tunnel.
    EXPECT_EQ(answers, std::vector<std::string>{c.Scheme});
    proxy.Close();
  }
}

// The last value is read only in the wrong-password part, which the case without authentication
// skips.
INSTANTIATE_TEST_SUITE_P(
  Proxies, RealProxyTest,
  testing::Values(TProxySetup{"SquidWithoutAuthentication", TKind::pkSquid, TAuthentication::saNone, 0},
                  TProxySetup{"SquidBasic", TKind::pkSquid, TAuthentication::saBasic, 407},
                  TProxySetup{"SquidDigest", TKind::pkSquid, TAuthentication::saDigest, 407},
                  TProxySetup{"TinyProxyBasic", TKind::pkTinyProxy, TAuthentication::saBasic, 401}),
  [](const testing::TestParamInfo<TProxySetup>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
