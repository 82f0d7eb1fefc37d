// voftp where a person sits at it: the progress bar and the password prompt on a
// pseudo-terminal, Ctrl-C in the middle of a transfer and -C after it, the netrc.

#include "cli/voCliFixture.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

class CliTerminalTest : public TCliPlainServerTest {};

TEST_P(CliTerminalTest, ProgressBarShowsOnATerminalOnly)
{
  const std::string content = Pattern(3 * 1024 * 1024, 11);
  FFixture.PutServerFile("big.bin", content);
  // Throttled so that the bar is drawn more than once on the way.
  const TCliRunResult shown =
    RunVoftpOnTerminal({"--limit-rate", "4M", "get", FFixture.Url("big.bin")}, "", "", FFixture.Setup());
  ASSERT_EQ(shown.ExitCode, 0) << Describe(shown);
  EXPECT_EQ(ReadLocalFile(FFixture.Local() + "/big.bin"), content);
  EXPECT_NE(shown.Out.find("\rbig.bin"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("100% "), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("3.0 MiB / 3.0 MiB"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find(" left"), std::string::npos) << shown.Out;

  fs::remove(FFixture.Local() + "/big.bin");
  const TCliRunResult quiet = RunVoftp({"get", FFixture.Url("big.bin")}, FFixture.Setup());
  ASSERT_EQ(quiet.ExitCode, 0) << Describe(quiet);
  EXPECT_TRUE(quiet.Err.empty()) << "no bar when stderr is no terminal: " << quiet.Err;

  const TCliRunResult asked = RunVoftp({"--progress", "cat", FFixture.Url("big.bin")}, FFixture.Setup());
  ASSERT_EQ(asked.ExitCode, 0) << Describe(asked);
  EXPECT_NE(asked.Err.find("100% "), std::string::npos) << asked.Err;
  EXPECT_TRUE(asked.Out == content) << "the bar stays off stdout";
}

// The rate in the last drawing of a bar ("... 2.0 MiB/s ..."), in bytes per second; -1
// when the line shows none.
double LastDrawnRate(const std::string& AOut)
{
  const size_t unit = AOut.rfind("iB/s");
  const size_t number = unit == std::string::npos ? unit : AOut.rfind(' ', unit - 3);
  if (number == std::string::npos)
    return -1;
  const double value = std::stod(AOut.substr(number + 1, unit - 3 - number));
  const char scale = AOut[unit - 1];
  return value * (scale == 'K' ? 1024.0 : scale == 'M' ? 1024.0 * 1024 : scale == 'G' ? 1024.0 * 1024 * 1024 : 1e15);
}

TEST_P(CliTerminalTest, ProgressBarRedrawsTenTimesASecondWithTheTrueRateAndTimeLeft)
{
  const std::string content = Pattern(3 * 1024 * 1024, 15);
  FFixture.PutServerFile("paced.bin", content);
  const auto start = std::chrono::steady_clock::now();
  const TCliRunResult run =
    RunVoftpOnTerminal({"--limit-rate", "2M", "get", FFixture.Url("paced.bin")}, "", "", FFixture.Setup());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  size_t drawings = 0;
  for (size_t at = run.Out.find("\rpaced.bin"); at != std::string::npos; at = run.Out.find("\rpaced.bin", at + 1))
    ++drawings;
  // 1.5 s at 2 MiB/s: about 15 drawings and the final one, never one per chunk.
  EXPECT_GE(drawings, 5u) << run.Out;
  EXPECT_LE(static_cast<double>(drawings), seconds * 10 + 3) << run.Out;
  const double rate = LastDrawnRate(run.Out);
  EXPECT_GT(rate, 1.0 * 1024 * 1024) << run.Out;
  EXPECT_LT(rate, 3.0 * 1024 * 1024) << run.Out;
  EXPECT_NE(run.Out.find("0:01 left"), std::string::npos) << "the time left counts down: " << run.Out;
}

TEST_P(CliTerminalTest, PasswordIsAskedWithoutEcho)
{
  FFixture.PutServerFile("visible.txt", "x");
  const std::string password = FFixture.Server().Password();
  const TCliRunResult run =
    RunVoftpOnTerminal({"--user", FFixture.Server().UserName(), "ls", FFixture.UrlWithoutLogin()}, "Password for ",
                       password + "\n", FFixture.Setup());
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find("visible.txt"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find(password), std::string::npos) << "the terminal echoed the password: " << run.Out;

  // Without a terminal nothing is asked: the login goes on with an empty password.
  const TCliRunResult script =
    RunVoftp({"--user", FFixture.Server().UserName(), "ls", FFixture.UrlWithoutLogin()}, FFixture.Setup());
  EXPECT_EQ(script.ExitCode, 4) << Describe(script);
  EXPECT_EQ(script.Err.find("Password for"), std::string::npos) << script.Err;
}

TEST_P(CliTerminalTest, CtrlCAbortsKeepsThePartAndContinueFinishesIt)
{
  const std::string content = Pattern(4 * 1024 * 1024, 12);
  FFixture.PutServerFile("slow.bin", content);
  TCliProcess process;
  ASSERT_TRUE(process.Start({"-v", "--limit-rate", "256K", "get", FFixture.Url("slow.bin")}, FFixture.Setup()));
  const std::string local = FFixture.Local() + "/slow.bin";
  ASSERT_TRUE(WaitForFileSize(local, 64 * 1024, 20000));
  // Other users' ps must not show the password of the URL.
  const std::string arguments = ReadLocalFile("/proc/" + std::to_string(process.Pid()) + "/cmdline");
  EXPECT_NE(arguments.find("slow.bin"), std::string::npos);
  EXPECT_EQ(arguments.find(FFixture.Server().Password()), std::string::npos) << arguments;
  process.Signal(SIGINT);
  const TCliRunResult cut = process.Wait(20000);
  EXPECT_EQ(cut.ExitCode, 130) << Describe(cut);
  EXPECT_NE(cut.Err.find("> ABOR"), std::string::npos) << cut.Err;
  EXPECT_NE(cut.Err.find("> QUIT"), std::string::npos) << "the session is closed: " << cut.Err;
  EXPECT_NE(cut.Err.find("interrupted"), std::string::npos) << cut.Err;
  const std::string part = ReadLocalFile(local);
  ASSERT_GT(part.size(), 0u);
  ASSERT_LT(part.size(), content.size());
  EXPECT_EQ(part, content.substr(0, part.size())) << "what arrived is kept as it arrived";
  FFixture.ExpectNoSecrets(cut);

  const TCliRunResult resumed = RunVoftp({"-v", "get", "-C", FFixture.Url("slow.bin")}, FFixture.Setup());
  ASSERT_EQ(resumed.ExitCode, 0) << Describe(resumed);
  EXPECT_NE(resumed.Err.find("> REST " + std::to_string(part.size())), std::string::npos) << resumed.Err;
  EXPECT_TRUE(ReadLocalFile(local) == content);
}

TEST_P(CliTerminalTest, CtrlCDuringAnUploadAndContinueAppendsTheRest)
{
  const std::string content = Pattern(4 * 1024 * 1024, 13);
  WriteLocalFile(FFixture.Local() + "/up.bin", content);
  TCliProcess process;
  ASSERT_TRUE(process.Start({"--limit-rate", "256K", "put", "up.bin", FFixture.Url()}, FFixture.Setup()));
  const std::string remote = FFixture.ServerPath("up.bin");
  ASSERT_TRUE(WaitForFileSize(remote, 64 * 1024, 20000));
  process.Signal(SIGINT);
  const TCliRunResult cut = process.Wait(20000);
  EXPECT_EQ(cut.ExitCode, 130) << Describe(cut);
  const std::string part = ReadLocalFile(remote);
  ASSERT_LT(part.size(), content.size());
  EXPECT_EQ(part, content.substr(0, part.size()));

  const TCliRunResult resumed = RunVoftp({"-v", "put", "-C", "up.bin", FFixture.Url()}, FFixture.Setup());
  ASSERT_EQ(resumed.ExitCode, 0) << Describe(resumed);
  EXPECT_NE(resumed.Err.find("> APPE "), std::string::npos) << resumed.Err;
  EXPECT_TRUE(ReadLocalFile(remote) == content);
}

TEST_P(CliTerminalTest, MaxTimeEndsASlowDownloadAsATimeOutAndKeepsThePart)
{
  const std::string content = Pattern(4 * 1024 * 1024, 14);
  FFixture.PutServerFile("slow.bin", content);
  const TCliRunResult run =
    RunVoftp({"--max-time", "1", "--limit-rate", "256K", "get", FFixture.Url("slow.bin")}, FFixture.Setup());
  EXPECT_EQ(run.ExitCode, 9) << Describe(run);
  const std::string part = ReadLocalFile(FFixture.Local() + "/slow.bin");
  EXPECT_LT(part.size(), content.size());
  EXPECT_EQ(part, content.substr(0, part.size()));
}

TEST_P(CliTerminalTest, NetrcGivesTheLoginOnlyWhenPrivate)
{
  FFixture.PutServerFile("visible.txt", "x");
  const std::string netrc = FFixture.Local() + "/.netrc";
  WriteLocalFile(netrc, "machine other.example login nobody password nothing\n"
                        "machine " +
                          FFixture.Server().Host() + "\n  login " + FFixture.Server().UserName() + "\n  password " +
                          FFixture.Server().Password() + "\n");
  struct TNetrcCase {
    const char* Name;
    std::vector<std::string> Arguments;
    fs::perms Mode;
    int Exit;
  };
  const fs::perms privateMode = fs::perms::owner_read | fs::perms::owner_write;
  const TNetrcCase cases[] = {
    {"home netrc", {"--netrc", "ls", FFixture.UrlWithoutLogin()}, privateMode, 0},
    {"named netrc", {"--netrc-file", netrc, "ls", FFixture.UrlWithoutLogin()}, privateMode, 0},
    {"user given, password from netrc",
     {"-n", "-u", FFixture.Server().UserName(), "ls", FFixture.UrlWithoutLogin()},
     privateMode,
     0},
    {"readable by others", {"--netrc", "ls", FFixture.UrlWithoutLogin()}, privateMode | fs::perms::others_read, 8},
    {"readable by the group", {"--netrc", "ls", FFixture.UrlWithoutLogin()}, privateMode | fs::perms::group_read, 8},
  };
  for (const TNetrcCase& c : cases) {
    fs::permissions(netrc, c.Mode);
    const TCliRunResult run = RunVoftp(c.Arguments, FFixture.Setup());
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Name << "\n" << Describe(run);
    if (c.Exit == 0)
      EXPECT_NE(run.Out.find("visible.txt"), std::string::npos) << c.Name;
    else
      EXPECT_NE(run.Err.find("chmod 600"), std::string::npos) << c.Name << ": " << run.Err;
    FFixture.ExpectNoSecrets(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, CliTerminalTest, testing::Values(TFtpServerKind::skVsftpd, TFtpServerKind::skPyFtpd),
                         [](const auto& AInfo) {
                           return AInfo.param == TFtpServerKind::skVsftpd ? std::string("Vsftpd")
                                                                          : std::string("PyFtpd");
                         });

} // namespace
} // namespace vo::test
