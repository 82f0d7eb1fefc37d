// The TCP client through a real SOCKS server (dante) to an echo peer on loopback.

#include "client/voTcpClient.h"
#include "client/voTcpClientTls.h"
#include "net/voNetTestUtils.h"
#include "net/voSocks.h"
#include "platform/voStream.h"
#include "support/voDanteServer.h"
#include "support/voLoopbackPeer.h"
#include "support/voOpenSslServer.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vo {
namespace {

using test::net::StreamOf;
using test::TDanteServer;
using test::TLoopbackPeer;
using test::TOpenSslServer;
using test::TPeerSocket;

// Passed to SetTimeOut by Configure, so a dante or echo peer that stops answering ends the test
// with an error rather than hanging it.
constexpr int32_t kTimeOut = 10000;
// Both ends must use this one figure, 262144 bytes: the peer sends nothing until it has received
// that many, so a shorter payload would leave each side waiting for the other.
constexpr size_t kPayloadSize = 256 * 1024;

// Takes the whole payload, then sends it back and closes.
TLoopbackPeer::TScript EchoAfterReceiving(size_t ASize)
{
  // ASize is captured by value because the script runs after this function has returned. Receiving
  // everything before sending keeps the two sides from both blocking in a send with full socket
  // buffers.
  return [ASize](TPeerSocket& ASocket) { ASocket.SendAll(ASocket.ReceiveExactly(ASize)); };
}

// One dante per authentication kind for the whole suite: starting one takes a while.
class DanteSocks : public ::testing::Test {
protected:
  // Failures are recorded rather than asserted: a null pointer plus its error text tells the
  // REQUIRE macros what to report. googletest calls this once for each suite built on the fixture,
  // so DanteRoute and DanteRefusal start their own servers in the same static members.
  static void SetUpTestSuite()
  {
    test::TrustTestCertificateAuthority();
    if (!TDanteServer::Available())
      return;
    FOpen = std::make_unique<TDanteServer>();
    if (!FOpen->Start(TDanteServer::TAuthentication::daNone, FOpenError))
      FOpen.reset();
    // Without the test user only the password server is given up; FOpen stays usable for the other
    // tests.
    if (!TDanteServer::EnsureTestUser(FAuthError))
      return;
    FAuth = std::make_unique<TDanteServer>();
    if (!FAuth->Start(TDanteServer::TAuthentication::daUserName, FAuthError))
      FAuth.reset();
  }

  // The pointers are static and would otherwise keep their servers until the program ends.
  // Resetting them also lets the next suite's set-up begin from null.
  static void TearDownTestSuite()
  {
    FOpen.reset();
    FAuth.reset();
  }

  // Sends AClient's connection through ADante with the given SOCKS version.
  static void Configure(TvoTcpClient& AClient, TDanteServer& ADante, TvoFirewallType AType, bool ANeedResolveIP)
  {
    AClient.SetTimeOut(kTimeOut);
    // Must be a reference: the setters below have to change the client's own settings, not a copy.
    TvoFirewallSettings& firewall = AClient.FirewallSettings();
    firewall.SetFirewallType(AType);
    firewall.SetServer("127.0.0.1");
    firewall.SetPort(ADante.Port());
    // False makes the client look the target up before the request. True passes the name on to the
    // SOCKS step, which for SOCKS 5 hands it to dante.
    firewall.SetNeedResolveIP(ANeedResolveIP);
  }

  // Sends the payload through the open client and checks that it comes back whole.
  static void ExpectEcho(TvoTcpClient& AClient)
  {
    const std::string payload = test::PatternData(kPayloadSize);
    TvoTcpClientConnection& connection = AClient.GetConnection();
    connection.WriteData(StreamOf(payload).get());
    // Lets one ReadData call go on past the first batch; the expected size set next gives it its
    // end.
    connection.SetReadUntilClose(true);
    connection.SetExpectedSize(static_cast<int64_t>(payload.size()));
    // Restarts the count after the send, so that the 262144 bytes checked at the end are the
    // received ones alone.
    connection.InitProgress(0, 0);
    TMemoryStream echoed;
    connection.ReadData(&echoed);
    EXPECT_EQ(echoed.Size(), static_cast<int64_t>(payload.size()));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 256 KiB strings on a
    // mismatch.
    EXPECT_TRUE(echoed.DataString() == payload) << "the echoed bytes differ";
    EXPECT_EQ(connection.BytesProceed(), static_cast<int64_t>(payload.size()));
  }

