/*
 * Runs the FTP component against real vsftpd, pyftpdlib, ProFTPD and pure-ftpd processes, in
 * passive and active mode, plain and over TLS. Each test gets one row of a stack table: the
 * fixture starts that server and points the component at it, but logging in is left to the test
 * body, so files and options can be prepared first. Results are checked from both sides, through
 * what the component reports and through the files under the server's root on disk. Command lines
 * the component sends are collected in order, which lets tests prove that QUIT, ABOR, REST, APPE
 * or MDTM really went out. Tests that cut a download short have their own suite, because not each
 * stack keeps its session after that.
 */
#include "ftp/voFtp.h"

#include "ftp/voFtpTimeValue.h"
#include "integration/voFtpServerSession.h"
#include "platform/voMessageLoop.h"
#include "platform/voStream.h"
#include "platform/voTickCount.h"
#include "support/voFtpServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"
#include "text/voTranslator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vo {
namespace {

using ::testing::Contains;
using test::TFtpServerProcess;
using test::TFtpServerTls;

constexpr int kTimeOutMs = 20000;

using test::TFtpServerKind;

// One row of the tables below, filled by position, so the order of the fields matters. A row
// ending in "stExplicit, false, false" means explicit TLS, no session reuse and no TLS 1.3; plain
// rows leave the last three at their defaults.
struct TStack {
  const char* Name;
  TFtpServerKind Server;
  bool Passive;
  TFtpServerTls Tls = TFtpServerTls::stNone;
  /// The server's demand for TLS session reuse (where it has one), and our ReuseTlsSession.
  bool ReuseTlsSession = true;
  // True offers TLS 1.2 and 1.3 together; false offers 1.2 alone. Read only when the stack uses
  // TLS.
  bool Tls13 = true;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TStack& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

using test::Pattern;
using test::ReadServedFile;
using test::WriteServedFile;

// A real server of the stack's kind, and a component logged in to it.
class TFtpServerTest : public ::testing::TestWithParam<TStack> {
protected:
  // Starts the server and configures the component without connecting. The port, user and password
  // are asked of the server once it has started.
  void SetUp() override
  {
    std::string error;
    std::string missing;
    Server = test::NewFtpServer(GetParam().Server, missing);
    VO_REQUIRE_PEER(Server, missing);
    // Set before Start so that the server comes up with it. The same flag goes to the component
    // further down: a server that insists on reuse would turn away data connections from a client
    // that does not resume its session.
    Server->SetRequireSslReuse(GetParam().ReuseTlsSession);
    ASSERT_TRUE(Server->Start(GetParam().Tls, error)) << error;
    User = Server->UserName();
    Password = Server->Password();
    Ftp.SetServer("127.0.0.1");
    Ftp.SetPort(Server->Port());
    Ftp.SetUserName(User);
    Ftp.SetPassword(Password);
    Ftp.SetTimeOut(kTimeOutMs);
    if (GetParam().Tls != TFtpServerTls::stNone) {
      test::TrustTestCertificateAuthority();
      Ftp.SetUseTLS(GetParam().Tls == TFtpServerTls::stExplicit ? ctExplicit : ctImplicit);
      Ftp.SetReuseTlsSession(GetParam().ReuseTlsSession);
      // With TLS 1.3 uploads must survive the server's late session tickets.
      Ftp.SetTLSFlags(GetParam().Tls13 ? TvoTlsFlags{tfUseTLS12, tfUseTLS13} : TvoTlsFlags{tfUseTLS12});
    }
    Ftp.SetPassiveMode(GetParam().Passive);
    Ftp.OnSendCommand = [this](TObject*, const std::string& AText) { Sent.push_back(AText); };
  }

  // Logs in and, on failure, adds the server's log to the message. FAIL can only be used in a void
  // function and leaves just this helper, so the calling test runs on after a failed login.
  void Open()
  {
    try {
      Ftp.Open();
    } catch (const Exception& e) {
      FAIL() << e.what() << " (" << e.ErrorCode() << ")\n" << Server->Log();
    }
  }

  std::string RootFile(const std::string& AName) const { return Server->Root() + "/" + AName; }

