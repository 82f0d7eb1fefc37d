// What voftp's transfers promise beyond moving the bytes: the bandwidth limit holds.

#include "cli/voCliFixture.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vo::test {
namespace {

class CliTransferTest : public testing::TestWithParam<TFtpServerKind> {
protected:
  void SetUp() override
  {
    std::string reason;
    bool missing = false;
    if (!FFixture.Start(GetParam(), TFtpServerTls::stNone, reason, missing)) {
      VO_REQUIRE_PEER(!missing, reason);
      FAIL() << reason;
    }
  }

  TCliServerFixture FFixture;
};

TEST_P(CliTransferTest, LimitRateHoldsAtEveryRate)
{
  struct TRateCase {
    const char* Rate;
    bool Upload;
    size_t Size;
    double AtLeastSeconds; // a little under the size at the rate: a busy machine only adds
  };
  const TRateCase cases[] = {
    {"4M", false, 4 * 1024 * 1024, 0.85},
    {"8M", false, 10 * 1024 * 1024, 1.0},
    {"8M", true, 10 * 1024 * 1024, 1.0},
    {"40M", false, 40 * 1024 * 1024, 0.8},
  };
  for (const TRateCase& c : cases) {
    const std::string content = Pattern(c.Size, 21);
    std::vector<std::string> arguments = {"--limit-rate", c.Rate};
    if (c.Upload) {
      WriteLocalFile(FFixture.Local() + "/paced.bin", content);
      arguments.insert(arguments.end(), {"put", "paced.bin", FFixture.Url()});
    } else {
      FFixture.PutServerFile("paced.bin", content);
      arguments.insert(arguments.end(), {"get", "-o", "paced.bin", FFixture.Url("paced.bin")});
    }
    const auto start = std::chrono::steady_clock::now();
    const TCliRunResult run = RunVoftp(arguments, FFixture.Setup());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.ExitCode, 0) << c.Rate << "\n" << Describe(run);
    EXPECT_GE(seconds, c.AtLeastSeconds) << c.Rate << (c.Upload ? " up" : " down");
    EXPECT_TRUE(ReadLocalFile(c.Upload ? FFixture.ServerPath("paced.bin") : FFixture.Local() + "/paced.bin") ==
                content);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, CliTransferTest, testing::Values(TFtpServerKind::skVsftpd, TFtpServerKind::skPyFtpd),
                         [](const auto& AInfo) {
                           return AInfo.param == TFtpServerKind::skVsftpd ? std::string("Vsftpd")
                                                                          : std::string("PyFtpd");
                         });

} // namespace
} // namespace vo::test
