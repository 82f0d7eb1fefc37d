// voftp mirror against real servers: a tree with names that need care (spaces, UTF-8),
// skipping what is up to date, --delete, --reverse and --parallel.

#include "cli/voCliFixture.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include <csignal>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

struct TMirrorCase {
  const char* Name;
  TFtpServerKind Server;
  TFtpServerTls Tls;
  int Parallel;
};

void PrintTo(const TMirrorCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

/// Relative path -> content of every file below ARoot.
std::map<std::string, std::string> TreeOf(const std::string& ARoot)
{
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(ARoot))
    if (entry.is_regular_file())
      tree[fs::relative(entry.path(), ARoot).string()] = ReadLocalFile(entry.path().string());
  return tree;
}

const std::map<std::string, std::string>& OddTree()
{
  static const std::map<std::string, std::string> tree = {
    {"plain.txt", "plain\n"},
    {"with space.txt", Pattern(5000, 1)},
    {"two  inner  spaces", "spaces\n"},
    {"ünïcødé €.bin", Pattern(70000, 2)},
    {"日本語/ファイル.txt", "japanese\n"},
    {"sub dir/deeper/empty.bin", ""},
    {"sub dir/deeper/big.bin", Pattern(1024 * 1024 + 3, 3)},
    {"sub dir/-dash first", "dash\n"},
    {"many/f01", "1"},
    {"many/f02", "2"},
    {"many/f03", "3"},
    {"many/f04", "4"},
    {"many/f05", "5"},
    {"many/f06", "6"},
    {"many/f07", "7"},
    {"many/f08", "8"},
  };
  return tree;
}

class CliMirrorTest : public testing::TestWithParam<TMirrorCase> {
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

  TCliRunResult Mirror(std::vector<std::string> AArguments)
  {
    std::vector<std::string> arguments = {"--no-progress"};
    if (GetParam().Tls == TFtpServerTls::stExplicit)
      arguments.push_back("--tls");
    arguments.insert(arguments.end(), AArguments.begin(), AArguments.end());
    arguments.push_back("--parallel");
    arguments.push_back(std::to_string(GetParam().Parallel));
    TCliRunResult run = RunVoftp(arguments, FFixture.Setup());
    FFixture.ExpectNoSecrets(run);
    return run;
  }

  TCliServerFixture FFixture;
};