  // Compares whole lines, since the recorded text includes the line end: "QUIT" matches the entry
  // "QUIT\r\n", while "REST" alone would not match "REST 100000\r\n".
  bool SentCommand(const std::string& ALine) const
  {
    return std::find(Sent.begin(), Sent.end(), ALine + "\r\n") != Sent.end();
  }

  // Members are destroyed in reverse order, so the server outlives the component and is still
  // there to receive its QUIT.
  std::unique_ptr<TFtpServerProcess> Server;
  std::string User;
  std::string Password;
  // Before the component: its destructor still reports the QUIT it sends.
  std::vector<std::string> Sent;
  TvoFtp Ftp;
};

TEST_P(TFtpServerTest, LogsInAndRefusesAWrongPassword)
{
  Open();
  EXPECT_TRUE(Ftp.Active());
  Ftp.Close();
  EXPECT_FALSE(Ftp.Active());
  EXPECT_TRUE(SentCommand("QUIT"));

  // The second login uses the same component, so this also shows that it can be opened again after
  // Close. FTP answers a failed login with 530.
  Ftp.SetPassword("wrong");
  try {
    Ftp.Open();
    FAIL() << "logged in with a wrong password";
  } catch (const EvoTcpClientError& e) {
    EXPECT_EQ(e.ErrorCode(), 530) << e.what();
  }
  EXPECT_FALSE(Ftp.Active());
}

TEST_P(TFtpServerTest, DirectoryAndFileCommands)
{
  WriteServedFile(RootFile("old name.txt"), "12345");
  Open();
  // vsftpd shows the real path of its local root, pyftpdlib "/".
  const std::string start = Ftp.CurrentDirectory();
  ASSERT_FALSE(start.empty());
  Ftp.CreateDirectory("sub dir");
  Ftp.ChangeDirectory("sub dir");
  // A start of "/" is replaced by nothing, giving "/sub dir" and not "//sub dir"; a start such as
  // "/home/x" gives "/home/x/sub dir".
  EXPECT_EQ(Ftp.CurrentDirectory(), (start == "/" ? "" : start) + "/sub dir");
  Ftp.ChangeToParentDirectory();
  EXPECT_EQ(Ftp.CurrentDirectory(), start);
  Ftp.RemoveDirectory("sub dir");
  EXPECT_FALSE(std::filesystem::exists(RootFile("sub dir")));

  EXPECT_EQ(Ftp.RemoteFileSize("old name.txt"), 5);
  EXPECT_TRUE(Ftp.RemoteFileExists("old name.txt"));
  EXPECT_FALSE(Ftp.RemoteFileExists("missing.txt"));
  Ftp.RenameFile("old name.txt", "new name.txt");
  EXPECT_TRUE(std::filesystem::exists(RootFile("new name.txt")));
  Ftp.DeleteFile("new name.txt");
  EXPECT_FALSE(std::filesystem::exists(RootFile("new name.txt")));
  // The file was deleted just above, so the second attempt must bring the server's 550 as an
  // exception. The NOOP at the end then shows that the session still works after a refusal.
  try {
    Ftp.DeleteFile("new name.txt");
    FAIL() << "deleted a missing file";
  } catch (const EvoTcpClientError& e) {
    EXPECT_EQ(e.ErrorCode(), 550);
  }
  Ftp.SendNoop();
}

TEST_P(TFtpServerTest, ListingsAreParsedIntoEntries)
{
  WriteServedFile(RootFile("a file.txt"), std::string(1234, 'a'));
  std::filesystem::create_directory(RootFile("folder"));
  Open();
  struct TEntry {
    std::string Name;
    int64_t Size;
    bool Folder;
  };
  std::vector<TEntry> entries;
  // Calls without a name are left out, so the count of two below covers named entries only.
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
    if (!AInfo.Name.empty())
      entries.push_back({AInfo.Name, AInfo.ByteCount, AInfo.IsFolder});
  };
  Ftp.ListDirectory("");
  // ASSERT rather than EXPECT, because the checks below index both entries. Servers list in an
  // order of their own, hence the sort: "a file.txt" comes before "folder".
  ASSERT_EQ(entries.size(), 2u);
  std::sort(entries.begin(), entries.end(), [](const TEntry& A, const TEntry& B) { return A.Name < B.Name; });
  EXPECT_EQ(entries[0].Name, "a file.txt");
  EXPECT_EQ(entries[0].Size, 1234);
  EXPECT_FALSE(entries[0].Folder);
  EXPECT_EQ(entries[1].Name, "folder");
  EXPECT_TRUE(entries[1].Folder);

