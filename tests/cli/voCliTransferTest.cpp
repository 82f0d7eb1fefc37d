// What voftp's transfers promise beyond moving the bytes: the bandwidth limit holds,
// several files and patterns in one command, --no-clobber, --ascii, ftpes:// and the
// config file of default options.

#include "cli/voCliFixture.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace vo::test {
namespace {

class CliTransferTest : public TCliPlainServerTest {};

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

TEST_P(CliTransferTest, PatternsAndSeveralUrlsAreMatchedByTheClient)
{
  namespace fs = std::filesystem;
  for (const char* name : {"a.iso", "b.iso", "c.txt", "odd [1].iso", "-dash.iso", "spaces in name.iso", ".hidden.iso"})
    FFixture.PutServerFile(std::string("pub/") + name, std::string("content of ") + name);
  FFixture.MakeServerFolder("pub/folder.iso");
  struct TGetCase {
    std::vector<std::string> Paths;
    int Exit;
    std::vector<std::string> Arrives;
  };
  const TGetCase cases[] = {
    {{"pub/*.iso"}, 0, {"a.iso", "b.iso", "odd [1].iso", "-dash.iso", "spaces in name.iso"}},
    {{"pub/?.iso"}, 0, {"a.iso", "b.iso"}},
    {{"pub/[!a].iso"}, 0, {"b.iso"}},
    {{"pub/[.-]*.iso"}, 0, {"-dash.iso"}},
    {{"pub/odd%20[1].iso"}, 0, {"odd [1].iso"}},
    {{"pub/a.iso", "pub/c.txt"}, 0, {"a.iso", "c.txt"}},
    {{"pub/*.zip"}, 7, {}},
    {{"nowhere/*.iso"}, 7, {}},
    {{"pub/missing.txt", "pub/c.txt"}, 7, {"c.txt"}},
  };
  for (const TGetCase& c : cases) {
    for (const auto& entry : fs::directory_iterator(FFixture.Local()))
      fs::remove_all(entry.path());
    std::vector<std::string> arguments = {"-v", "get"};
    for (const std::string& path : c.Paths)
      arguments.push_back(FFixture.Url(path));
    const TCliRunResult run = RunVoftp(arguments, FFixture.Setup());
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Paths.front() << "\n" << Describe(run);
    std::vector<std::string> arrived;
    for (const auto& entry : fs::directory_iterator(FFixture.Local()))
      arrived.push_back(entry.path().filename().string());
    std::vector<std::string> expected = c.Arrives;
    std::sort(arrived.begin(), arrived.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(arrived, expected) << c.Paths.front();
    for (const std::string& name : c.Arrives)
      EXPECT_EQ(ReadLocalFile(FFixture.Local() + "/" + name), "content of " + name);
    // The pattern stays on this side: no listing or folder command carries it.
    for (const char* verb : {"\n> LIST", "\n> NLST", "\n> MLSD", "\n> CWD"})
      for (size_t at = run.Err.find(verb); at != std::string::npos; at = run.Err.find(verb, at + 1))
        EXPECT_EQ(run.Err.substr(at, run.Err.find('\n', at + 1) - at).find_first_of("*?"), std::string::npos)
          << run.Err.substr(at, 80);
  }

  WriteLocalFile(FFixture.Local() + "/one.txt", "one");
  WriteLocalFile(FFixture.Local() + "/two.txt", "two");
  TCliRunResult run = RunVoftp({"put", "one.txt", "two.txt", FFixture.Url("pub/")}, FFixture.Setup());
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(FFixture.ServerPath("pub/one.txt")), "one");
  EXPECT_EQ(ReadLocalFile(FFixture.ServerPath("pub/two.txt")), "two");
  run = RunVoftp({"put", "one.txt", "two.txt", FFixture.Url("pub/one.txt")}, FFixture.Setup());
  EXPECT_EQ(run.ExitCode, 2) << "several files need a folder URL\n" << Describe(run);

  run = RunVoftp({"rm", FFixture.Url("pub/*.txt"), FFixture.Url("pub/a.iso")}, FFixture.Setup());
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  for (const char* gone : {"pub/c.txt", "pub/one.txt", "pub/two.txt", "pub/a.iso"})
    EXPECT_FALSE(fs::exists(FFixture.ServerPath(gone))) << gone;
  EXPECT_TRUE(fs::exists(FFixture.ServerPath("pub/b.iso")));
}

TEST_P(CliTransferTest, NoClobberKeepsALocalFileAndAsciiAsksForText)
{
  FFixture.PutServerFile("notes.txt", "line one\nline two\n");
  WriteLocalFile(FFixture.Local() + "/notes.txt", "mine");
  TCliRunResult run = RunVoftp({"get", "--no-clobber", FFixture.Url("notes.txt")}, FFixture.Setup());
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(FFixture.Local() + "/notes.txt"), "mine");
  EXPECT_NE(run.Err.find("--no-clobber"), std::string::npos) << run.Err;

