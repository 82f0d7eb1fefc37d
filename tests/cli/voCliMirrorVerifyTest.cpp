// mirror --verify against a scripted server whose checksum is wrong, and --no-clobber
// keeping existing targets both ways (mirror --verify on real servers is tested beside
// get and put --verify).

#include "cli/voCliFixture.h"
#include "support/voFakeFtpServer.h"
#include "support/voRequireTool.h"
#include "support/voTestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Queues one download and its checksum query in the order the client meets them: passive reply,
// 150, the data, 226, then the 213 answer. 226 goes out through Reply because no command prompts
// it. For "fresh" the last line is "213 SHA-256 0-5" followed by the hash.
void ServeFile(TFakeFtpServer& AServer, const std::string& AContent, const std::string& AHash)
{
  AServer.Answer(AServer.PassiveReply()).Answer("150 Sending.").AcceptData().SendData(AContent).CloseData();
  AServer.Reply("226 Done.").Answer("213 SHA-256 0-" + std::to_string(AContent.size()) + " " + AHash);
}

// A server whose checksum disagrees with what it sent: that file fails and is not put in
// place (what the target held stays), the next one still arrives, and the exit is 10.
TEST(CliMirrorVerify, AWrongChecksumFailsThatFileAloneWithExitTen)
{
  std::string error;
  std::string local = MakeTempFolder("voftp-cli-mirror-verify", error);
  ASSERT_FALSE(local.empty()) << error;
  fs::create_directories(local + "/copy");
  // Three bytes against the five in the listing, so a.txt cannot pass for up to date and has to be
  // fetched.
  WriteLocalFile(local + "/copy/a.txt", "old");
  // The SHA-256 of "fresh".
  const std::string right = "d098ab5e44b9aabb755f76d806598f43573c662b35e4a2eab1e312ec9ad195e2";
  // As long as a real SHA-256 in hex, so the answer is well formed and only its value disagrees.
  const std::string wrong(64, '0');

  TFakeFtpServer server;
  server.Reply("220 scripted").Answer("331 Password, please.").Answer("230 Logged in.");
  // The asterisk marks SHA-256 as the algorithm already selected, and the script holds no answer
  // for a command that would switch it.
  server.Answer("211-Features:\r\n HASH SHA-256*;MD5\r\n211 End");
  server.Answer("257 \"/\" is the current folder.").Answer("250 Okay.");
  server.Answer("200 MODE S.").Answer("200 STRU F.").Answer("200 TYPE I.");
  server.Answer(server.PassiveReply()).Answer("150 Here it comes.").AcceptData();
  // Both sizes equal the length of "fresh", so a size check alone would pass the bad file.
  server.SendData("-rw-r--r-- 1 u g 5 Jan 01 2024 a.txt\r\n-rw-r--r-- 1 u g 5 Jan 01 2024 b.txt\r\n").CloseData();
  server.Reply("226 Done.");
  // The script is bound to order, not to names: the first transfer gets the wrong checksum, so the
  // checks below rely on a.txt being fetched before b.txt.
  ServeFile(server, "fresh", wrong);
  ServeFile(server, "fresh", right);
  server.Answer("221 Bye.");
  server.Start();

  TCliRunSetup setup;
  setup.Folder = local;
  setup.Environment = {{"HOME", local}};
  const TCliRunResult run = RunVoftp(
    {"--no-progress", "mirror", "--verify", "ftp://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/", "copy"},
    setup);
  EXPECT_TRUE(server.WaitUntilDone(5000));
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(server.Errors().empty()) << server.Errors().front() << "\n" << Describe(run);
  EXPECT_EQ(run.ExitCode, 10) << Describe(run);
  EXPECT_NE(run.Err.find("copy/a.txt: the SHA-256 by HASH of the server's copy differs from this one's"),
            std::string::npos)
    << run.Err;
  EXPECT_NE(run.Err.find("mirror: 1 copy differs from the server's file (--verify)"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadLocalFile(local + "/copy/a.txt"), "old");
  EXPECT_EQ(ReadLocalFile(local + "/copy/b.txt"), "fresh");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(local + "/copy"))
    names.insert(entry.path().filename().string());
  // Comparing the whole set of names also catches a rejected download left under another name.
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt"})) << "no temporary file is left behind";
  RemoveTempFolder(local);
}

