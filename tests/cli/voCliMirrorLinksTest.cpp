// mirror never writes outside its target folder: a symbolic link inside the target, put
// there before the run or while a file is on its way, is replaced by the real thing and
// never followed.

#include "cli/voCliFixture.h"
#include "support/voFakeFtpServer.h"
#include "support/voRequireTool.h"
#include "support/voTestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

/// Relative path -> content of every file below ARoot, links not followed.
std::map<std::string, std::string> FilesBelow(const std::string& ARoot)
{
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(ARoot))
    if (entry.is_regular_file() && !entry.is_symlink())
      files[fs::relative(entry.path(), ARoot).string()] = ReadLocalFile(entry.path().string());
  return files;
}

const std::map<std::string, std::string> kOutside = {{"victim.txt", "precious"}, {"a.txt", "keep"}};

void MakeOutside(const std::string& AFolder)
{
  fs::create_directories(AFolder);
  for (const auto& [name, content] : kOutside)
    WriteLocalFile(AFolder + "/" + name, content);
}

TEST(CliMirrorLinks, ALinkedFolderInTheTargetIsReplacedByARealOne)
{
  TCliServerFixture fixture;
  std::string reason;
  bool missing = false;
  if (!fixture.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, reason, missing)) {
    VO_REQUIRE_PEER(!missing, reason);
    FAIL() << reason;
  }
  fixture.PutServerFile("tree/sub/a.txt", "fresh from the server");
  fixture.PutServerFile("tree/sub/new.txt", "new");
  const std::string outside = fixture.Local() + "/outside";
  MakeOutside(outside);
  fs::create_directories(fixture.Local() + "/copy");
  fs::create_directory_symlink("../outside", fixture.Local() + "/copy/sub");
  // An extra the server lacks, removed by --delete as the link it is.
  fs::create_directory_symlink("../outside", fixture.Local() + "/copy/gone");

  const TCliRunResult run =
    RunVoftp({"--no-progress", "mirror", "--delete", fixture.Url("tree/"), "copy"}, fixture.Setup());
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(FilesBelow(outside), kOutside);
  EXPECT_FALSE(fs::is_symlink(fixture.Local() + "/copy/sub"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.Local() + "/copy/gone")));
  EXPECT_EQ(FilesBelow(fixture.Local() + "/copy"),
            (std::map<std::string, std::string>{{"sub/a.txt", "fresh from the server"}, {"sub/new.txt", "new"}}));
  EXPECT_NE(run.Err.find("replaced the symbolic link sub"), std::string::npos) << run.Err;
}

/// A link planted by the scripted server while the client's RETR is in flight.
struct TRaceCase {
  const char* Name;
  /// The listing of the root, and of "sub" when the root lists it.
  const char* RootListing;
  const char* SubListing;
  /// What the server does to the client's target folder ATarget when the first RETR arrives.
  std::function<void(const std::string& ATarget, const std::string& AOutside)> Plant;
  std::map<std::string, std::string> Expected;
};

void PrintTo(const TRaceCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

void ServeListing(TFakeFtpServer& AServer, const std::string& AListing)
{
  AServer.Answer(AServer.PassiveReply()).Answer("150 Here it comes.").AcceptData().SendData(AListing).CloseData();
  AServer.Reply("226 Done.");
}

void ServeFile(TFakeFtpServer& AServer, const std::function<void()>& ABeforeReply)
{
  AServer.Answer(AServer.PassiveReply()).Receive().Run(ABeforeReply).Reply("150 Sending.").AcceptData();
  AServer.SendData("fresh").CloseData().Reply("226 Done.");
}

const TRaceCase kRaceCases[] = {
  {"AFileLinkPlantedBeforeTheData",
   "-rw-r--r-- 1 u g 5 Jan 01 2024 a.txt\r\n",
   nullptr,
   [](const std::string& ATarget, const std::string& AOutside) {
     fs::create_symlink(AOutside + "/victim.txt", ATarget + "/a.txt");
   },
   {{"a.txt", "fresh"}}},
  {"AFolderSwappedForALink",
   "drwxr-xr-x 1 u g 0 Jan 01 2024 sub\r\n",
   "-rw-r--r-- 1 u g 5 Jan 01 2024 a.txt\r\n-rw-r--r-- 1 u g 5 Jan 01 2024 b.txt\r\n",
   [](const std::string& ATarget, const std::string& AOutside) {
     fs::rename(ATarget + "/sub", ATarget + "/moved");
     fs::create_directory_symlink(AOutside, ATarget + "/sub");
   },
   {{"moved/a.txt", "fresh"}, {"sub/b.txt", "fresh"}}},
};

class CliMirrorRaceTest : public testing::TestWithParam<TRaceCase> {};

TEST_P(CliMirrorRaceTest, NothingOutsideTheTargetChanges)
{
  const TRaceCase& c = GetParam();
  std::string error;
  std::string local = MakeTempFolder("voftp-cli-links", error);
  ASSERT_FALSE(local.empty()) << error;
  const std::string target = local + "/copy";
  const std::string outside = local + "/outside";
  MakeOutside(outside);
  fs::create_directories(target);

  TFakeFtpServer server;
  server.Reply("220 scripted").Answer("331 Password, please.").Answer("230 Logged in.").Answer("211 End");
  server.Answer("257 \"/\" is the current folder.").Answer("250 Okay.");
  server.Answer("200 MODE S.").Answer("200 STRU F.").Answer("200 TYPE I.");
  ServeListing(server, c.RootListing);
  if (c.SubListing != nullptr) {
    server.Answer("250 Okay.");
    ServeListing(server, c.SubListing);
  }
  ServeFile(server, [&] { c.Plant(target, outside); });
  if (c.SubListing != nullptr)
    ServeFile(server, [] {});
  server.Answer("221 Bye.");
  server.Start();

  TCliRunSetup setup;
  setup.Folder = local;
  setup.Environment = {{"HOME", local}};
  const TCliRunResult run =
    RunVoftp({"--no-progress", "mirror", "ftp://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/", "copy"}, setup);
  EXPECT_TRUE(server.WaitUntilDone(5000));
  EXPECT_TRUE(server.Errors().empty()) << server.Errors().front() << "\n" << Describe(run);
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(FilesBelow(outside), kOutside);
  EXPECT_EQ(FilesBelow(target), c.Expected);
  for (const auto& [path, content] : c.Expected)
    EXPECT_FALSE(fs::is_symlink(fs::path(target + "/" + path).parent_path())) << path;
  RemoveTempFolder(local);
}

INSTANTIATE_TEST_SUITE_P(Races, CliMirrorRaceTest, testing::ValuesIn(kRaceCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo::test