  TStringList names;
  Ftp.ReadList(names, "", false);
  // Only the last path component is compared, so a server that answers "./folder" passes as well
  // as one that answers "folder".
  std::vector<std::string> lines;
  for (int32_t i = 0; i < names.Count(); ++i)
    lines.push_back(std::filesystem::path(names[i]).filename().string());
  EXPECT_THAT(lines, Contains("a file.txt"));
  EXPECT_THAT(lines, Contains("folder"));
}

TEST_P(TFtpServerTest, SmallDownloadAndUploadAreByteForByte)
{
  const std::string content = Pattern(300000, 1);
  WriteServedFile(RootFile("down.bin"), content);
  Open();
  TMemoryStream downloaded;
  Ftp.RetrieveFile("down.bin", downloaded, 0, -1);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 raw bytes.
  EXPECT_TRUE(downloaded.DataString() == content);

  TMemoryStream upload;
  upload.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  Ftp.StoreFile(upload, "up.bin", 0, -1);
  EXPECT_TRUE(ReadServedFile(RootFile("up.bin")) == content);
  // An upload without any data must still create the file on the server, with length 0.
  TMemoryStream empty;
  Ftp.StoreFile(empty, "empty.bin", 0, -1);
  EXPECT_EQ(std::filesystem::file_size(RootFile("empty.bin")), 0u);
}

// Downloads dated by MDTM in a row with pipelining on: each MDTM goes once the data has
// ended, before the final reply, and every server keeps the replies in step (one MDTM per
// file: a refusal would have turned pipelining off and asked again); a missing file fails
// alone and the next file is right.
TEST_P(TFtpServerTest, PipelinedDatedDownloadsStayInStep)
{
  constexpr int kFiles = 8;
  // 2024-01-01 00:00:00 UTC, a day more per file.
  constexpr std::time_t kFirstTime = 1704067200;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = RootFile("f" + std::to_string(i));
    // The seed differs per file, so data delivered for the wrong name would not match. File 3 is
    // much larger than the others, which puts a longer transfer in the middle of the row.
    WriteServedFile(path, Pattern(i == 3 ? 300000 : 4096, i + 1));
    // Access time first, then modification time, which is the one MDTM reports. For i = 3 it is
    // 1704067200 + 259200, or 2024-01-04 00:00:00 UTC.
    const timespec times[2] = {{kFirstTime + i * 86400, 0}, {kFirstTime + i * 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  Open();
  if (!Ftp.ServerFeatures().Count())
    GTEST_SKIP() << "no FEAT";
  Ftp.SetPipelineCommands(true);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    TMemoryStream missing;
    // The missing file is requested just before f5, so f5 is the download that would suffer if a
    // reply were left over.
    if (i == 5) {
      try {
        Ftp.RetrieveFileAndModifiedUtc("gone", missing, 0, -1);
        ADD_FAILURE() << "a missing file was fetched";
      } catch (const EvoSocketError& e) {
        // Any 4xx or 5xx reply will do, as the exact code is the server's choice.
        EXPECT_GE(e.ErrorCode(), 400) << e.what();
      }
    }
    TMemoryStream downloaded;
    std::optional<TDateTime> utc;
    try {
      utc = Ftp.RetrieveFileAndModifiedUtc(name, downloaded, 0, -1);
    } catch (const Exception& e) {
      FAIL() << name << ": " << e.what() << "\n" << Server->Log();
    }
    EXPECT_TRUE(downloaded.DataString() == Pattern(i == 3 ? 300000 : 4096, i + 1)) << name;
    ASSERT_TRUE(utc.has_value()) << name;
    const std::time_t expected = kFirstTime + i * 86400;
    std::tm parts{};
    gmtime_r(&expected, &parts);
    // Fourteen digits and the terminating zero fit; f3 gives "20240104000000".
    char stamp[16] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &parts);
    EXPECT_EQ(FormatFtpTimeValue(*utc, false), stamp) << name;
  }
  // The total is exactly one per existing file, so the refused "gone" must not have sent an MDTM.
  EXPECT_EQ(
    std::count_if(Sent.begin(), Sent.end(), [](const std::string& ALine) { return ALine.starts_with("MDTM "); }),
    kFiles);
  // One more command with a known answer: a stray reply still waiting in the session would be
  // taken for this one.
  EXPECT_EQ(Ftp.RemoteFileSize("f0"), 4096);
}

// Transfers cut short with ABOR: the session stays in step after it. ProFTPD's TLS module
// may end the whole session when a protected transfer is cut short (voFtpAbortTest covers
// what the component does then), so ProFTPD's TLS stacks are not in this list.
class TFtpServerAbortTest : public TFtpServerTest {};

// Fetches the first 100000 bytes, then the rest from that offset, and compares the joined result
// with the whole file.
TEST_P(TFtpServerAbortTest, ADownloadLimitedByCountThenResumed)
{
  const std::string content = Pattern(2 * 1024 * 1024, 2);
  WriteServedFile(RootFile("resume.bin"), content);
  Open();
  // Into memory, and into a file, which takes plain bytes through a pipe instead.
  const std::string local = Server->Root() + "/../resume-local.bin";
  TMemoryStream memory;
  TFileStream file(local, TFileMode::fmCreate);
  for (TStream* stream : {static_cast<TStream*>(&memory), static_cast<TStream*>(&file)}) {
    SCOPED_TRACE(stream == &memory ? "into memory" : "into a file");
    // Without this the second round would find the ABOR and REST of the first and prove nothing
    // about its own.
    Sent.clear();
    Ftp.RetrieveFile("resume.bin", *stream, 0, 100000);
    EXPECT_EQ(stream->Size(), 100000);
    EXPECT_TRUE(SentCommand("ABOR"));
    // The session is in step after the ABOR and its replies.
    Ftp.SendNoop();
    // The offset applies to the remote file, through REST, and the bytes must land behind the
    // 100000 already in the stream.
    Ftp.RetrieveFile("resume.bin", *stream, 100000, -1);
    EXPECT_TRUE(SentCommand("REST 100000"));
  }
  EXPECT_TRUE(memory.DataString() == content);
  // The local stream is still open here, so its bytes must already have reached the file.
  EXPECT_TRUE(ReadServedFile(local) == content);
}

// Ending an upload early needs no ABOR: in FTP's stream mode, closing the data connection marks
// the end of the file. That is why this test also runs on the stacks left out of the abort suite.
TEST_P(TFtpServerTest, AnUploadInterruptedThenAppended)
{
  const std::string content = Pattern(1024 * 1024, 3);
  Open();
  TMemoryStream source;
  source.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  Ftp.StoreFile(source, "append.bin", 0, 300000);
  EXPECT_EQ(std::filesystem::file_size(RootFile("append.bin")), 300000u);
  // Sends the source from byte 300000 on, the remaining 748576 bytes. A nonzero offset must use
  // APPE, since a plain STOR would replace what is already there.
  Ftp.StoreFile(source, "append.bin", 300000, -1);
  EXPECT_TRUE(SentCommand("APPE append.bin"));
  EXPECT_TRUE(ReadServedFile(RootFile("append.bin")) == content);
}

// The limit of 8 * 1024 * 1024 bits per second is 1 MiB per second, so the 8 MiB file would take
// about eight seconds, while the timer fires after 300 ms.
TEST_P(TFtpServerAbortTest, AbortTransferFromATimerEndsADownloadAndKeepsTheSession)
{
  WriteServedFile(RootFile("slow.bin"), Pattern(8 * 1024 * 1024, 4));
  Open();
  // Slow enough that the timer fires long before the end.
  Ftp.SetBitsPerSec(8 * 1024 * 1024);
  TMessageLoop& loop = CurrentMessageLoop();
  // Declared before StartTimer because the callback captures it by reference and needs the id to
  // stop itself.
  TMessageLoop::TTimerId timer = 0;
  // One click on Abort: the timer stops itself.
  timer = loop.StartTimer(300, [&] {
    loop.StopTimer(timer);
    Ftp.AbortTransfer();
  });
  TMemoryStream stream;
  // Runs the message loop while it waits, which is how the timer gets its turn. An aborted
  // download returns normally instead of throwing.
  Ftp.RetrieveFile("slow.bin", stream, 0, -1);
  // Covers a download that ended before the timer fired: the callback refers to locals of this
  // test and must not run after they are gone.
  loop.StopTimer(timer);
  EXPECT_GT(stream.Size(), 0);
  EXPECT_LT(stream.Size(), 8 * 1024 * 1024);
  EXPECT_EQ(Ftp.DataConnection(), nullptr);
  Ftp.SetBitsPerSec(0);
  Ftp.SendNoop();
  // 200 is the answer to the NOOP; a late reply belonging to the aborted transfer would show up
  // here with another code.
  EXPECT_EQ(Ftp.LastResponseCode(), 200);
}

TEST_P(TFtpServerTest, KeepAliveSendsNoopWhileIdle)
{
  Ftp.SetKeepAlive(100);
  Open();
  TMessageLoop& loop = CurrentMessageLoop();
  const uint32_t start = GetTickCount();
  // Ends as soon as two NOOPs are seen, which proves that the timer repeats, or gives up after two
  // seconds. The unsigned subtraction stays right when the tick count wraps around.
  while (GetTickCount() - start < 2000 && std::count(Sent.begin(), Sent.end(), "NOOP\r\n") < 2) {
    // Keep-alive depends on the message loop, so the test has to keep it turning while the session
    // is idle.
    loop.Wait(nullptr, 0, 50, true);
    loop.ProcessMessages();
  }
  EXPECT_GE(std::count(Sent.begin(), Sent.end(), "NOOP\r\n"), 2);
  Ftp.Close();
  // Taken after Close so that its QUIT is included. The loop then turns for up to 250 ms, more
  // than two keep-alive intervals, and nothing further may be sent.
  const size_t afterClose = Sent.size();
  for (int i = 0; i < 5; ++i) {
    loop.Wait(nullptr, 0, 50, true);
    loop.ProcessMessages();
  }
  EXPECT_EQ(Sent.size(), afterClose);
}

TEST_P(TFtpServerTest, Utf8FileNames)
{
  // The code page is shared by the whole process, so it is saved here and put back at the end;
  // otherwise later tests would run with UTF-8.
  const std::string savedCodePage = TvoTranslator::LocalCodePage();
  TvoTranslator::SetLocalCodePage("UTF-8");
  // Latin and Cyrillic letters written as UTF-8 bytes. A \x escape swallows all hex digits that
  // follow it, so each must be followed by something else, as the space is here.
  const std::string name = "caf\xC3\xA9 \xD0\xB4\xD0\xB0.txt";
  WriteServedFile(RootFile(name), "utf-8 name");
  Open();
  EXPECT_TRUE(Ftp.Utf8Supported());
  std::vector<std::string> names;
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo& AInfo, const std::string&) {
    if (!AInfo.Name.empty())
      names.push_back(AInfo.Name);
  };
  Ftp.ListDirectory("");
  EXPECT_THAT(names, Contains(name));
  TMemoryStream stream;
  Ftp.RetrieveFile(name, stream, 0, -1);
  EXPECT_EQ(stream.DataString(), "utf-8 name");
  // The downloaded stream becomes the source of the upload, so it is rewound first.
  stream.SetPosition(0);
  Ftp.StoreFile(stream, "na\xC3\xAFve.txt", 0, -1);
  EXPECT_TRUE(std::filesystem::exists(RootFile("na\xC3\xAFve.txt")));
  TvoTranslator::SetLocalCodePage(savedCodePage);
}

