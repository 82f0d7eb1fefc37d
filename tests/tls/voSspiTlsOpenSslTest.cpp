#include "tls/voSspiTls.h"

#include "support/voOpenSslServer.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"
#include "support/voTlsTestPeers.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

using test::TestCertificates;
using test::TOpenSslServer;
using test::TOwnCertificate;
using test::TSocketClient;

struct TProtocol {
  const char* Option;
  TvoTlsFlags Flags;
  const char* Name;
  const char* Cipher; // what a server following the client's order picks with an RSA key
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TProtocol& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

constexpr TProtocol kTls12{"-tls1_2", {tfUseTLS12}, "TLSv1.2", "ECDHE-RSA-AES128-GCM-SHA256"};
constexpr TProtocol kTls13{"-tls1_3", {tfUseTLS12, tfUseTLS13}, "TLSv1.3", "TLS_AES_128_GCM_SHA256"};

// Our client engine against `openssl s_server` over a real loopback connection.
class TlsEngineAgainstOpenSsl : public testing::TestWithParam<TProtocol> {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }

  void StartServer(std::vector<std::string> AExtra, int AAccepts = 1)
  {
    const auto& certs = TestCertificates();
    std::vector<std::string> arguments = {"-cert",
                                          certs.ServerCertificate,
                                          "-key",
                                          certs.ServerKey,
                                          "-cert_chain",
                                          certs.CaCertificate,
                                          GetParam().Option,
                                          "-naccept",
                                          std::to_string(AAccepts)};
    arguments.insert(arguments.end(), AExtra.begin(), AExtra.end());
    std::string error;
    ASSERT_TRUE(Server.Start(arguments, error)) << error;
  }

  void SetUp() override { VO_REQUIRE_PEER(TOpenSslServer::Available(), "the openssl program is not installed"); }

  std::unique_ptr<TSocketClient> NewClient()
  {
    auto client = std::make_unique<TSocketClient>();
    client->Engine.SetTargetName("localhost");
    client->Engine.SetTLSFlags(GetParam().Flags);
    return client;
  }

  TOpenSslServer Server;
};

TEST_P(TlsEngineAgainstOpenSsl, HandshakeVerificationAndDataBothWays)
{
  StartServer({});
  auto client = NewClient();
  const TvoTlsResult result = client->Connect(Server.Port());
  ASSERT_TRUE(result == trOk || result == trDoneWithExtraData);
  EXPECT_TRUE(client->Engine.Verified()) << client->Engine.LastStatusText();
  EXPECT_EQ(client->Engine.ProtocolName(), GetParam().Name);
  EXPECT_EQ(client->Engine.CipherName(), GetParam().Cipher);

  client->Send("hello from voftp\n");
  EXPECT_TRUE(Server.WaitForOutput("hello from voftp")) << Server.Output();
  Server.Send("hello from s_server\n");
  EXPECT_NE(client->ReadUntil("hello from s_server\n").find("hello from s_server\n"), std::string::npos);

  // s_server reports DONE only for a close-notify (a bare end of stream is an ERROR).
  client->Close();
  EXPECT_TRUE(Server.WaitForOutput("DONE")) << Server.Output();
  EXPECT_EQ(Server.Output().find("ERROR"), std::string::npos) << Server.Output();
}

TEST_P(TlsEngineAgainstOpenSsl, ClientCertificateOnRequest)
{
  const auto& certs = TestCertificates();
  StartServer({"-Verify", "1", "-CAfile", certs.CaCertificate, "-verify_return_error"});
  auto client = NewClient();
  TOwnCertificate own(certs.ClientCertificate, certs.ClientKey);
  client->Certificate = &own;
  client->Connect(Server.Port());
  EXPECT_TRUE(client->WasAsked);
  client->Send("with certificate\n");
  EXPECT_TRUE(Server.WaitForOutput("with certificate")) << Server.Output();
  EXPECT_NE(Server.Output().find("voftp test client"), std::string::npos) << Server.Output();
}

