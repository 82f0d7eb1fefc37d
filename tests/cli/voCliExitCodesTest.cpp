// The exit status of voftp for each kind of failure, against real servers where one
// fails that way on demand and against the scripted server where none does.

#include "cli/voCliFixture.h"
#include "support/voFakeFtpServer.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"
#include "support/voTestProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

/// A run with its expected exit status and a text stderr must hold.
struct TExitCase {
  const char* Name;
  std::vector<std::string> Arguments;
  int Exit;
  const char* Says;
};

class CliExitCodesTest : public testing::Test {
protected:
  void StartServer(TFtpServerTls ATls)
  {
    std::string reason;
    bool missing = false;
    if (!FFixture.Start(TFtpServerKind::skVsftpd, ATls, reason, missing)) {
      VO_REQUIRE_PEER(!missing, reason);
      FAIL() << reason;
    }
    FFixture.PutServerFile("present.txt", "present\n");
  }

  void Check(const TExitCase& ACase, const TCliRunSetup& ASetup)
  {
    const TCliRunResult run = RunVoftp(ACase.Arguments, ASetup);
    EXPECT_EQ(run.ExitCode, ACase.Exit) << ACase.Name << "\n" << Describe(run);
    EXPECT_NE(run.Err.find(ACase.Says), std::string::npos) << ACase.Name << "\n" << run.Err;
    EXPECT_TRUE(run.Out.empty()) << ACase.Name << ": failures print nothing on stdout";
    FFixture.ExpectNoSecrets(run);
  }

  TCliServerFixture FFixture;
};

TEST_F(CliExitCodesTest, EachKindOfFailureHasItsStatus)
{
  StartServer(TFtpServerTls::stNone);
  const std::string url = FFixture.Url();
  const std::string wrongLogin = std::string("ftp://") + FFixture.Server().UserName() + ":wrong@" +
                                 FFixture.Server().Host() + ":" + std::to_string(FFixture.Server().Port()) + "/";
  WriteLocalFile(FFixture.Local() + "/longer.txt", "longer than the remote file\n");
  const std::string nobody = "ftp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/";
  const TExitCase cases[] = {
    {"no operand", {"get"}, 2, "required"},
    {"unknown option", {"--no-such-option", "ls", url}, 2, "no-such-option"},
    {"not an FTP URL", {"ls", "http://example.org/"}, 2, "Malformed URL"},
    {"port out of range", {"ls", "ftp://127.0.0.1:70000/"}, 2, "port"},
    {"line break in a path", {"get", url + "a%0D%0ADELE%20present.txt"}, 2, "line break"},
    {"nobody listens", {"ls", nobody}, 3, "refused"},
    {"wrong password", {"ls", wrongLogin}, 4, "530"},
    {"explicit TLS refused", {"--tls", "ls", url}, 5, ""},
    {"missing remote file", {"get", url + "missing.txt"}, 7, "550"},
    {"missing remote folder", {"rmdir", url + "missing"}, 7, "550"},
    {"missing local file", {"put", "no such file", url}, 8, "no such file"},
    {"unwritable local folder", {"get", url + "present.txt", "-o", "no/such/folder/x"}, 8, "no/such/folder/x"},
    {"local file longer than the remote", {"get", "-C", url + "present.txt", "-o", "longer.txt"}, 8, "larger"},
  };
  for (const TExitCase& c : cases)
    Check(c, FFixture.Setup());
  EXPECT_FALSE(fs::exists(FFixture.Local() + "/missing.txt")) << "a refused download leaves no file";
  EXPECT_TRUE(fs::exists(FFixture.ServerPath("present.txt"))) << "no command smuggled in";
}

TEST_F(CliExitCodesTest, TlsTryGoesOnWithoutTlsOnlyWhenTheServerRefusesIt)
{
  StartServer(TFtpServerTls::stNone);
  const TCliRunResult run = RunVoftp({"--tls-try", "ls", FFixture.Url()}, FFixture.Setup());
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find("present.txt"), std::string::npos) << run.Out;
  EXPECT_NE(run.Err.find("refused TLS"), std::string::npos) << run.Err;
}