// vsftpd and pyftpdlib, plain and with TLS.
const TStack kClassicStacks[] = {
  TStack{"VsftpdPassive", TFtpServerKind::skVsftpd, true},
  TStack{"VsftpdActive", TFtpServerKind::skVsftpd, false},
  TStack{"PyFtpdPassive", TFtpServerKind::skPyFtpd, true},
  TStack{"PyFtpdActive", TFtpServerKind::skPyFtpd, false},
  TStack{"VsftpdExplicitPassive", TFtpServerKind::skVsftpd, true, TFtpServerTls::stExplicit, true},
  TStack{"VsftpdExplicitActive", TFtpServerKind::skVsftpd, false, TFtpServerTls::stExplicit, true},
  TStack{"VsftpdExplicitWithoutReuse", TFtpServerKind::skVsftpd, true, TFtpServerTls::stExplicit, false},
  TStack{"VsftpdExplicitWithoutReuseTls12", TFtpServerKind::skVsftpd, true, TFtpServerTls::stExplicit, false, false},
  TStack{"VsftpdImplicitPassive", TFtpServerKind::skVsftpd, true, TFtpServerTls::stImplicit, true},
  TStack{"PyFtpdExplicitPassive", TFtpServerKind::skPyFtpd, true, TFtpServerTls::stExplicit},
  TStack{"PyFtpdExplicitActive", TFtpServerKind::skPyFtpd, false, TFtpServerTls::stExplicit},
  TStack{"PyFtpdImplicitPassive", TFtpServerKind::skPyFtpd, true, TFtpServerTls::stImplicit},
};

