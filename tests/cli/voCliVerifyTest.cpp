// voftp --verify against a server with checksums (ProFTPD with mod_digest) and a server
// without (pyftpdlib): the check it made for get, put and mirror, a damaged local part
// under -C, and exit 10 when the copies differ.

#include "cli/voCliFixture.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

#include <map>

namespace vo::test {
namespace {

struct TVerifyCase {
  const char* Name;
  TFtpServerKind Server;
  bool Digest;
  /// What the check says it used.
  const char* Says;
};

void PrintTo(const TVerifyCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class CliVerifyTest : public testing::TestWithParam<TVerifyCase> {
protected:
  void SetUp() override
  {
    if (GetParam().Digest) {
      VO_REQUIRE_PEER(TProFtpdServer::DigestModuleAvailable(), "ProFTPD's mod_digest is not unpacked");
      FFixture.UseDigestModule();
    }
    std::string reason;
    bool missing = false;
    if (!FFixture.Start(GetParam().Server, TFtpServerTls::stNone, reason, missing)) {
      VO_REQUIRE_PEER(!missing, reason);
      FAIL() << reason;
    }
  }

  TCliRunResult Run(const std::vector<std::string>& AArguments)
  {
    std::vector<std::string> arguments = {"-v"};
    arguments.insert(arguments.end(), AArguments.begin(), AArguments.end());
    return RunVoftp(arguments, FFixture.Setup());
  }

  TCliServerFixture FFixture;
};

TEST_P(CliVerifyTest, GetAndPutSayHowTheyCheckedAndADifferenceIsExitTen)
{
  const std::string content = Pattern(3 * 1024 * 1024 + 5, 31);
  FFixture.PutServerFile("data.bin", content);
  TCliRunResult run = Run({"get", "--verify", FFixture.Url("data.bin")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find(GetParam().Says), std::string::npos) << run.Err;
  EXPECT_TRUE(ReadLocalFile(FFixture.Local() + "/data.bin") == content);

  WriteLocalFile(FFixture.Local() + "/up.bin", content);
  run = Run({"put", "--verify", "up.bin", FFixture.Url()});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find(GetParam().Says), std::string::npos) << run.Err;

  // As text the server turns each LF into CRLF: the copy differs from the file. (Where
  // only sizes can be compared, pyftpdlib refuses SIZE in ASCII mode.)
  if (!GetParam().Digest)
    return;
  FFixture.PutServerFile("text.txt", "one\ntwo\nthree\n");
  run = Run({"get", "--verify", "--ascii", FFixture.Url("text.txt")});
  EXPECT_EQ(run.ExitCode, 10) << Describe(run);
}

size_t Occurrences(const std::string& AText, const std::string& APart)
{
  size_t count = 0;
  for (size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1))
    ++count;
  return count;
}

// Each copy is compared, on whichever session moved it; the way is told once.
TEST_P(CliVerifyTest, MirrorComparesEachCopyBothWaysAndTellsTheWayOnce)
{
  const std::map<std::string, std::string> tree = {
    {"a.txt", "alpha\n"},
    {"sub/big.bin", Pattern(1024 * 1024 + 7, 41)},
    {"sub/c.bin", Pattern(3000, 42)},
  };
  for (const auto& [path, content] : tree)
    FFixture.PutServerFile("tree/" + path, content);
  TCliRunResult run = Run({"mirror", "--verify", "--parallel", "2", FFixture.Url("tree/"), "copy"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(Occurrences(run.Err, "--verify compares each copy"), 1U) << run.Err;
  EXPECT_NE(run.Err.find(GetParam().Says), std::string::npos) << run.Err;
  for (const auto& [path, content] : tree)
    EXPECT_TRUE(ReadLocalFile(FFixture.Local() + "/copy/" + path) == content) << path;

  run = Run({"mirror", "--verify", "--reverse", "--parallel", "2", "copy", FFixture.Url("back/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(Occurrences(run.Err, "--verify compares each copy"), 1U) << run.Err;
  EXPECT_NE(run.Err.find(GetParam().Says), std::string::npos) << run.Err;
  for (const auto& [path, content] : tree)
    EXPECT_TRUE(ReadLocalFile(FFixture.ServerPath("back/" + path)) == content) << path;
}

INSTANTIATE_TEST_SUITE_P(Servers, CliVerifyTest,
                         testing::Values(TVerifyCase{"ProFtpdDigest", TFtpServerKind::skProFtpd, true,
                                                     "SHA-256 by HASH"},
                                         TVerifyCase{"PyFtpd", TFtpServerKind::skPyFtpd, false, "by size only"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

class CliVerifyTailTest : public CliVerifyTest {};

// -C --verify compares the part both copies hold before it appends: a damaged end is
// fetched (or sent) again in full, with a warning.
TEST_P(CliVerifyTailTest, ADamagedPartIsCopiedAgainInFull)
{
  const std::string content = Pattern(3 * 1024 * 1024, 32);
  FFixture.PutServerFile("data.bin", content);
  std::string damaged = content.substr(0, 2 * 1024 * 1024);
  damaged[damaged.size() - 10] ^= 0x55;
  WriteLocalFile(FFixture.Local() + "/data.bin", damaged);
  TCliRunResult run = Run({"get", "-C", "--verify", FFixture.Url("data.bin")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find("downloading it anew"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("> RANG 1048576 2097151"), std::string::npos) << run.Err;
  EXPECT_TRUE(ReadLocalFile(FFixture.Local() + "/data.bin") == content);

  // A sound part is kept and only the rest is fetched.
  WriteLocalFile(FFixture.Local() + "/data.bin", content.substr(0, 1000));
  run = Run({"get", "-C", "--verify", FFixture.Url("data.bin")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(run.Err.find("anew"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("> REST 1000"), std::string::npos) << run.Err;
  EXPECT_TRUE(ReadLocalFile(FFixture.Local() + "/data.bin") == content);

  WriteLocalFile(FFixture.Local() + "/data.bin", content);
  FFixture.PutServerFile("data.bin", damaged);
  run = Run({"put", "-C", "--verify", "data.bin", FFixture.Url()});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find("uploading it anew"), std::string::npos) << run.Err;
  EXPECT_TRUE(ReadLocalFile(FFixture.ServerPath("data.bin")) == content);
}

INSTANTIATE_TEST_SUITE_P(Servers, CliVerifyTailTest,
                         testing::Values(TVerifyCase{"ProFtpdDigest", TFtpServerKind::skProFtpd, true, ""}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo::test