TEST_F(CliExitCodesTest, TlsTryUsesTlsWhereOffered)
{
  StartServer(TFtpServerTls::stExplicit);
  const TCliRunResult run = RunVoftp({"-v", "--tls-try", "ls", FFixture.Url()}, FFixture.Setup());
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Err.find("< 234"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("> PROT P"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("refused TLS"), std::string::npos) << run.Err;
}

TEST_F(CliExitCodesTest, AnUntrustedCertificateIsATlsFailureUnlessInsecure)
{
  StartServer(TFtpServerTls::stExplicit);
  TCliRunSetup untrusting = FFixture.Setup();
  const std::string empty = FFixture.Local() + "/no-roots.pem";
  WriteLocalFile(empty, "");
  untrusting.Environment["SSL_CERT_FILE"] = empty;
  untrusting.Environment["SSL_CERT_DIR"] = FFixture.Local();
  Check({"untrusted issuer", {"--tls", "ls", FFixture.Url()}, 5, "certificate was not accepted"}, untrusting);

  const std::string hashed = FFixture.Local() + "/authorities";
  fs::create_directory(hashed);
  fs::copy_file(TestCertificates().CaCertificate, hashed + "/test-ca.pem");
  ASSERT_EQ(RunTool("/usr/bin/openssl", {"rehash", hashed}), 0);
  for (const std::vector<std::string>& trusting :
       {std::vector<std::string>{"--cacert", TestCertificates().CaCertificate},
        std::vector<std::string>{"--capath", hashed}}) {
    std::vector<std::string> arguments = trusting;
    arguments.insert(arguments.end(), {"--tls", "ls", FFixture.Url()});
    const TCliRunResult trusted = RunVoftp(arguments, untrusting);
    EXPECT_EQ(trusted.ExitCode, 0) << trusting[0] << "\n" << Describe(trusted);
    EXPECT_NE(trusted.Out.find("present.txt"), std::string::npos) << trusted.Out;
  }

  const TCliRunResult run = RunVoftp({"--tls", "--insecure", "ls", FFixture.Url()}, untrusting);
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find("present.txt"), std::string::npos) << run.Out;
  EXPECT_NE(run.Err.find("not verified"), std::string::npos) << "--insecure must say so: " << run.Err;
}

TEST_F(CliExitCodesTest, ASilentServerIsATimeOutAndARefusingOneAFailure)
{
  std::string error;
  std::string local = MakeTempFolder("voftp-cli-exit", error);
  ASSERT_FALSE(local.empty()) << error;
  TCliRunSetup setup;
  setup.Folder = local;
  setup.Environment = {{"HOME", local}};
  {
    TFakeFtpServer silent;
    silent.Pause(4000);
    silent.Start();
    const TCliRunResult run =
      RunVoftp({"--timeout", "1", "ls", "ftp://127.0.0.1:" + std::to_string(silent.Port()) + "/"}, setup);
    EXPECT_EQ(run.ExitCode, 9) << Describe(run);
    EXPECT_NE(run.Err.find("Timeout"), std::string::npos) << run.Err;
  }
  {
    TFakeFtpServer busy;
    busy.Reply("421 Too many users, try later.");
    busy.Start();
    const TCliRunResult run = RunVoftp({"ls", "ftp://127.0.0.1:" + std::to_string(busy.Port()) + "/"}, setup);
    EXPECT_EQ(run.ExitCode, 1) << Describe(run);
    EXPECT_NE(run.Err.find("421 Too many users"), std::string::npos) << run.Err;
  }
  RemoveTempFolder(local);
}

// --max-time holds however busy the server keeps the download: its preliminary lines,
// one each 200 ms for 20 s, stretch neither the transfer nor the goodbye after it.
TEST_F(CliExitCodesTest, MaxTimeEndsADownloadTheServerKeepsBusyWithPreliminaryLines)
{
  std::string error;
  std::string local = MakeTempFolder("voftp-cli-max-time", error);
  ASSERT_FALSE(local.empty()) << error;
  TCliRunSetup setup;
  setup.Folder = local;
  setup.Environment = {{"HOME", local}};
  // The process is killed long before the server would stop on its own.
  setup.TimeOutMs = 15000;
  TFakeFtpServer server;
  server.Reply("220 scripted")
    .Answer("331 Password, please.")
    .Answer("230 Logged in.")
    .Answer("211 End")
    .Answer("200 MODE S.")
    .Answer("200 STRU F.")
    .Answer("200 TYPE I.")
    .Answer(server.PassiveReply())
    .Answer("150 Here it comes.")
    .AcceptData();
  for (int i = 0; i < 100; ++i)
    server.Reply("150 Still working.").Pause(200);
  server.Start();
  const auto start = std::chrono::steady_clock::now();
  const TCliRunResult run =
    RunVoftp({"--max-time", "3", "get", "ftp://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/slow.bin"}, setup);
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(run.ExitCode, 9) << Describe(run);
  EXPECT_NE(run.Err.find("within 3 s (--max-time)"), std::string::npos) << run.Err;
  EXPECT_LT(took.count(), 10) << "voftp waited for the server to stop";
  const std::vector<std::string> commands = server.Commands();
  EXPECT_TRUE(std::find(commands.begin(), commands.end(), "RETR slow.bin") != commands.end())
    << testing::PrintToString(commands);
  RemoveTempFolder(local);
}