TEST_P(TlsEngineAgainstOpenSsl, MissingClientCertificateIsRefusedByTheServer)
{
  StartServer({"-Verify", "1", "-CAfile", TestCertificates().CaCertificate, "-verify_return_error"});
  auto client = NewClient();
  // TLS 1.2 fails within the handshake, TLS 1.3 with the first record after it.
  EXPECT_THROW(
    {
      client->Connect(Server.Port());
      client->Send("no certificate\n");
      client->ReadUntil("never");
    },
    EvoSSPIError);
  EXPECT_TRUE(client->WasAsked);
}

TEST_P(TlsEngineAgainstOpenSsl, RenegotiationOrKeyUpdateInTheMiddleOfReading)
{
  StartServer({});
  auto client = NewClient();
  client->Connect(Server.Port());
  client->Send("before\n");
  ASSERT_TRUE(Server.WaitForOutput("before"));
  // TLS 1.2: the server asks for a new handshake; TLS 1.3: it updates its keys and asks
  // for ours to be updated too.
  // s_server takes a command only as a line of its own, so wait until it has acted.
  Server.Send(std::string(GetParam().Name) == "TLSv1.2" ? "R\n" : "K\n");
  ASSERT_TRUE(Server.WaitForOutput("SSL_do_handshake ->")) << Server.Output();
  Server.Send("after the new keys\n");
  int renegotiations = 0;
  EXPECT_NE(client->ReadUntil("after the new keys", nullptr, &renegotiations).find("after the new keys"),
            std::string::npos);
  if (std::string(GetParam().Name) == "TLSv1.2") {
    EXPECT_GE(renegotiations, 1); // the answer to the server's request went out in the middle of reading
    bool closed = false;
    bool ended = false;
    for (int round = 0; round < 20 && !ended && client->Engine.HandshakeInProgress(); ++round)
      client->ReadOnce(closed, ended, &renegotiations);
    EXPECT_FALSE(client->Engine.HandshakeInProgress());
  }
  // TLS 1.3: our own key update goes out with the next data.
  client->Send("client after the new keys\n");
  EXPECT_TRUE(Server.WaitForOutput("client after the new keys")) << Server.Output();
}

TEST_P(TlsEngineAgainstOpenSsl, OfferedSessionIsResumed)
{
  StartServer({}, 3);
  auto first = NewClient();
  first->Connect(Server.Port());
  EXPECT_FALSE(first->Engine.SessionReused());
  // TLS 1.3 tickets come after the handshake: read something so that they are taken in.
  first->Send("first\n");
  ASSERT_TRUE(Server.WaitForOutput("first"));
  Server.Send("ticket time\n");
  first->ReadUntil("ticket time");
  TvoTlsSession session = first->Engine.Session();
  EXPECT_TRUE(session.IsResumable());
  first->Close();
  ASSERT_TRUE(Server.WaitForOutput("DONE"));

  auto second = NewClient();
  second->Engine.SetSessionToResume(session);
  second->Connect(Server.Port());
  EXPECT_TRUE(second->Engine.SessionReused());
  EXPECT_TRUE(second->Engine.Verified()) << second->Engine.LastStatusText();
  ASSERT_NE(second->Engine.PeerCertificate(), nullptr);
  second->Send("second\n");
  EXPECT_TRUE(Server.WaitForOutput("second"));
  second->Close();

  auto third = NewClient(); // offers nothing
  third->Connect(Server.Port());
  EXPECT_FALSE(third->Engine.SessionReused());
}

INSTANTIATE_TEST_SUITE_P(Protocols, TlsEngineAgainstOpenSsl, testing::Values(kTls12, kTls13),
                         [](const testing::TestParamInfo<TProtocol>& AInfo) {
                           return std::string(AInfo.param.Option + 1);
                         });

} // namespace
} // namespace vo
