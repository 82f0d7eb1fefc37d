// The voftp program against real servers: every file command, over plain FTP, explicit
// and implicit TLS, with passive and active data connections.

#include "cli/voCliFixture.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vo::test {
namespace {

struct TCommandsCase {
  const char* Name;
  TFtpServerKind Server;
  TFtpServerTls Tls;
  bool Active;
};

void PrintTo(const TCommandsCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class CliCommandsTest : public testing::TestWithParam<TCommandsCase> {
protected:
  void SetUp() override
  {
    std::string reason;
    bool missing = false;
    if (!FFixture.Start(GetParam().Server, GetParam().Tls, reason, missing)) {
      VO_REQUIRE_PEER(!missing, reason);
      FAIL() << reason;
    }
  }

  /// voftp with the case's TLS and data-connection options before AArguments.
  TCliRunResult Run(std::vector<std::string> AArguments, const std::string& AInput = {})
  {
    std::vector<std::string> arguments;
    if (GetParam().Tls == TFtpServerTls::stExplicit)
      arguments.push_back("--tls");
    if (GetParam().Active)
      arguments.push_back("--active");
    arguments.insert(arguments.end(), AArguments.begin(), AArguments.end());
    TCliRunSetup setup = FFixture.Setup();
    setup.Input = AInput;
    TCliRunResult run = RunVoftp(arguments, setup);
    FFixture.ExpectNoSecrets(run);
    return run;
  }

  TCliServerFixture FFixture;
};

TEST_P(CliCommandsTest, EveryCommandDoesWhatItSays)
{
  const std::string content = Pattern(200 * 1024 + 17, 7);
  WriteLocalFile(FFixture.Local() + "/a file.bin", content);
  namespace fs = std::filesystem;

  TCliRunResult run = Run({"mkdir", FFixture.Url("up")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  ASSERT_TRUE(fs::is_directory(FFixture.ServerPath("up")));

  run = Run({"put", "a file.bin", FFixture.Url("up/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(FFixture.ServerPath("up/a file.bin")), content);

  run = Run({"put", "-", FFixture.Url("up/from%20stdin.txt")}, "typed text\n");
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(FFixture.ServerPath("up/from stdin.txt")), "typed text\n");

  run = Run({"ls", FFixture.Url("up/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find("a file.bin"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("from stdin.txt"), std::string::npos) << run.Out;

  run = Run({"ls", "-l", FFixture.Url("up/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find(std::to_string(content.size()) + "  "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("  a file.bin\n"), std::string::npos) << run.Out;

  run = Run({"ls", "--json", FFixture.Url("up/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find("{\"name\":\"a file.bin\",\"type\":\"file\",\"size\":" + std::to_string(content.size())),
            std::string::npos)
    << run.Out;

  run = Run({"size", FFixture.Url("up/a%20file.bin")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(run.Out, std::to_string(content.size()) + "\n");

  run = Run({"get", FFixture.Url("up/a%20file.bin"), "-o", "copy.bin"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(FFixture.Local() + "/copy.bin"), content);

  fs::remove(FFixture.Local() + "/a file.bin");
  run = Run({"get", "-O", FFixture.Url("up/a%20file.bin")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(FFixture.Local() + "/a file.bin"), content);

  run = Run({"cat", FFixture.Url("up/a%20file.bin")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_TRUE(run.Out == content) << "cat gave " << run.Out.size() << " bytes";

  run = Run({"mv", FFixture.Url("up/a%20file.bin"), "renamed.bin"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_TRUE(fs::exists(FFixture.ServerPath("up/renamed.bin")));
  EXPECT_FALSE(fs::exists(FFixture.ServerPath("up/a file.bin")));

  for (const char* name : {"up/renamed.bin", "up/from%20stdin.txt"}) {
    run = Run({"rm", FFixture.Url(name)});
    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  }
  EXPECT_TRUE(fs::is_empty(FFixture.ServerPath("up")));

  run = Run({"rmdir", FFixture.Url("up")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_FALSE(fs::exists(FFixture.ServerPath("up")));
}

TEST_P(CliCommandsTest, VerboseTraceMasksThePassword)
{
  const TCliRunResult run = Run({"-v", "ls", FFixture.Url()});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find("> PASS ***\n"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("< 230"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out.find("PASS"), std::string::npos) << "the trace belongs on stderr";
}

TEST_P(CliCommandsTest, EpsvAndNoEpsvChooseTheDataConnectionCommands)
{
  FFixture.PutServerFile("x.txt", "x");
  const bool active = GetParam().Active;
  const std::pair<const char*, const char*> choices[] = {
    {"--epsv", active ? "> EPRT |1|127.0.0.1|" : "> EPSV"},
    {"--no-epsv", active ? "> PORT 127,0,0,1," : "> PASV"},
  };
  for (const auto& [option, command] : choices) {
    const TCliRunResult run = Run({option, "-v", "get", FFixture.Url("x.txt"), "-o", "-"});
    ASSERT_EQ(run.ExitCode, 0) << option << "\n" << Describe(run);
    EXPECT_EQ(run.Out, "x");
    EXPECT_NE(run.Err.find(command), std::string::npos) << option << "\n" << run.Err;
  }
}

TEST_P(CliCommandsTest, LongListingUsesMlsdWhereTheServerHasIt)
{
  FFixture.PutServerFile("x.txt", "x");
  const TCliRunResult run = Run({"-v", "ls", "-l", FFixture.Url()});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  // vsftpd has no machine listing; pyftpdlib has.
  const bool machine = GetParam().Server == TFtpServerKind::skPyFtpd;
  EXPECT_EQ(run.Err.find("> MLSD") != std::string::npos, machine) << run.Err;
  EXPECT_NE(run.Out.find("  x.txt\n"), std::string::npos) << run.Out;
}

const TCommandsCase kCommandsCases[] = {
  {"VsftpdPlainPassive", TFtpServerKind::skVsftpd, TFtpServerTls::stNone, false},
  {"VsftpdPlainActive", TFtpServerKind::skVsftpd, TFtpServerTls::stNone, true},
  {"VsftpdExplicitPassive", TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit, false},
  {"VsftpdExplicitActive", TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit, true},
  {"VsftpdImplicitPassive", TFtpServerKind::skVsftpd, TFtpServerTls::stImplicit, false},
  {"VsftpdImplicitActive", TFtpServerKind::skVsftpd, TFtpServerTls::stImplicit, true},
  {"PyFtpdPlainPassive", TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, false},
  {"PyFtpdPlainActive", TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, true},
  {"PyFtpdExplicitPassive", TFtpServerKind::skPyFtpd, TFtpServerTls::stExplicit, false},
  {"PyFtpdExplicitActive", TFtpServerKind::skPyFtpd, TFtpServerTls::stExplicit, true},
  {"PyFtpdImplicitPassive", TFtpServerKind::skPyFtpd, TFtpServerTls::stImplicit, false},
  {"PyFtpdImplicitActive", TFtpServerKind::skPyFtpd, TFtpServerTls::stImplicit, true},
};

INSTANTIATE_TEST_SUITE_P(Servers, CliCommandsTest, testing::ValuesIn(kCommandsCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo::test