  // Null means that this server cannot be used, so a test has to pass the matching REQUIRE macro
  // before it dereferences the pointer.
  static inline std::unique_ptr<TDanteServer> FOpen;
  static inline std::unique_ptr<TDanteServer> FAuth;
  static inline std::string FOpenError;
  static inline std::string FAuthError;
};

// Availability is checked first because set-up returns early without danted and leaves FOpenError
// empty, which would make the second message say nothing. The macro expands to two statements, so
// an if around it needs braces.
#define REQUIRE_OPEN_DANTE()                                                                                           \
  VO_REQUIRE_PEER(TDanteServer::Available(), "danted is not installed (Debian package dante-server)");                 \
  VO_REQUIRE_PEER(FOpen != nullptr, "danted did not start: " + FOpenError)

#define REQUIRE_AUTH_DANTE()                                                                                           \
  VO_REQUIRE_PEER(TDanteServer::Available(), "danted is not installed (Debian package dante-server)");                 \
  VO_REQUIRE_PEER(FAuth != nullptr, "danted with user name/password did not start: " + FAuthError)

// One row of the route table. Name becomes part of the test's name, so it must be unique and made
// of letters, digits and underscores. Target is the destination asked of the firewall, not the
// firewall itself.
struct TRouteCase {
  const char* Name;
  TvoFirewallType Type;
  bool NeedResolveIP;
  const char* Target;
  bool WithPassword;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TRouteCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class DanteRoute : public DanteSocks, public ::testing::WithParamInterface<TRouteCase> {};

TEST_P(DanteRoute, ReachesTheEchoPeerThroughTheFirewall)
{
  // The same flag picks the REQUIRE macro, the server and the credentials; the macro has to come
  // first because Configure dereferences the pointer.
  const TRouteCase& route = GetParam();
  if (route.WithPassword) {
    REQUIRE_AUTH_DANTE();
  } else {
    REQUIRE_OPEN_DANTE();
  }
  TLoopbackPeer peer(EchoAfterReceiving(kPayloadSize));
  TvoTcpClient client;
  Configure(client, route.WithPassword ? *FAuth : *FOpen, route.Type, route.NeedResolveIP);
  if (route.WithPassword) {
    client.FirewallSettings().SetUserName(TDanteServer::TestUserName());
    client.FirewallSettings().SetPassword(TDanteServer::TestPassword());
  }
  // Server and port name the far end of the tunnel. The address that is really connected to was
  // set in Configure.
  client.SetServer(route.Target);
  client.SetPort(peer.Port());
  client.Open();
  ASSERT_TRUE(client.Active());
  // The connection goes to the firewall; the tunnel to the echo peer.
  EXPECT_EQ(client.GetConnection().PeerPort(), (route.WithPassword ? FAuth : FOpen)->Port());
  ExpectEcho(client);
  client.Close();
}

INSTANTIATE_TEST_SUITE_P(
  FirewallTypes, DanteRoute,
  ::testing::Values(
    // SOCKS 4 carries addresses only: the stream looks the name up itself.
    TRouteCase{"Socks4", TvoFirewallType::ftSocks4, true, "localhost", false},
    TRouteCase{"Socks4ResolvedByClient", TvoFirewallType::ftSocks4, false, "localhost", false},
    // dante takes SOCKS 4a requests that carry an address (no host name).
    TRouteCase{"Socks4aAddress", TvoFirewallType::ftSocks4a, true, "127.0.0.1", false},
    TRouteCase{"Socks4aResolvedByClient", TvoFirewallType::ftSocks4a, false, "localhost", false},
    // The host name goes to dante, which resolves it.
    TRouteCase{"Socks5", TvoFirewallType::ftSocks5, true, "localhost", false},
    TRouteCase{"Socks5ResolvedByClient", TvoFirewallType::ftSocks5, false, "localhost", false},
    TRouteCase{"Socks5WithPassword", TvoFirewallType::ftSocks5, true, "localhost", true},
    TRouteCase{"Socks5WithPasswordResolvedByClient", TvoFirewallType::ftSocks5, false, "localhost", true}),
  [](const ::testing::TestParamInfo<TRouteCase>& AInfo) { return std::string(AInfo.param.Name); });

// In SOCKS 5 an IPv6 bound address takes 16 bytes and an IPv4 one 4. If the reply were read as if
// it held the short form, 12 bytes would stay in the stream ahead of the echo, and ExpectEcho
// would see a shifted payload.
TEST_F(DanteSocks, Socks5ReachesAnIPv6DestinationAndReadsTheIPv6BoundAddressWhole)
{
  REQUIRE_OPEN_DANTE();
  if (!test::HasIPv6Loopback())
    GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
  // The second argument puts the peer on ::1, hence the loopback check before it. The client still
  // reaches dante itself over 127.0.0.1.
  TLoopbackPeer peer(EchoAfterReceiving(kPayloadSize), true);
  TvoTcpClient client;
  Configure(client, *FOpen, TvoFirewallType::ftSocks5, true);
  client.SetServer("::1");
  client.SetPort(peer.Port());
  client.Open();
  ASSERT_TRUE(client.Active());
  ExpectEcho(client);
  client.Close();
}

// Code and Message are what the raised EvoSocksFirewallError must carry; the credentials are the
// ones that dante is to turn down.
struct TRefusalCase {
  const char* Name;
  TvoFirewallType Type;
  bool WithPassword;
  const char* UserName;
  const char* Password;
  int32_t Code;
  const char* Message;
};

void PrintTo(const TRefusalCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class DanteRefusal : public DanteSocks, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(DanteRefusal, RaisesTheFirewallErrorAndReleasesTheConnection)
{
  const TRefusalCase& refusal = GetParam();
  if (refusal.WithPassword) {
    REQUIRE_AUTH_DANTE();
  } else {
    REQUIRE_OPEN_DANTE();
  }
  TvoTcpClient client;
  // Names are left unresolved on purpose: with a client-side lookup the SOCKS 4a request would
  // carry an address, which dante accepts.
  Configure(client, refusal.WithPassword ? *FAuth : *FOpen, refusal.Type, true);
  client.FirewallSettings().SetUserName(refusal.UserName);
  client.FirewallSettings().SetPassword(refusal.Password);
  // Refused before dante would connect anywhere.
  client.SetServer("localhost");
  // Nobody listens here, so a SOCKS 5 request that got past the authentication would fail with
  // code 5 and not with the expected 1 or 255.
  client.SetPort(test::UnusedLoopbackPort());
  try {
    client.Open();
    // Reached only if Open returns normally. An exception of another type leaves the try block and
    // is reported by googletest.
    ADD_FAILURE() << "dante's refusal was taken for success";
  } catch (const EvoSocksFirewallError& error) {
    EXPECT_EQ(error.ErrorCode(), refusal.Code);
    EXPECT_EQ(error.Message(), refusal.Message);
  }
  EXPECT_FALSE(client.Active());
}

// The codes come from the protocol: 91 is the SOCKS 4 reply for a rejected request, and 255 is the
// SOCKS 5 method byte 0xFF, none acceptable.
INSTANTIATE_TEST_SUITE_P(Replies, DanteRefusal,
                         ::testing::Values(
                           // dante does not resolve SOCKS 4a host names: it refuses the 0.0.0.1 address.
                           TRefusalCase{"Socks4aHostName", TvoFirewallType::ftSocks4a, false, "", "", 91,
                                        "SOCKS error: request rejected or failed"},
                           TRefusalCase{"WrongPassword", TvoFirewallType::ftSocks5, true, TDanteServer::TestUserName(),
                                        "wrong", 1, "SOCKS error: authentication failed"},
                           TRefusalCase{"NoUserName", TvoFirewallType::ftSocks5, true, "", "", 255,
                                        "SOCKS error: No acceptable authentication methods"}),
                         [](const ::testing::TestParamInfo<TRefusalCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

TEST_F(DanteSocks, Socks5ReportsARefusedDestination)
{
  REQUIRE_OPEN_DANTE();
  TvoTcpClient client;
  Configure(client, *FOpen, TvoFirewallType::ftSocks5, true);
  client.SetServer("127.0.0.1");
  client.SetPort(test::UnusedLoopbackPort());
  try {
    client.Open();
    ADD_FAILURE() << "a destination nobody listens on was reached";
  } catch (const EvoSocksFirewallError& error) {
    // This is the SOCKS 5 reply code sent by dante. The client's own connection, to dante,
    // succeeded, so no socket error such as 10061 is involved.
    EXPECT_EQ(error.ErrorCode(), 5);
    EXPECT_EQ(error.Message(), "SOCKS error: Connection refused");
  }
  EXPECT_FALSE(client.Active());
}

// TLS runs end to end: the handshake starts once the tunnel is open, and the server's
// certificate is checked against the name the tunnel was asked for.
TEST_F(DanteSocks, TlsRunsThroughTheTunnel)
{
  REQUIRE_OPEN_DANTE();
  VO_REQUIRE_PEER(TOpenSslServer::Available(), "the openssl program is not installed");
  // In implicit mode Open includes the handshake. In explicit mode Open ends with a plain tunnel
  // and StartExplicitTls performs the handshake.
  for (const TvoClientTlsMode mode : {ctImplicit, ctExplicit}) {
    // Created anew for each mode, since -naccept 1 makes the openssl server quit after one
    // connection.
    TOpenSslServer server;
    std::string error;
    ASSERT_TRUE(server.Start(
      {"-cert", test::TestCertificates().ServerChain, "-key", test::TestCertificates().ServerKey, "-naccept", "1"},
      error))
      << error;
    TvoTcpClientTls client;
    Configure(client, *FOpen, TvoFirewallType::ftSocks5, true);
    client.SetServer("localhost");
    client.SetPort(server.Port());
    client.SetUseTLS(mode);
    int verifications = 0;
    // The handler only observes: code 0 and AVerified already true mean that the chain was
    // accepted through the test authority trusted in SetUpTestSuite. The counter shows that the
    // check ran exactly once.
    client.OnVerifyServer = [&](TObject*, TvoCertificate*, const std::string&, int32_t ACode, bool& AVerified) {
      ++verifications;
      EXPECT_EQ(ACode, 0);
      EXPECT_TRUE(AVerified);
    };
    client.Open();
    if (mode == ctExplicit) {
      EXPECT_TRUE(client.StartExplicitTls());
    }
    ASSERT_TRUE(client.Active());
    EXPECT_EQ(verifications, 1);

    client.GetConnection().WriteData(StreamOf("through the tunnel\n").get());
    EXPECT_TRUE(server.WaitForOutput("through the tunnel")) << server.Output();
    server.Send("answer\n");
    std::string answer;
    // One ReadData may bring only part of the line, so reads are joined until the newline arrives.
    // The limit of ten and the Active test keep a wrong answer from looping forever.
    for (int attempt = 0; attempt < 10 && answer.find('\n') == std::string::npos && client.Active(); ++attempt) {
      TMemoryStream chunk;
      client.GetConnection().ReadData(&chunk);
      answer += chunk.DataString();
    }
    EXPECT_EQ(answer, "answer\n");
    client.Close();
  }
}

} // namespace
} // namespace vo