// ProFTPD and pure-ftpd (which has no implicit TLS and never resumes TLS sessions).
const TStack kUnpackedServerStacks[] = {
  TStack{"ProFtpdPassive", TFtpServerKind::skProFtpd, true},
  TStack{"ProFtpdActive", TFtpServerKind::skProFtpd, false},
  TStack{"ProFtpdExplicitPassive", TFtpServerKind::skProFtpd, true, TFtpServerTls::stExplicit},
  TStack{"ProFtpdExplicitActive", TFtpServerKind::skProFtpd, false, TFtpServerTls::stExplicit},
  TStack{"ProFtpdExplicitWithoutReuse", TFtpServerKind::skProFtpd, true, TFtpServerTls::stExplicit, false},
  TStack{"ProFtpdExplicitTls12", TFtpServerKind::skProFtpd, true, TFtpServerTls::stExplicit, true, false},
  TStack{"ProFtpdImplicitPassive", TFtpServerKind::skProFtpd, true, TFtpServerTls::stImplicit},
  TStack{"PureFtpdPassive", TFtpServerKind::skPureFtpd, true},
  TStack{"PureFtpdActive", TFtpServerKind::skPureFtpd, false},
  TStack{"PureFtpdExplicitPassive", TFtpServerKind::skPureFtpd, true, TFtpServerTls::stExplicit, false},
  TStack{"PureFtpdExplicitActive", TFtpServerKind::skPureFtpd, false, TFtpServerTls::stExplicit, false},
  TStack{"PureFtpdExplicitOfferingReuse", TFtpServerKind::skPureFtpd, true, TFtpServerTls::stExplicit, true},
};

