/*
 * Checks, against real FTP servers, how the component reads and sets what a server knows about a
 * file: size, type, mode, modification time and checksum. The fixture starts one of four servers
 * with a small tree, logs in, and lets two callbacks collect the commands sent and the entries
 * listed. The tests then look at the server's feature lines to decide which behaviour to expect,
 * so one test body covers servers with and without an extension. A separate test starts ProFTPD
 * with its digest module and compares checksums with known values.
 */
#include "ftp/voFtp.h"

#include "ftp/voFtpMlsd.h"
#include "ftp/voFtpTimeValue.h"
#include "platform/voDateTime.h"
#include "platform/voStream.h"
#include "support/voFtpServers.h"
#include "support/voRequireTool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::TFtpServerKind;
using test::TFtpServerProcess;
using test::TFtpServerTls;

constexpr int kTimeOutMs = 20000;
// 2024-01-15 10:30:00 UTC.
constexpr time_t kFileTime = 1705314600;

// The same moment as kFileTime in the component's own date type; the two have to be changed
// together.
TDateTime FileTimeUtc()
{
  return EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0, 0);
}

// The file belongs to whoever owns the served folder, so that the server may also set
// its time.
void WriteServedFile(const std::string& AFileName, const std::string& ABytes, mode_t AMode)
{
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the time is set below. A later write would move the modification time to now.
  std::ofstream(AFileName, std::ios::binary) << ABytes;
  ::chmod(AFileName.c_str(), AMode);
  const utimbuf times{kFileTime, kFileTime};
  ::utime(AFileName.c_str(), &times);
  struct stat folder {};
  // Changing the owner leaves the modification time alone, so it can come last. A failure is
  // recorded without ending the test.
  if (::stat(std::filesystem::path(AFileName).parent_path().c_str(), &folder) == 0 &&
      ::chown(AFileName.c_str(), folder.st_uid, folder.st_gid) != 0)
    ADD_FAILURE() << "cannot hand " << AFileName << " to the server's user";
}

// A real server with a small tree, and a component logged in to it.
class TFileFactsServerTest : public ::testing::TestWithParam<TFtpServerKind> {
protected:
  void SetUp() override
  {
    std::string missing;
    Server = test::NewFtpServer(GetParam(), missing);
    VO_REQUIRE_PEER(Server, missing);
    std::string error;
    ASSERT_TRUE(Server->Start(TFtpServerTls::stNone, error)) << error;
    WriteServedFile(Server->Root() + "/a file; with=odd name.txt", "twelve bytes", 0640);
    std::filesystem::create_directory(Server->Root() + "/sub");
    ::chmod((Server->Root() + "/sub").c_str(), 0777);
    Ftp.SetServer("127.0.0.1");
    Ftp.SetPort(Server->Port());
    Ftp.SetUserName(Server->UserName());
    Ftp.SetPassword(Server->Password());
    Ftp.SetTimeOut(kTimeOutMs);
    Ftp.SetPassiveMode(true);
    // Both callbacks are set before Open, so Sent also holds the commands of the login.
    Ftp.OnSendCommand = [this](TObject*, const std::string& AText) { Sent.push_back(AText); };
    Ftp.OnDirectoryListing = [this](TObject*, const TvoFtpFileInfo& AEntry, const std::string& ASource) {
      TvoFtpFileInfo copy;
      copy.CopyFrom(&AEntry);
      // Entries are keyed by name, so a later listing of the same name replaces the earlier facts.
      // Sources keeps the raw lines just for failure messages.
      Listed[AEntry.Name].CopyFrom(&copy);
      Sources += ASource + "\n";
    };
    Ftp.Open();
  }
  // Matches the start of a feature line, since a line may carry parameters after its name, as in
  // "MLST type*;size*;". Needs an open session.
  bool Offers(const char* AFeature) const
  {
    for (int32_t i = 0; i < Ftp.ServerFeatures().Count(); ++i)
      if (Ftp.ServerFeatures()[i].rfind(AFeature, 0) == 0)
        return true;
    return false;
  }
  bool SentStartingWith(const std::string& APrefix) const
  {
    for (const std::string& line : Sent)
      if (line.rfind(APrefix, 0) == 0)
        return true;
    return false;
  }

  // Members are destroyed in reverse order: Ftp goes first, while the containers its callbacks
  // write to and the server it talks to still exist. Keep it last.
  std::unique_ptr<TFtpServerProcess> Server;
  std::vector<std::string> Sent;
  std::map<std::string, TvoFtpFileInfo> Listed;
  std::string Sources;
  TvoFtp Ftp;
};

