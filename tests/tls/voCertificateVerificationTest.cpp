// Our client's verdict on `openssl s_server` certificates, side by side with `openssl
// s_client -verify_return_error` against the same server: weak keys and SHA-1 signatures
// are refused as s_client refuses them; a name is matched against the subjectAltName only.

#include "tls/voTlsStream.h"

#include "net/voConnection.h"
#include "support/voOpenSslServer.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vo {
namespace {

using test::TestCertificates;
using test::TOpenSslServer;

struct TCase {
  const char* Name;
  const char* Certificate; // a key of VerificationCases; empty: the test server certificate
  const char* TargetName;
  int32_t Code;        // our verdict: 0 or the verification error
  bool SClientAccepts; // what s_client -verify_return_error says of the same server
};

void PrintTo(const TCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

struct TProtocol {
  const char* Option;
  TvoTlsFlags Flags;
};

void PrintTo(const TProtocol& AProtocol, std::ostream* AOut)
{
  *AOut << AProtocol.Option;
}

class CertificateVerdicts : public testing::TestWithParam<std::tuple<TCase, TProtocol>> {
protected:
  static void SetUpTestSuite() { test::TrustTestCertificateAuthority(); }
  void SetUp() override { VO_REQUIRE_PEER(TOpenSslServer::Available(), "the openssl program is not installed"); }

  /// Runs s_client once against the server (bounded to 20 s): true when it verified it.
  static bool SClientAccepts(uint16_t APort, const std::string& ATargetName)
  {
    const bool address = ATargetName.find_first_not_of("0123456789.") == std::string::npos;
    const std::string command = "timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(APort) +
                                " -verify_return_error -CAfile " + TestCertificates().CaCertificate +
                                (address ? " -verify_ip " : " -verify_hostname ") + ATargetName +
                                " </dev/null >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
};

TEST_P(CertificateVerdicts, AsOpenSslClientJudgesExceptForTheCommonName)
{
  const auto& [tlsCase, protocol] = GetParam();
  const auto& certs = TestCertificates();
  std::string certificate = certs.ServerChain;
  std::string key = certs.ServerKey;
  if (*tlsCase.Certificate) {
    const auto& pair = certs.VerificationCases.at(tlsCase.Certificate);
    certificate = pair.Certificate;
    key = pair.Key;
  }
  TOpenSslServer server;
  std::string error;
  // Security level 0 on the server's side, so that it offers the weak certificates at all.
  ASSERT_TRUE(server.Start(
    {"-cert", certificate, "-key", key, protocol.Option, "-cipher", "DEFAULT:@SECLEVEL=0", "-naccept", "2"}, error))
    << error;
  EXPECT_EQ(SClientAccepts(server.Port(), tlsCase.TargetName), tlsCase.SClientAccepts);

  auto stream = std::make_unique<TvoTlsNetworkStream>();
  stream->SetTargetName(tlsCase.TargetName);
  stream->SetTLSFlags(protocol.Flags);
  int32_t seen = -1;
  std::string text;
  stream->OnVerifyPeer = [&](TObject*, TvoCertificate*, const std::string& AText, int32_t ACode, bool&) {
    seen = ACode;
    text = AText;
  };
  TvoTcpClientConnection connection;
  connection.SetNetworkStream(std::move(stream));
  connection.SetTimeOut(10000);
  if (tlsCase.Code == 0) {
    EXPECT_NO_THROW(connection.Open("127.0.0.1", server.Port()));
    EXPECT_TRUE(connection.Active());
  } else {
    try {
      connection.Open("127.0.0.1", server.Port());
      ADD_FAILURE() << "accepted";
    } catch (const EvoSocketError& refused) {
      EXPECT_EQ(refused.ErrorCode(), tlsCase.Code) << refused.what();
      EXPECT_EQ(std::string(refused.what()), X509_verify_cert_error_string(tlsCase.Code));
    }
  }
  EXPECT_EQ(seen, tlsCase.Code) << text;
  connection.Close(false);
}

INSTANTIATE_TEST_SUITE_P(
  Certificates, CertificateVerdicts,
  testing::Combine(testing::Values(TCase{"GoodSubjectAltName", "", "localhost", X509_V_OK, true},
                                   TCase{"IpAddressSubjectAltName", "ip-san", "127.0.0.1", X509_V_OK, true},
                                   TCase{"Wildcard", "wildcard", "ftp.test.example", X509_V_OK, true},
                                   TCase{"Rsa1024Key", "weak-key", "localhost", X509_V_ERR_EE_KEY_TOO_SMALL, false},
                                   TCase{"Sha1Signature", "sha1", "localhost", X509_V_ERR_CA_MD_TOO_WEAK, false},
                                   // s_client still falls back to the common name; we no longer do.
                                   TCase{"CommonNameOnly", "cn-only", "localhost", X509_V_ERR_HOSTNAME_MISMATCH, true},
                                   TCase{"CommonNameBesideAnotherName", "cn-other-san", "localhost",
                                         X509_V_ERR_HOSTNAME_MISMATCH, false},
                                   TCase{"WildcardDoesNotCoverTwoLabels", "wildcard", "a.ftp.test.example",
                                         X509_V_ERR_HOSTNAME_MISMATCH, false}),
                   testing::Values(TProtocol{"-tls1_2", {tfUseTLS12}}, TProtocol{"-tls1_3", {tfUseTLS13}})),
  [](const testing::TestParamInfo<std::tuple<TCase, TProtocol>>& AInfo) {
    return std::string(std::get<0>(AInfo.param).Name) +
           (std::get<1>(AInfo.param).Flags.Contains(tfUseTLS13) ? "Tls13" : "Tls12");
  });

} // namespace
} // namespace vo