// A hostile server names entries so that a careless mirror would write outside its
// folder or into the terminal; each is skipped with a warning and nothing else happens.
TEST(CliHostileNames, MirrorSkipsNamesThatLeaveTheFolderOrHoldControlCharacters)
{
  std::string error;
  std::string local = MakeTempFolder("voftp-cli-hostile", error);
  ASSERT_FALSE(local.empty()) << error;
  const std::string target = local + "/inside/copy";
  fs::create_directories(target);
  // The one sound entry is up to date already, so the listing is the only transfer.
  WriteLocalFile(target + "/good.txt", "");
  std::tm day{};
  day.tm_year = 2024 - 1900;
  day.tm_mon = 0;
  day.tm_mday = 1;
  day.tm_isdst = -1;
  const std::time_t when = std::mktime(&day);
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (target + "/good.txt").c_str(), times, 0), 0);

  const std::string listing = "-rw-r--r-- 1 u g 0 Jan 01 2024 good.txt\r\n"
                              "-rw-r--r-- 1 u g 9 Jan 01 2024 ../escape.txt\r\n"
                              "-rw-r--r-- 1 u g 9 Jan 01 2024 ..\\windows.txt\r\n"
                              "-rw-r--r-- 1 u g 9 Jan 01 2024 sub/inner.txt\r\n"
                              "-rw-r--r-- 1 u g 9 Jan 01 2024 bell\x07name\r\n"
                              "-rw-r--r-- 1 u g 9 Jan 01 2024 esc\x1b[31mred\r\n"
                              "drwxr-xr-x 1 u g 0 Jan 01 2024 ..\r\n"
                              "drwxr-xr-x 1 u g 0 Jan 01 2024 ../../up\r\n";
  TFakeFtpServer server;
  server.Reply("220 scripted")
    .Answer("331 Password, please.")
    .Answer("230 Logged in.")
    .Answer("211 End")
    .Answer("257 \"/\" is the current folder.")
    .Answer("250 Okay.")
    .Answer("200 MODE S.")
    .Answer("200 STRU F.")
    .Answer("200 TYPE I.")
    .Answer(server.PassiveReply())
    .Answer("150 Here it comes.")
    .AcceptData()
    .SendData(listing)
    .CloseData()
    .Reply("226 Done.")
    .Answer("221 Bye.");
  server.Start();
  TCliRunSetup setup;
  setup.Folder = local + "/inside";
  setup.Environment = {{"HOME", local}};
  const TCliRunResult run =
    RunVoftp({"--no-progress", "mirror", "ftp://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/", "copy"}, setup);
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_TRUE(server.WaitUntilDone(5000));
  EXPECT_TRUE(server.Errors().empty()) << server.Errors().front();
  for (const char* shown :
       {"../escape.txt", "..\\x5cwindows.txt", "sub/inner.txt", "bell\\x07name", "esc\\x1b[31mred", "../../up"})
    EXPECT_NE(run.Err.find(std::string("skipped the unsafe name \"") + shown + "\""), std::string::npos)
      << shown << "\n"
      << run.Err;
  EXPECT_EQ(run.Err.find('\x1b'), std::string::npos) << "a name must not reach the terminal raw";
  EXPECT_NE(run.Err.find("0 copied, 1 up to date"), std::string::npos) << run.Err;
  // Nothing was made anywhere but the sound entry's own place.
  std::vector<std::string> made;
  for (const auto& entry : fs::recursive_directory_iterator(local))
    made.push_back(fs::relative(entry.path(), local).string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"inside", "inside/copy", "inside/copy/good.txt"}));
  for (const std::string& command : server.Commands())
    EXPECT_EQ(command.find("RETR"), std::string::npos) << command;
  RemoveTempFolder(local);
}

} // namespace
} // namespace vo::test