using TMachineListingTest = TFileFactsServerTest;

TEST_P(TMachineListingTest, MlsdFillsTheEntriesWhereTheServerOffersItElseList)
{
  Ftp.SetUseMlsd(true);
  Ftp.ListDirectory("");
  // RFC 3659 has no feature line of its own for MLSD; the MLST line announces both commands.
  const bool machine = Offers("MLST");
  EXPECT_EQ(SentStartingWith("MLSD"), machine);
  EXPECT_EQ(SentStartingWith("LIST"), !machine);
  const std::string name = "a file; with=odd name.txt";
  // Must be an ASSERT: Listed[name] below would otherwise insert an empty entry and hide that the
  // name is missing.
  ASSERT_EQ(Listed.count(name), 1u) << Sources;
  const TvoFtpFileInfo& file = Listed[name];
  EXPECT_EQ(file.ByteCount, 12) << Sources;
  EXPECT_FALSE(file.IsFolder);
  ASSERT_EQ(Listed.count("sub"), 1u) << Sources;
  EXPECT_TRUE(Listed["sub"].IsFolder);
  if (!machine)
    return;
  EXPECT_EQ(file.EntryType, "file") << Sources;
  EXPECT_NEAR(file.ModifiedAtUtc, FileTimeUtc(), 1e-9) << Sources;
  // The expected local time is converted from the UTC value, so the check holds in whatever time
  // zone the test runs.
  TDateTime local = 0;
  ASSERT_TRUE(UtcToLocalDateTime(FileTimeUtc(), local));
  EXPECT_NEAR(file.ModifiedAt, local, 1e-9) << Sources;
  EXPECT_EQ(file.UnixMode, 0640) << Sources;
  EXPECT_EQ(Listed["sub"].EntryType, "dir") << Sources;
  // The server sends some of the used facts only when asked (pyftpdlib: unix.mode).
  std::string feature;
  for (int32_t i = 0; i < Ftp.ServerFeatures().Count(); ++i)
    if (Ftp.ServerFeatures()[i].rfind("MLST", 0) == 0)
      feature = Ftp.ServerFeatures()[i];
  // OPTS MLST is expected exactly when MlstOptionsFor finds something to ask for in this server's
  // feature line; otherwise it must not be sent.
  EXPECT_EQ(SentStartingWith("OPTS MLST "), !MlstOptionsFor(feature).empty()) << feature;
}

TEST_P(TMachineListingTest, MlstGivesTheFactsOfOnePath)
{
  if (!Offers("MLST")) {
    TvoFtpFileInfo entry;
    EXPECT_THROW(Ftp.RemoteFileInfo("/sub", entry), EvoFtpError);
    return;
  }
  TvoFtpFileInfo entry;
  Ftp.RemoteFileInfo("/a file; with=odd name.txt", entry);
  EXPECT_EQ(entry.ByteCount, 12);
  EXPECT_NEAR(entry.ModifiedAtUtc, FileTimeUtc(), 1e-9);
  // Just the end is compared, because a server may answer with the full path or with the bare
  // name.
  EXPECT_THAT(entry.Name, ::testing::EndsWith("a file; with=odd name.txt"));
  Ftp.RemoteFileInfo("/sub", entry);
  EXPECT_TRUE(entry.IsFolder);
}

TEST_P(TMachineListingTest, MdtmReadsAndMfmtSetsTheModificationTime)
{
  const std::string name = "a file; with=odd name.txt";
  EXPECT_NEAR(Ftp.RemoteFileModifiedUtc(name), FileTimeUtc(), 1e-9);
  // Two seconds before midnight on the last day of a month, so a shift by a time zone or by a few
  // seconds would change the date too.
  const TDateTime later = EncodeDate(2025, 6, 30) + EncodeTime(23, 59, 58, 0);
  if (!Offers("MFMT")) {
    try {
      Ftp.SetRemoteFileModifiedUtc(name, later);
      FAIL() << "MFMT where the server does not offer it";
    } catch (const EvoFtpError& e) {
      EXPECT_EQ(e.ErrorCode(), fteCommandNotSupported);
    }
    // The refusal has to come from the component itself, before anything reaches the server.
    EXPECT_FALSE(SentStartingWith("MFMT"));
    return;
  }
  Ftp.SetRemoteFileModifiedUtc(name, later);
  EXPECT_NEAR(Ftp.RemoteFileModifiedUtc(name), later, 1e-9);
  struct stat info {};
  // Reads the time from the disk as well, so that a mistake made alike in setting and reading over
  // FTP cannot cancel itself out.
  ASSERT_EQ(::stat((Server->Root() + "/" + name).c_str(), &info), 0);
  // 2025-06-30 23:59:58 UTC, two seconds before 1751328000, which is midnight.
  EXPECT_EQ(info.st_mtime, 1751327998);
}