  std::filesystem::remove(FFixture.Local() + "/notes.txt");
  run = RunVoftp({"-v", "get", "--no-clobber", "--ascii", FFixture.Url("notes.txt")}, FFixture.Setup());
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find("> TYPE A"), std::string::npos) << run.Err;
  // The bytes stay as the server sent them: CRLF where it converts (pyftpdlib), LF where
  // it does not (vsftpd by default).
  std::string text = ReadLocalFile(FFixture.Local() + "/notes.txt");
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  EXPECT_EQ(text, "line one\nline two\n");
}

TEST_P(CliTransferTest, TheConfigFileGivesDefaultsThatTheCommandLineAndMinusQOverrule)
{
  namespace fs = std::filesystem;
  FFixture.PutServerFile("visible.txt", "x");
  const std::string xdg = FFixture.Local() + "/xdg";
  fs::create_directories(xdg + "/voftp");
  fs::create_directories(FFixture.Local() + "/.config/voftp");
  WriteLocalFile(xdg + "/voftp/config", "# defaults\n\n--verbose\nlimit-rate = 100M\ntimeout: \"30\"\n");
  WriteLocalFile(FFixture.Local() + "/.config/voftp/config", "no-progress\nsilent\n");
  TCliRunSetup withXdg = FFixture.Setup();
  withXdg.Environment["XDG_CONFIG_HOME"] = xdg;
  struct TConfigCase {
    const char* Name;
    TCliRunSetup Setup;
    std::vector<std::string> Arguments;
    int Exit;
    bool Traced;
  };
  const TConfigCase cases[] = {
    {"XDG_CONFIG_HOME", withXdg, {"ls", FFixture.Url()}, 0, true},
    {"-q skips it", withXdg, {"-q", "ls", FFixture.Url()}, 0, false},
    {"the command line wins", withXdg, {"--limit-rate", "1M", "ls", FFixture.Url()}, 0, true},
    {"-q elsewhere", withXdg, {"ls", "-q", FFixture.Url()}, 2, false},
    {"~/.config without XDG_CONFIG_HOME", FFixture.Setup(), {"ls", FFixture.Url()}, 0, false},
  };
  for (const TConfigCase& c : cases) {
    const TCliRunResult run = RunVoftp(c.Arguments, c.Setup);
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Name << "\n" << Describe(run);
    EXPECT_EQ(run.Err.find("> USER") != std::string::npos, c.Traced) << c.Name << "\n" << run.Err;
    if (c.Exit == 0) {
      EXPECT_EQ(run.Out, "visible.txt\n") << c.Name;
    }
  }
  // A wrong line is named as the file's, not taken for the command line's.
  const std::pair<const char*, const char*> wrong[] = {
    {"verbose\n-x\n", "config line 2"}, {"limit-rate\n", "config: --limit-rate"}, {"continue\n", "config: "}};
  for (const auto& [text, says] : wrong) {
    WriteLocalFile(xdg + "/voftp/config", text);
    const TCliRunResult bad = RunVoftp({"get", FFixture.Url("visible.txt")}, withXdg);
    EXPECT_EQ(bad.ExitCode, 2) << text << Describe(bad);
    EXPECT_NE(bad.Err.find(says), std::string::npos) << text << bad.Err;
  }
}

TEST(CliTransferTls, FtpesUrlsRequireExplicitTls)
{
  TCliServerFixture secure;
  TCliServerFixture plain;
  std::string reason;
  bool missing = false;
  if (!secure.Start(TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit, reason, missing) ||
      !plain.Start(TFtpServerKind::skVsftpd, TFtpServerTls::stNone, reason, missing)) {
    VO_REQUIRE_PEER(!missing, reason);
    FAIL() << reason;
  }
  secure.PutServerFile("visible.txt", "x");
  auto ftpes = [](const std::string& AUrl) { return "ftpes://" + AUrl.substr(std::string("ftp://").size()); };
  const TCliRunResult run = RunVoftp({"-v", "ls", ftpes(secure.Url())}, secure.Setup());
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(run.Out, "visible.txt\n");
  EXPECT_NE(run.Err.find("> AUTH TLS"), std::string::npos) << run.Err;
  const TCliRunResult refused = RunVoftp({"--tls-try", "ls", ftpes(plain.Url())}, plain.Setup());
  EXPECT_EQ(refused.ExitCode, 5) << "ftpes:// never goes on without TLS\n" << Describe(refused);
}

INSTANTIATE_TEST_SUITE_P(Servers, CliTransferTest, testing::Values(TFtpServerKind::skVsftpd, TFtpServerKind::skPyFtpd),
                         [](const auto& AInfo) {
                           return AInfo.param == TFtpServerKind::skVsftpd ? std::string("Vsftpd")
                                                                          : std::string("PyFtpd");
                         });

} // namespace
} // namespace vo::test