TEST_P(CliMirrorTest, DownloadsTheTreeThenOnlyWhatChanged)
{
  for (const auto& [path, content] : OddTree())
    FFixture.PutServerFile("tree/" + path, content);
  FFixture.MakeServerFolder("tree/empty folder");
  const std::string target = FFixture.Local() + "/copy";

  TCliRunResult run = Mirror({"mirror", FFixture.Url("tree/"), "copy"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(TreeOf(target), OddTree());
  EXPECT_TRUE(fs::is_directory(target + "/empty folder"));
  EXPECT_NE(run.Err.find(std::to_string(OddTree().size()) + " copied, 0 up to date"), std::string::npos) << run.Err;

  run = Mirror({"mirror", FFixture.Url("tree/"), "copy"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find("0 copied, " + std::to_string(OddTree().size()) + " up to date"), std::string::npos)
    << run.Err;

  // A changed file comes again; a local file the server never had stays without --delete.
  FFixture.PutServerFile("tree/with space.txt", "now shorter");
  WriteLocalFile(target + "/local only.txt", "mine");
  fs::create_directories(target + "/local folder/inner");
  run = Mirror({"mirror", FFixture.Url("tree/"), "copy"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(target + "/with space.txt"), "now shorter");
  EXPECT_NE(run.Err.find("1 copied"), std::string::npos) << run.Err;
  EXPECT_TRUE(fs::exists(target + "/local only.txt"));

  run = Mirror({"mirror", "--delete", FFixture.Url("tree/"), "copy"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_FALSE(fs::exists(target + "/local only.txt"));
  EXPECT_FALSE(fs::exists(target + "/local folder"));
  EXPECT_EQ(TreeOf(target).size(), OddTree().size());
  // Each deletion is told, also without -v.
  EXPECT_NE(run.Err.find("removed copy/local only.txt"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("removed copy/local folder\n"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("removed copy/local folder/inner"), std::string::npos) << "one line for a whole folder";
}

TEST_P(CliMirrorTest, ReverseUploadsTheTreeAndDeletesWhatIsGoneLocally)
{
  const std::string source = FFixture.Local() + "/source";
  for (const auto& [path, content] : OddTree()) {
    fs::create_directories(fs::path(source + "/" + path).parent_path());
    WriteLocalFile(source + "/" + path, content);
  }
  TCliRunResult run = Mirror({"mirror", "--reverse", "source", FFixture.Url("uploaded/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(TreeOf(FFixture.ServerPath("uploaded")), OddTree());

  run = Mirror({"mirror", "--reverse", "source", FFixture.Url("uploaded/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find("0 copied"), std::string::npos) << run.Err;

  fs::remove_all(source + "/sub dir");
  fs::remove(source + "/plain.txt");
  run = Mirror({"mirror", "--reverse", "--delete", "source", FFixture.Url("uploaded/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_FALSE(fs::exists(FFixture.ServerPath("uploaded/sub dir")));
  EXPECT_FALSE(fs::exists(FFixture.ServerPath("uploaded/plain.txt")));
  EXPECT_EQ(TreeOf(FFixture.ServerPath("uploaded")), TreeOf(source));
  EXPECT_NE(run.Err.find("uploaded/sub dir\n"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("removed "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("uploaded/plain.txt\n"), std::string::npos) << run.Err;
}

TEST_P(CliMirrorTest, ReverseMakesTheMissingParentsOfItsTarget)
{
  const std::string source = FFixture.Local() + "/source";
  for (const auto& [path, content] : OddTree()) {
    fs::create_directories(fs::path(source + "/" + path).parent_path());
    WriteLocalFile(source + "/" + path, content);
  }
  const TCliRunResult run = Mirror({"mirror", "--reverse", "source", FFixture.Url("not/there/yet/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(TreeOf(FFixture.ServerPath("not/there/yet")), OddTree());
}

// Same size, a time that LIST shows only to the day: MDTM or MLSD tells the change.
TEST_P(CliMirrorTest, AChangeOfTimeAloneIsSeenToTheSecond)
{
  const auto at = [](int ASecond) {
    std::tm parts{};
    parts.tm_year = 2020 - 1900;
    parts.tm_mday = 1;
    parts.tm_sec = ASecond;
    return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(timegm(&parts)));
  };
  FFixture.PutServerFile("tree/old.txt", "first");
  fs::last_write_time(FFixture.ServerPath("tree/old.txt"), at(0));
  TCliRunResult run = Mirror({"mirror", FFixture.Url("tree/"), "copy"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  const std::string local = FFixture.Local() + "/copy/old.txt";
  EXPECT_EQ(fs::last_write_time(local), at(0)) << "the copy takes the server's time";

  FFixture.PutServerFile("tree/old.txt", "again");
  fs::last_write_time(FFixture.ServerPath("tree/old.txt"), at(30));
  run = Mirror({"mirror", FFixture.Url("tree/"), "copy"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(local), "again");
  EXPECT_EQ(fs::last_write_time(local), at(30));
}

TEST_P(CliMirrorTest, ReverseGivesUploadsTheLocalTimeWhereTheServerAllows)
{
  const std::string source = FFixture.Local() + "/source";
  fs::create_directories(source);
  WriteLocalFile(source + "/dated.txt", "dated");
  const auto when = fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(1577836800));
  fs::last_write_time(source + "/dated.txt", when);
  TCliRunResult run = Mirror({"mirror", "--reverse", "source", FFixture.Url("up/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  // pyftpdlib has MFMT; vsftpd keeps the upload's own time.
  if (GetParam().Server == TFtpServerKind::skPyFtpd) {
    EXPECT_EQ(fs::last_write_time(FFixture.ServerPath("up/dated.txt")), when);
  }
  run = Mirror({"mirror", "--reverse", "source", FFixture.Url("up/")});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find("0 copied, 1 up to date"), std::string::npos) << run.Err;
}

const TMirrorCase kMirrorCases[] = {
  {"VsftpdPlain", TFtpServerKind::skVsftpd, TFtpServerTls::stNone, 1},
  {"VsftpdPlainParallel4", TFtpServerKind::skVsftpd, TFtpServerTls::stNone, 4},
  {"VsftpdExplicitParallel4", TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit, 4},
  {"PyFtpdPlain", TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, 1},
  {"PyFtpdImplicitParallel4", TFtpServerKind::skPyFtpd, TFtpServerTls::stImplicit, 4},
};

INSTANTIATE_TEST_SUITE_P(Servers, CliMirrorTest, testing::ValuesIn(kMirrorCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Ctrl-C in the middle of a file: the older copy it was to replace stays as it was, and
// no part of the new one is left behind under any name.
TEST(CliMirrorInterrupt, CtrlCKeepsTheOlderCopyWhole)
{
  TCliServerFixture fixture;
  std::string reason;
  bool missing = false;
  if (!fixture.Start(TFtpServerKind::skVsftpd, TFtpServerTls::stNone, reason, missing)) {
    VO_REQUIRE_PEER(!missing, reason);
    FAIL() << reason;
  }
  fixture.PutServerFile("tree/slow.bin", Pattern(4 * 1024 * 1024, 21));
  const std::string copy = fixture.Local() + "/copy";
  fs::create_directories(copy);
  WriteLocalFile(copy + "/slow.bin", "the older copy");
  TCliProcess process;
  ASSERT_TRUE(
    process.Start({"--no-progress", "--limit-rate", "256K", "mirror", fixture.Url("tree/"), "copy"}, fixture.Setup()));
  // The new copy grows under a name of its own until it is whole.
  std::string part;
  for (int i = 0; i < 400 && part.empty(); ++i) {
    for (const auto& entry : fs::directory_iterator(copy))
      if (entry.path().filename() != "slow.bin" && entry.is_regular_file() && entry.file_size() >= 64 * 1024)
        part = entry.path().string();
    if (part.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(part.empty()) << "no part file grew";
  process.Signal(SIGINT);
  const TCliRunResult cut = process.Wait(20000);
  EXPECT_EQ(cut.ExitCode, 130) << Describe(cut);
  const std::map<std::string, std::string> left = TreeOf(copy);
  EXPECT_EQ(left.size(), 1U) << "a part was left behind";
  EXPECT_TRUE(left.count("slow.bin") && left.at("slow.bin") == "the older copy") << "the older copy was replaced";
}

// A machine listing names entries exactly: blanks at either end and hidden entries
// survive, which a LIST line cannot promise.
TEST(CliMirrorMachineListing, NamesWithBlanksAtTheEndsAndHiddenEntriesArriveExactly)
{
  TCliServerFixture fixture;
  std::string reason;
  bool missing = false;
  if (!fixture.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, reason, missing)) {
    VO_REQUIRE_PEER(!missing, reason);
    FAIL() << reason;
  }
  const std::map<std::string, std::string> tree = {
    {"  leading blanks", "1"},
    {"trailing blanks  ", "2"},
    {".hidden", "3"},
    {".hidden folder/.inner", "4"},
  };
  for (const auto& [path, content] : tree)
    fixture.PutServerFile("tree/" + path, content);
  const TCliRunResult run = RunVoftp({"--no-progress", "mirror", fixture.Url("tree/"), "copy"}, fixture.Setup());
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(TreeOf(fixture.Local() + "/copy"), tree);
}

// vsftpd runs as a user that a file's rights can lock out. Plain FTP only: over TLS the
// refused file's data connection waits for a handshake vsftpd never starts, until the
// time-out, which is a matter of the data connection rather than of mirror.
TEST(CliMirrorRefusal, AFileTheServerRefusesFailsTheMirrorButNotTheOthers)
{
  for (const char* parallel : {"1", "4"}) {
    TCliServerFixture fixture;
    std::string reason;
    bool missing = false;
    if (!fixture.Start(TFtpServerKind::skVsftpd, TFtpServerTls::stNone, reason, missing)) {
      VO_REQUIRE_PEER(!missing, reason);
      FAIL() << reason;
    }
    for (const auto& [path, content] : OddTree())
      fixture.PutServerFile("tree/" + path, content);
    fs::permissions(fixture.ServerPath("tree/many/f04"), fs::perms::none);

    const TCliRunResult run =
      RunVoftp({"--no-progress", "mirror", "--parallel", parallel, fixture.Url("tree/"), "copy"}, fixture.Setup());
    EXPECT_EQ(run.ExitCode, 7) << Describe(run);
    EXPECT_NE(run.Err.find("f04: 550"), std::string::npos) << run.Err;
    std::map<std::string, std::string> expected = OddTree();
    expected.erase("many/f04");
    std::map<std::string, std::string> copied = TreeOf(fixture.Local() + "/copy");
    copied.erase("many/f04");
    EXPECT_EQ(copied, expected) << "parallel " << parallel;
  }
}

} // namespace
} // namespace vo::test