TEST_P(TMachineListingTest, ChecksumsFailClearlyWithoutAServerCommand)
{
  // Offers compares prefixes, so "XSHA" also covers names such as XSHA1 and XSHA256.
  if (Offers("HASH") || Offers("XMD5") || Offers("XSHA") || Offers("XCRC"))
    GTEST_SKIP() << "this server offers a checksum command";
  try {
    Ftp.RemoteFileChecksum("a file; with=odd name.txt");
    FAIL() << "a checksum where the server offers none";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), fteCommandNotSupported) << e.what();
  }
}

const char* ServerName(TFtpServerKind AKind)
{
  switch (AKind) {
  case TFtpServerKind::skVsftpd:
    return "Vsftpd";
  case TFtpServerKind::skPyFtpd:
    return "PyFtpd";
  case TFtpServerKind::skProFtpd:
    return "ProFtpd";
  case TFtpServerKind::skPureFtpd:
    break;
  }
  // Returned after the switch so that each path yields a name; without a default label, compilers
  // can warn about an enumerator not handled.
  return "PureFtpd";
}

INSTANTIATE_TEST_SUITE_P(Servers, TMachineListingTest,
                         ::testing::Values(TFtpServerKind::skPyFtpd, TFtpServerKind::skVsftpd,
                                           TFtpServerKind::skProFtpd, TFtpServerKind::skPureFtpd),
                         [](const ::testing::TestParamInfo<TFtpServerKind>& AInfo) {
                           // GoogleTest takes only letters, digits and underscores here, and the
                           // names must differ.
                           return std::string(ServerName(AInfo.param));
                         });

// ProFTPD's mod_digest offers HASH (with OPTS HASH) and the X commands.
TEST(FtpChecksums, ProFtpdWithModDigestAnswersWithTheFilesChecksum)
{
  VO_REQUIRE_PEER(test::TProFtpdServer::DigestModuleAvailable(), "ProFTPD with mod_digest is not unpacked");
  test::TProFtpdServer server;
  server.LoadDigestModule();
  std::string error;
  ASSERT_TRUE(server.Start(TFtpServerTls::stNone, error)) << error;
  WriteServedFile(server.Root() + "/abc.txt", "abc", 0644);
  TvoFtp ftp;
  ftp.SetServer(server.Host());
  ftp.SetPort(server.Port());
  ftp.SetUserName(server.UserName());
  ftp.SetPassword(server.Password());
  ftp.SetTimeOut(kTimeOutMs);
  std::vector<std::string> sent;
  ftp.OnSendCommand = [&](TObject*, const std::string& AText) { sent.push_back(AText); };
  ftp.Open();
  const std::string features = ftp.ServerFeatures().Text();
  const TvoFtpChecksum checksum = ftp.RemoteFileChecksum("abc.txt");
  // Where the server takes RANG, a range is the checksum of those bytes alone ("bc"), or
  // a clear error when the server's HASH passes over the range (ProFTPD 1.3.8 does).
  std::string ranged;
  int32_t rangeError = 0;
  if (features.find("RANG") != std::string::npos) {
    try {
      // Offset 1 and length 2 of "abc" select "bc".
      ranged = ftp.RemoteFileChecksum("abc.txt", 1, 2).Value;
    } catch (const EvoFtpError& e) {
      rangeError = e.ErrorCode();
    }
  }
  ftp.Close();
  // Three outcomes pass: no RANG offered, which leaves ranged empty; the SHA-256 of "bc"; or
  // fteCommandNotSupported. A checksum of the whole file would fail.
  if (rangeError == 0) {
    EXPECT_TRUE(ranged.empty() || ranged == "1e0bbd6c686ba050b8eb03ffeedc64fdc9d80947fce821abbe5d6dc8d252c5ac")
      << ranged;
  } else {
    EXPECT_EQ(rangeError, fteCommandNotSupported);
  }
  EXPECT_EQ(checksum.Algorithm, TvoFtpChecksumAlgorithm::caSha256) << features;
  // The well-known SHA-256 test value for "abc".
  EXPECT_EQ(checksum.Value, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") << features;
  std::string commands;
  for (const std::string& line : sent)
    commands += line;
  EXPECT_THAT(commands, ::testing::HasSubstr("HASH abc.txt")) << features;
}

} // namespace
} // namespace vo