// Becomes the last part of the test's name, so GoogleTest requires each row's Name to be unique
// within its table and made of letters, digits and underscores only.
std::string StackName(const ::testing::TestParamInfo<TStack>& AInfo)
{
  return AInfo.param.Name;
}

// Drops the ProFTPD rows that use TLS and keeps the rest: of the twelve rows above, two plain
// ProFTPD and five pure-ftpd ones remain.
std::vector<TStack> UnpackedStacksKeepingTheSessionAfterAnAbort()
{
  std::vector<TStack> stacks;
  for (const TStack& stack : kUnpackedServerStacks)
    if (stack.Server != TFtpServerKind::skProFtpd || stack.Tls == TFtpServerTls::stNone)
      stacks.push_back(stack);
  return stacks;
}

// The prefixes differ so that one suite can be instantiated from both tables.
INSTANTIATE_TEST_SUITE_P(Stacks, TFtpServerTest, ::testing::ValuesIn(kClassicStacks), StackName);
INSTANTIATE_TEST_SUITE_P(UnpackedServers, TFtpServerTest, ::testing::ValuesIn(kUnpackedServerStacks), StackName);
// A derived fixture does not inherit the TEST_P bodies of its base, so these instantiations run
// only the two abort tests.
INSTANTIATE_TEST_SUITE_P(Stacks, TFtpServerAbortTest, ::testing::ValuesIn(kClassicStacks), StackName);
INSTANTIATE_TEST_SUITE_P(UnpackedServers, TFtpServerAbortTest,
                         ::testing::ValuesIn(UnpackedStacksKeepingTheSessionAfterAnAbort()), StackName);

} // namespace
} // namespace vo
