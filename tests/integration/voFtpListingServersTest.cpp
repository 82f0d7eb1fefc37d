// Large listings from real servers, received and parsed line by line as they arrive:
// every file comes once with its size, over plain and protected data connections, and a
// listing past MaxListingSize fails cleanly with the session still usable.
#include "ftp/voFtp.h"

#include "integration/voFtpServerSession.h"
#include "support/voFtpServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"
#include "text/voTranslator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace vo {
namespace {

using test::TFtpServerKind;
using test::TFtpServerTls;

constexpr int kTimeOutMs = 20000;
constexpr int kFileCount = 3000;

struct TListingStack {
  const char* Name;
  TFtpServerKind Server;
  TFtpServerTls Tls;
};

void PrintTo(const TListingStack& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TFtpListingServerTest : public ::testing::TestWithParam<TListingStack> {
protected:
  void SetUp() override
  {
    FSavedCodePage = TvoTranslator::LocalCodePage();
    TvoTranslator::SetLocalCodePage("UTF-8");
    std::string missing;
    Server = test::NewFtpServer(GetParam().Server, missing);
    VO_REQUIRE_PEER(Server, missing);
    std::string error;
    ASSERT_TRUE(Server->Start(GetParam().Tls, error)) << error;
    // Names with blanks and non-ASCII letters, sizes of every length up to a few KiB.
    for (int i = 0; i < kFileCount; ++i) {
      const std::string name = "report " + std::to_string(i) + (i % 3 ? " caf\xC3\xA9.txt" : ".dat");
      test::WriteServedFile(Server->Root() + "/" + name, std::string(static_cast<size_t>(i * 7 % 5000), 'x'));
      Expected[name] = i * 7 % 5000;
    }
    test::AimAtServer(Ftp, *Server, "127.0.0.1", kTimeOutMs, GetParam().Tls);
    Ftp.SetPassiveMode(true);
  }
  void TearDown() override { TvoTranslator::SetLocalCodePage(FSavedCodePage); }

  std::map<std::string, int64_t> List()
  {
    std::map<std::string, int64_t> entries;
    Ftp.OnDirectoryListing = [&entries](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
      if (!AInfo.Name.empty())
        entries[AInfo.Name] += AInfo.ByteCount + (entries.count(AInfo.Name) ? 1000000 : 0);
    };
    Ftp.ListDirectory("");
    return entries;
  }

  std::unique_ptr<test::TFtpServerProcess> Server;
  std::map<std::string, int64_t> Expected;
  TvoFtp Ftp;

private:
  std::string FSavedCodePage;
};

TEST_P(TFtpListingServerTest, EveryFileComesOnceWithItsSize)
{
  Ftp.Open();
  EXPECT_EQ(List(), Expected);
}

TEST_P(TFtpListingServerTest, AListingPastTheLimitFailsAndTheSessionGoesOn)
{
  Ftp.Open();
  Ftp.SetMaxListingSize(16 * 1024);
  try {
    List();
    FAIL() << "a listing past the limit passed";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), fteListingTooLarge);
    EXPECT_THAT(e.Message(), ::testing::HasSubstr("MaxListingSize (16384 bytes)"));
  }
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  Ftp.SendNoop();
  Ftp.SetMaxListingSize(0);
  EXPECT_EQ(List(), Expected);
}

INSTANTIATE_TEST_SUITE_P(Servers, TFtpListingServerTest,
                         ::testing::Values(TListingStack{"Vsftpd", TFtpServerKind::skVsftpd, TFtpServerTls::stNone},
                                           TListingStack{"PyFtpd", TFtpServerKind::skPyFtpd, TFtpServerTls::stNone},
                                           TListingStack{"VsftpdExplicitTls", TFtpServerKind::skVsftpd,
                                                         TFtpServerTls::stExplicit}),
                         [](const ::testing::TestParamInfo<TListingStack>& AInfo) { return AInfo.param.Name; });

} // namespace
} // namespace vo
