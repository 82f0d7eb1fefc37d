// The authorities a TLS client component trusts: a server of a private CA is refused with
// the system store and accepted with that CA as a file or as a hashed folder, against
// `openssl s_server`.

#include "client/voTcpClientTls.h"

#include "support/voOpenSslServer.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vo {
namespace {

using test::TestCertificates;
using test::TOpenSslServer;

/// A folder holding the private CA without the hash links a lookup needs.
std::string UnhashedFolder()
{
  const std::string folder = TestCertificates().Folder + "/private-ca-unhashed";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(TestCertificates().PrivateCaCertificate, folder + "/private-ca.pem",
                             std::filesystem::copy_options::overwrite_existing);
  return folder;
}

/// AClient aimed at AServer over implicit TLS, trusting ACAFile and ACAFolder.
void AimTrusting(TvoTcpClientTls& AClient, const TOpenSslServer& AServer, const std::string& ACAFile,
                 const std::string& ACAFolder)
{
  AClient.SetServer("localhost");
  AClient.SetPort(AServer.Port());
  AClient.SetTimeOut(10000);
  AClient.SetUseTLS(ctImplicit);
  AClient.SetTrustedCAFile(ACAFile);
  AClient.SetTrustedCAFolder(ACAFolder);
}

struct TCase {
  const char* Name;
  bool PrivateServer; // the server's certificate comes from the private CA, else the test CA
  std::string CAFile;
  std::string CAFolder;
  bool Accepted;
};

class TrustedAuthorities : public testing::Test {
protected:
  static void SetUpTestSuite()
  {
    test::TrustTestCertificateAuthority(); // the "system store" of this run: the test CA only
    const std::string command = "openssl rehash " + TestCertificates().PrivateCaFolder + " >/dev/null 2>&1";
    Hashed = std::system(command.c_str()) == 0;
  }
  void SetUp() override
  {
    VO_REQUIRE_PEER(TOpenSslServer::Available(), "the openssl program is not installed");
    ASSERT_TRUE(Hashed) << "openssl rehash failed";
  }

  static inline bool Hashed = false;
};

TEST_F(TrustedAuthorities, DecideWhichServersPass)
{
  const auto& certs = TestCertificates();
  const TCase cases[] = {
    {"system store, private server", true, "", "", false},
    {"CA file", true, certs.PrivateCaCertificate, "", true},
    {"hashed CA folder", true, "", certs.PrivateCaFolder, true},
    {"CA folder without hash links", true, "", UnhashedFolder(), false},
    {"CA file in place of the system store", false, certs.PrivateCaCertificate, "", false},
    {"file and folder together", false, certs.CaCertificate, certs.PrivateCaFolder, true},
  };
  for (const TCase& trust : cases) {
    SCOPED_TRACE(trust.Name);
    TOpenSslServer server;
    std::string error;
    ASSERT_TRUE(server.Start({"-cert", trust.PrivateServer ? certs.PrivateServerChain : certs.ServerChain, "-key",
                              trust.PrivateServer ? certs.PrivateServerKey : certs.ServerKey, "-naccept", "1"},
                             error))
      << error;
    TvoTcpClientTls client;
    AimTrusting(client, server, trust.CAFile, trust.CAFolder);
    int32_t code = -1;
    client.OnVerifyServer = [&](TObject*, TvoCertificate*, const std::string&, int32_t ACode, bool&) { code = ACode; };
    if (trust.Accepted) {
      EXPECT_NO_THROW(client.Open());
      EXPECT_TRUE(client.Active());
      EXPECT_EQ(code, 0);
    } else {
      EXPECT_THROW(client.Open(), EvoSocketError);
      EXPECT_NE(code, 0);
    }
    client.Close();
  }
}

TEST_F(TrustedAuthorities, AFileOrFolderThatCannotBeUsedFailsNamingIt)
{
  const auto& certs = TestCertificates();
  const std::string missing = certs.Folder + "/no-such-ca.pem";
  struct TUnusable {
    std::string CAFile;
    std::string CAFolder;
    std::string Named;
  } cases[] = {
    {missing, "", missing},
    {certs.ServerKey, "", certs.ServerKey}, // a key, no certificate
    {"", certs.Folder + "/no-such-folder", certs.Folder + "/no-such-folder"},
  };
  for (const TUnusable& unusable : cases) {
    SCOPED_TRACE(unusable.Named);
    TOpenSslServer server;
    std::string error;
    ASSERT_TRUE(server.Start({"-cert", certs.ServerChain, "-key", certs.ServerKey, "-naccept", "1"}, error)) << error;
    TvoTcpClientTls client;
    AimTrusting(client, server, unusable.CAFile, unusable.CAFolder);
    try {
      client.Open();
      ADD_FAILURE() << "opened";
    } catch (const EvoSSPIError& failure) {
      EXPECT_EQ(failure.ErrorCode(), -11);
      EXPECT_NE(std::string(failure.what()).find(unusable.Named), std::string::npos) << failure.what();
    }
    EXPECT_FALSE(client.Active());
    client.Close();
  }
}

} // namespace
} // namespace vo
