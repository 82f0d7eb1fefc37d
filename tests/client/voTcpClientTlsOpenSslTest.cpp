/*
 * Runs TvoTcpClientTls against a real openssl server and checks when encryption starts, what the
 * verification handler is told and what a refused server leaves behind. The fixture trusts the
 * test authority once for the suite, so a good chain verifies with code 0 and the bad certificates
 * fail for their own reason. StartServer has to run before Open, because it hands the client the
 * port the server listens on. Each server is started for a single connection, so a second
 * connection needs a second server.
 */
#include "client/voTcpClientTls.h"

#include "platform/voStream.h"
#include "support/voOpenSslServer.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

namespace vo {
namespace {

using test::TestCertificates;
using test::TOpenSslServer;

class TlsClientComponent : public testing::Test {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }
  void SetUp() override { VO_REQUIRE_PEER(TOpenSslServer::Available(), "the openssl program is not installed"); }

  // Connects by the name localhost, not by address, since verification compares that name with the
  // one in the certificate. A failed ASSERT_TRUE returns from this helper only, and the test body
  // then goes on.
  void StartServer(const std::string& ACertificate, const std::string& AKey)
  {
    std::string error;
    ASSERT_TRUE(Server.Start({"-cert", ACertificate, "-key", AKey, "-naccept", "1"}, error)) << error;
    Client.SetServer("localhost");
    Client.SetPort(Server.Port());
    Client.SetTimeOut(10000);
  }

  void Say(const std::string& AText)
  {
    TMemoryStream source;
    source.WriteBuffer(AText.data(), static_cast<int64_t>(AText.size()));
    // Rewinds after filling, so that WriteData starts with the first byte of the text.
    source.SetPosition(0);
    Client.GetConnection().WriteData(&source);
  }

  TOpenSslServer Server;
  TvoTcpClientTls Client;
};

TEST_F(TlsClientComponent, ImplicitTlsOpensWithAVerifiedServer)
{
  StartServer(TestCertificates().ServerChain, TestCertificates().ServerKey);
  Client.SetUseTLS(ctImplicit);
  // The handler also runs for a good server, with code 0 and AVerified already true. The count
  // shows that it runs once per handshake.
  int verifications = 0;
  Client.OnVerifyServer = [&](TObject* ASender, TvoCertificate* ACertificate, const std::string&, int32_t ACode,
                              bool& AVerified) {
    ++verifications;
    EXPECT_EQ(ASender, &Client);
    EXPECT_EQ(ACode, 0);
    EXPECT_TRUE(AVerified);
    EXPECT_EQ(ACertificate->SubjectName(), "localhost");
  };
  Client.Open();
  EXPECT_TRUE(Client.Active());
  EXPECT_EQ(verifications, 1);
  Say("implicit hello\n");
  EXPECT_TRUE(Server.WaitForOutput("implicit hello")) << Server.Output();
  Client.Close();
  // s_server prints DONE when its connection ends, which shows that Close reached the other side.
  EXPECT_TRUE(Server.WaitForOutput("DONE")) << Server.Output();
}

TEST_F(TlsClientComponent, ExplicitTlsSwitchesAnOpenPlainConnection)
{
  StartServer(TestCertificates().ServerChain, TestCertificates().ServerKey);
  Client.SetUseTLS(ctExplicit);
  Client.Open();
  EXPECT_EQ(dynamic_cast<TvoTlsNetworkStream*>(&Client.GetConnection().NetworkStream()), nullptr);
  EXPECT_FALSE(Client.CurrentTlsSession().Impl()); // plain so far
  EXPECT_TRUE(Client.StartExplicitTls());
  EXPECT_TRUE(Client.CurrentTlsSession().Impl());
  // The switch replaces the stream inside the same connection, so it has to be fetched again after
  // StartExplicitTls.
  auto* stream = dynamic_cast<TvoTlsNetworkStream*>(&Client.GetConnection().NetworkStream());
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->Engine()->Verified());
  Say("explicit hello\n");
  EXPECT_TRUE(Server.WaitForOutput("explicit hello")) << Server.Output();
}

TEST_F(TlsClientComponent, StartTlsOnAPlainClientSwitchesItToExplicit)
{
  StartServer(TestCertificates().ServerChain, TestCertificates().ServerKey);
  Client.Open();
  int changes = 0;
  // Attached after the setup, so that it counts just the change of mode from ctNone to ctExplicit.
  Client.OnChanged = [&](TObject*) { ++changes; };
  Client.StartTls();
  EXPECT_EQ(Client.UseTLS(), ctExplicit);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(Client.Active());
}

TEST_F(TlsClientComponent, RejectedServerFailsOpenAndStartTlsAndLeavesTheClientClosed)
{
  for (bool implicit : {true, false}) {
    TOpenSslServer server;
    std::string error;
    ASSERT_TRUE(server.Start(
      {"-cert", TestCertificates().ExpiredCertificate, "-key", TestCertificates().ExpiredKey, "-naccept", "1"}, error));
    TvoTcpClientTls client;
    client.SetServer("localhost");
    client.SetPort(server.Port());
    client.SetUseTLS(implicit ? ctImplicit : ctExplicit);
    int closes = 0;
    client.OnClose = [&](TObject*) { ++closes; };
    try {
      client.Open();
      // In implicit mode the handshake is part of Open, which throws before the client was ever
      // open. In explicit mode the plain Open succeeds and this call throws.
      if (!implicit)
        client.StartExplicitTls();
      ADD_FAILURE() << "an expired certificate was accepted";
    } catch (const EvoSocketError& e) {
      EXPECT_EQ(e.ErrorCode(), X509_V_ERR_CERT_HAS_EXPIRED);
      EXPECT_EQ(e.Message(), "certificate has expired");
    }
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(closes, implicit ? 0 : 1); // an explicit switch closes an open client
  }
}

TEST_F(TlsClientComponent, HandlerAcceptsAServerThatFailedVerification)
{
  StartServer(TestCertificates().OtherHostCertificate, TestCertificates().OtherHostKey);
  Client.SetUseTLS(ctImplicit);
  Client.OnVerifyServer = [&](TObject*, TvoCertificate* ACertificate, const std::string& AText, int32_t ACode,
                              bool& AVerified) {
    EXPECT_EQ(ACode, X509_V_ERR_HOSTNAME_MISMATCH);
    EXPECT_EQ(AText, X509_verify_cert_error_string(X509_V_ERR_HOSTNAME_MISMATCH));
    EXPECT_EQ(ACertificate->SubjectName(), "other.example");
    // AVerified is a reference and arrives false after a failure; setting it to true lets Open
    // carry on despite the mismatch.
    AVerified = true;
  };
  Client.Open();
  EXPECT_TRUE(Client.Active());
}

} // namespace
} // namespace vo