struct TNoClobberCase {
  const char* Name;
  bool Reverse;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const TNoClobberCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class CliMirrorNoClobberTest : public testing::TestWithParam<TNoClobberCase> {
protected:
  void SetUp() override
  {
    std::string reason;
    bool missing = false;
    // A missing server goes to VO_REQUIRE_PEER and any other start failure to FAIL(); a fatal
    // failure in SetUp keeps the test body from running.
    if (!FFixture.Start(TFtpServerKind::skVsftpd, TFtpServerTls::stNone, reason, missing)) {
      VO_REQUIRE_PEER(!missing, reason);
      FAIL() << reason;
    }
  }

  // Takes the arguments by value, so the caller's list stays as it was and can be reused for a
  // second run.
  TCliRunResult Mirror(std::vector<std::string> AArguments)
  {
    AArguments.insert(AArguments.begin(), {"--no-progress", "mirror"});
    return RunVoftp(AArguments, FFixture.Setup());
  }

  TCliServerFixture FFixture;
};

// The target's a.txt differs in size and time from the source's: --no-clobber keeps it,
// the missing b.txt still comes, and without the option the target is brought up to date.
TEST_P(CliMirrorNoClobberTest, AnExistingTargetFileIsKeptAndTheRestArrives)
{
  const bool reverse = GetParam().Reverse;
  // ServerPath is a path on this machine's disk, so ReadLocalFile can check either side whichever
  // way the mirror runs.
  const std::string source = reverse ? FFixture.Local() + "/tree" : FFixture.ServerPath("tree");
  const std::string target = reverse ? FFixture.ServerPath("tree") : FFixture.Local() + "/tree";
  fs::create_directories(FFixture.Local() + "/tree");
  auto put = [this](bool AServerSide, const std::string& AName, const std::string& AContent) {
    if (AServerSide)
      FFixture.PutServerFile("tree/" + AName, AContent);
    else
      WriteLocalFile(FFixture.Local() + "/tree/" + AName, AContent);
  };
  // The first argument picks the side: for a download !reverse is true, so the source files land
  // on the server and "old a" lands locally; for an upload it is the other way round.
  put(!reverse, "a.txt", "the source's newer a");
  put(!reverse, "b.txt", "b");
  put(reverse, "a.txt", "old a");
  std::vector<std::string> arguments = {"--no-clobber", FFixture.Url("tree/"), "tree"};
  if (reverse)
    arguments = {"--no-clobber", "--reverse", "tree", FFixture.Url("tree/")};

  TCliRunResult run = Mirror(arguments);
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(target + "/a.txt"), "old a");
  EXPECT_EQ(ReadLocalFile(target + "/b.txt"), "b");
  EXPECT_NE(run.Err.find("1 copied, 0 up to date, 1 kept as they are (--no-clobber)"), std::string::npos) << run.Err;

  // The option stands first in both argument lists, so this drops --no-clobber and leaves the
  // direction as it was.
  arguments.erase(arguments.begin());
  run = Mirror(arguments);
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(ReadLocalFile(target + "/a.txt"), "the source's newer a");
  // An unchanged source shows that the second run did not copy the old file the wrong way.
  EXPECT_EQ(ReadLocalFile(source + "/a.txt"), "the source's newer a");
}

INSTANTIATE_TEST_SUITE_P(Directions, CliMirrorNoClobberTest,
                         testing::Values(TNoClobberCase{"Download", false}, TNoClobberCase{"Upload", true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo::test
