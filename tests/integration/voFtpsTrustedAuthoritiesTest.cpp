// vsftpd with a certificate of a CA that only the component's own trust setting names:
// the control connection and every protected data connection are verified against it.

#include "ftp/voFtp.h"

#include "platform/voStream.h"
#include "support/voFtpServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace vo {
namespace {

using test::TestCertificates;
using test::TFtpServerKind;
using test::TFtpServerProcess;
using test::TFtpServerTls;

class FtpsWithAPrivateCa : public testing::TestWithParam<bool> {
protected:
  void SetUp() override
  {
    test::TrustTestCertificateAuthority(); // the "system store" of this run: the test CA only
    std::string missing;
    Server = test::NewFtpServer(TFtpServerKind::skVsftpd, missing);
    VO_REQUIRE_PEER(Server, missing);
    Server->SetCertificate(TestCertificates().PrivateServerChain, TestCertificates().PrivateServerKey);
    std::string error;
    ASSERT_TRUE(Server->Start(TFtpServerTls::stExplicit, error)) << error;
    Ftp.SetServer("127.0.0.1");
    Ftp.SetPort(Server->Port());
    Ftp.SetUserName(Server->UserName());
    Ftp.SetPassword(Server->Password());
    Ftp.SetTimeOut(20000);
    Ftp.SetUseTLS(ctExplicit);
    Ftp.SetPassiveMode(GetParam());
    Ftp.OnVerifyServer = [this](TObject*, TvoCertificate*, const std::string&, int32_t ACode, bool&) {
      ++Verifications;
      if (ACode != 0)
        ++Refusals;
    };
  }

  std::unique_ptr<TFtpServerProcess> Server;
  TvoFtp Ftp;
  int Verifications = 0;
  int Refusals = 0;
};

TEST_P(FtpsWithAPrivateCa, IsRefusedWithTheSystemStore)
{
  EXPECT_THROW(Ftp.Open(), EvoSocketError);
  EXPECT_EQ(Refusals, 1);
  EXPECT_FALSE(Ftp.Active());
}

TEST_P(FtpsWithAPrivateCa, VerifiesEveryDataConnectionWithTheTrustedCaFile)
{
  Ftp.SetTrustedCAFile(TestCertificates().PrivateCaCertificate);
  ASSERT_NO_THROW(Ftp.Open()) << Server->Log();
  const std::string content = "bytes behind a private CA\n";
  {
    const std::string local = Server->Root() + "/down.txt";
    std::ofstream(local, std::ios::binary) << content;
    ::chmod(local.c_str(), 0666); // vsftpd serves files as its test user
  }
  TMemoryStream downloaded;
  Ftp.RetrieveFile("down.txt", downloaded, 0, -1);
  EXPECT_EQ(downloaded.DataString(), content);
  TMemoryStream upload;
  upload.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  upload.SetPosition(0);
  Ftp.StoreFile(upload, "up.txt", 0, -1);
  Ftp.ListDirectory("");
  // The control connection and three data connections, each verified, none refused.
  EXPECT_EQ(Verifications, 4);
  EXPECT_EQ(Refusals, 0);
  Ftp.Close();
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpsWithAPrivateCa, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& AInfo) {
                           return std::string(AInfo.param ? "Passive" : "Active");
                         });

} // namespace
} // namespace vo
