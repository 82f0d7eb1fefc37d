/*
 * Runs the FTP component's file operations (times, facts, checksums, listings) against a fake
 * server that follows a script. A test queues the replies in the order the component will ask for
 * them, starts the server, opens the component and checks the results together with the exact
 * commands sent. What FEAT announced at login decides which command goes out, or whether a call
 * fails before sending. Because replies are matched by position, one command more or less in the
 * component shifts the rest of a script.
 */
#include "ftp/voFtp.h"

#include "ftp/voFtpScriptedFixture.h"
#include "ftp/voFtpTimeValue.h"
#include "platform/voDateTime.h"
#include "support/voFakeFtpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::TFakeFtpServer;

constexpr int kWaitMs = test::kScriptedWaitMs;

// 64 lower-case hex digits, the length of a SHA-256 value. Scripted replies and expected results
// share it, so the tests check how a reply is read, not the computing of a digest.
const std::string kSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The FEAT reply that announces AFeatures.
std::string FeatReply(const std::vector<std::string>& AFeatures)
{
  // The "211-" line opens a multi-line reply, each feature follows on its own line after a blank,
  // and "211 " closes it: {"MDTM", "SIZE"} gives "211-Features:", " MDTM", " SIZE", "211 End".
  std::string feat = "211-Features:\r\n";
  for (const std::string& feature : AFeatures)
    feat += " " + feature + "\r\n";
  return feat + "211 End";
}

// AFtp logged in to AServer without a user name (the server answers USER anonymous).
void OpenWithoutUser(TvoFtp& AFtp, const TFakeFtpServer& AServer)
{
  // The server must be started before this call. Its script answers USER with 230 at once, so no
  // PASS is sent and the login takes two commands, USER and FEAT; callers therefore compare
  // commands from index 2.
  AFtp.SetServer("127.0.0.1");
  AFtp.SetPort(AServer.Port());
  AFtp.SetTimeOut(kWaitMs);
  AFtp.Open();
}

// A component logged in to the fake server, which announces AFeatures in FEAT.
struct TFileFactsTest : test::TScriptedFtpTest {
  TFakeFtpServer& LoginWithFeatures(const std::vector<std::string>& AFeatures)
  {
    // The greeting goes out unasked; the three answers belong to USER, PASS and FEAT. Returning
    // the server lets a test chain the answers to its own commands behind the login.
    return Server.Reply("220 Ready").Answer("331 Password").Answer("230 In").Answer(FeatReply(AFeatures));
  }
  // A listing; MODE, STRU and TYPE go out before the first transfer of a session only.
  TFakeFtpServer& PassiveListing(const std::string& ALines)
  {
    // Decided while the script is being written, not while it runs: the first listing queued gets
    // the three extra answers, later ones do not. Nothing sets the flag back, so it suits scripts
    // that list within one session.
    if (SettingsDue)
      Server.Answer("200 Mode S").Answer("200 Structure F").Answer("200 Type I");
    SettingsDue = false;
    // One listing takes two commands: PASV gets the passive reply, LIST or MLSD gets the 150. The
    // closing 226 follows the data without a command of its own.
    return Server.Answer(Server.PassiveReply())
      .Answer("150 Here it comes")
      .AcceptData()
      .SendData(ALines)
      .CloseData()
      .Reply("226 Done");
  }
  // Skips the first three commands, so it fits only a login that sent USER, PASS and FEAT. A log
  // of USER, PASS, FEAT, MODE S, STRU F, TYPE I, PASV, LIST gives PASV, LIST; with false the three
  // settings stay in.
  std::vector<std::string> CommandsAfterLogin(bool AWithoutSettings = true)
  {
    // Waiting for the end of the script comes first, so that the last command is in the log before
    // it is read. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_TRUE(Server.WaitUntilDone(kWaitMs));
    EXPECT_THAT(Server.Errors(), IsEmpty());
    std::vector<std::string> commands;
    const std::vector<std::string> all = Server.Commands();
    for (size_t i = 3; i < all.size(); ++i)
      if (!AWithoutSettings ||
          (all[i].rfind("MODE ", 0) != 0 && all[i].rfind("STRU ", 0) != 0 && all[i].rfind("TYPE ", 0) != 0))
        commands.push_back(all[i]);
    return commands;
  }
  // Gives the code of the EvoFtpError that AFunction raises, or 0 if it raises nothing. Any other
  // exception passes through and fails the test. Message keeps its text from the last error
  // caught, so it tells something only after a call that did fail.
  template <typename TFunction>
  int32_t FtpErrorOf(TFunction AFunction)
  {
    try {
      AFunction();
    } catch (const EvoFtpError& e) {
      Message = e.what();
      return e.ErrorCode();
    }
    return 0;
  }

  std::string Message;
  bool SettingsDue = true;
};

TEST_F(TFileFactsTest, MdtmReadsTheUtcTimeAndMfmtSetsIt)
{
  LoginWithFeatures({"MDTM", "MFMT", "SIZE"})
    .Answer("213 20240115103000")
    .Answer("213 20240115103000.250")
    .Answer("213 Modify=20230101000000; a b.txt");
  Server.Start();
  Ftp.Open();
  // Times are in days, so the tolerance of 1e-9 is about 0.09 ms. The 250 ms of the second reply,
  // about 2.9e-6 days, would be noticed if they were lost.
  TDateTime expected = EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0, 0);
  EXPECT_NEAR(Ftp.RemoteFileModifiedUtc("a b.txt"), expected, 1e-9);
  EXPECT_NEAR(Ftp.RemoteFileModifiedUtc("a b.txt"), expected + EncodeTime(0, 0, 0, 250), 1e-9);
  // MFMT is sent in whole seconds: the 999 ms are cut off, not rounded up to 20230101000001.
  Ftp.SetRemoteFileModifiedUtc("a b.txt", EncodeDate(2023, 1, 1) + EncodeTime(0, 0, 0, 999));
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("MDTM a b.txt", "MDTM a b.txt", "MFMT 20230101000000 a b.txt"));
}

TEST_F(TFileFactsTest, TimeOperationsFailClearly)
{
  // Both answers are for MDTM. The MFMT call comes first but sends nothing, so it must not use up
  // an answer.
  LoginWithFeatures({"MDTM"}).Answer("213 yesterday").Answer("550 a.txt: No such file");
  Server.Start();
  Ftp.Open();
  // Not offered: nothing is sent.
  EXPECT_EQ(FtpErrorOf([&] { Ftp.SetRemoteFileModifiedUtc("a.txt", 45000); }), fteCommandNotSupported);
  EXPECT_THAT(Message, ::testing::HasSubstr("MFMT"));
  EXPECT_EQ(FtpErrorOf([&] { Ftp.RemoteFileModifiedUtc("a.txt"); }), fteInvalidReply);
  EXPECT_THAT(Message, ::testing::HasSubstr("yesterday"));
  // A refusal by the server keeps the reply's own code, 550, in an EvoTcpClientError, which is why
  // FtpErrorOf is not used here.
  try {
    Ftp.RemoteFileModifiedUtc("a.txt");
    FAIL() << "a refused MDTM gave a time";
  } catch (const EvoTcpClientError& e) {
    EXPECT_EQ(e.ErrorCode(), 550);
  }
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("MDTM a.txt", "MDTM a.txt"));
}

TEST_F(TFileFactsTest, WithoutFeaturesEveryFactOperationFailsBeforeSending)
{
  // A refused FEAT does not fail the login; it leaves the component with no features to rely on.
  Server.Reply("220 Ready").Answer("331 Password").Answer("230 In").Answer("500 FEAT not understood");
  Server.Start();
  Ftp.Open();
  TvoFtpFileInfo entry;
  EXPECT_EQ(FtpErrorOf([&] { Ftp.RemoteFileModifiedUtc("a"); }), fteCommandNotSupported);
  EXPECT_EQ(FtpErrorOf([&] { Ftp.RemoteFileInfo("a", entry); }), fteCommandNotSupported);
  EXPECT_EQ(FtpErrorOf([&] { Ftp.RemoteFileChecksum("a"); }), fteCommandNotSupported);
  EXPECT_THAT(Message, ::testing::HasSubstr("no checksum command"));
  EXPECT_TRUE(Server.WaitUntilDone(kWaitMs));
  // USER, PASS and FEAT, and nothing after them.
  EXPECT_EQ(Server.Commands().size(), 3u);
}

TEST_F(TFileFactsTest, HashChoosesTheStrongestOfferedAlgorithm)
{
  // Feature is the HASH line of FEAT, where the asterisk marks the algorithm now selected. OPTS
  // HASH is expected only if a stronger one is offered: "SHA-1*;SHA-256" needs it,
  // "SHA-256*;SHA-1" does not. The order tested is SHA-256, SHA-1, MD5, then CRC32, wherever each
  // stands in the line. Upper-case digits come back in lower case.
  struct TCase {
    const char* Feature;
    std::vector<std::string> Answers;
    std::vector<std::string> Commands;
    TvoFtpChecksumAlgorithm Algorithm;
    std::string Value;
  };
  const TCase cases[] = {
    {"HASH SHA-1*;SHA-256;MD5",
     {"200 SHA-256", "213 SHA-256 0-2 " + kSha256 + " abc"},
     {"OPTS HASH SHA-256", "HASH abc"},
     TvoFtpChecksumAlgorithm::caSha256,
     kSha256},
    {"HASH SHA-256*;SHA-1;MD5",
     {"213 SHA-256 0-2 " + kSha256 + " abc"},
     {"HASH abc"},
     TvoFtpChecksumAlgorithm::caSha256,
     kSha256},
    {"HASH CRC32;MD5*;SHA-1",
     {"200 SHA-1", "213 SHA-1 0-2 A9993E364706816ABA3E25717850C26C9CD0D89D abc"},
     {"OPTS HASH SHA-1", "HASH abc"},
     TvoFtpChecksumAlgorithm::caSha1,
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"HASH CRC32*;MD5",
     {"200 MD5", "213 MD5 0-2 900150983cd24fb0d6963f7d28e17f72 abc"},
     {"OPTS HASH MD5", "HASH abc"},
     TvoFtpChecksumAlgorithm::caMd5,
     "900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const TCase& c : cases) {
    TFakeFtpServer server;
    server.Reply("220 Ready").Answer("230 In").Answer(FeatReply({c.Feature}));
    for (const std::string& answer : c.Answers)
      server.Answer(answer);
    server.Start();
    TvoFtp ftp;
    OpenWithoutUser(ftp, server);
    const TvoFtpChecksum checksum = ftp.RemoteFileChecksum("abc");
    EXPECT_EQ(checksum.Algorithm, c.Algorithm) << c.Feature;
    EXPECT_EQ(checksum.Value, c.Value) << c.Feature;
    ASSERT_TRUE(server.WaitUntilDone(kWaitMs));
    const std::vector<std::string> commands = server.Commands();
    EXPECT_EQ(std::vector<std::string>(commands.begin() + 2, commands.end()), c.Commands) << c.Feature;
    // The script has no answers left. Should the component wait for one while it is destroyed at
    // the end of the loop body, it waits 200 ms at most per reply instead of kWaitMs.
    ftp.SetTimeOut(200);
  }
}

TEST_F(TFileFactsTest, OptsHashGoesOutOncePerSession)
{
  const std::string reply = "213 SHA-256 0-3 " + kSha256 + " a";
  // One "200" for two checksums: a second OPTS in this session would take the reply meant for
  // HASH.
  LoginWithFeatures({"HASH SHA-1*;SHA-256"}).Answer("200 SHA-256").Answer(reply).Answer(reply);
  // QUIT gets the 221, then the server accepts a second control connection and greets again. The
  // new FEAT marks SHA-1 as selected once more, so the choice remembered from the first session
  // would be wrong.
  Server.Answer("221 Bye").AcceptControl().Reply("220 Again").Answer("331 Password").Answer("230 In");
  Server.Answer("211-Features:\r\n HASH SHA-1*;SHA-256\r\n211 End").Answer("200 SHA-256").Answer(reply);
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Ftp.RemoteFileChecksum("a").Value, kSha256);
  EXPECT_EQ(Ftp.RemoteFileChecksum("a").Value, kSha256);
  Ftp.Close();
  // A new session starts from what its FEAT says.
  Ftp.Open();
  EXPECT_EQ(Ftp.RemoteFileChecksum("a").Value, kSha256);
  // Only the first login is skipped, so the second one shows up in the list.
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("OPTS HASH SHA-256", "HASH a", "HASH a", "QUIT", "USER bob",
                                                "PASS secret", "FEAT", "OPTS HASH SHA-256", "HASH a"));
}

TEST_F(TFileFactsTest, HashOfARangeSetsItWithRangAndResetsIt)
{
  // RANG takes the last byte, not a length: start 100 and length 100 give "RANG 100 199". Without
  // a length the end comes from SIZE: 1000 bytes from 900 on give "RANG 900 999". "RANG 1 0" takes
  // the range back after each HASH, even when its answer is rejected, so that no later command is
  // limited by it.
  LoginWithFeatures({"HASH SHA-256*", "RANG STREAM", "SIZE"})
    .Answer("200 Type I")
    .Answer("350 Restarting at 100. End at 199.")
    .Answer("213 SHA-256 100-199 " + kSha256 + " big.iso")
    .Answer("350 Range reset")
    // TYPE I is what the session last told: SIZE goes alone.
    .Answer("213 1000")
    .Answer("350 Range set")
    // The end of the range may also be written as the byte after it.
    .Answer("213 SHA-256 900-1000 " + kSha256 + " big.iso")
    .Answer("350 Range reset")
    // A server that passes over the range answers for the whole file. TYPE I is still
    // what the session last told.
    .Answer("350 Range set")
    .Answer("213 SHA-256 0-1000 " + kSha256 + " big.iso")
    .Answer("350 Range reset");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Ftp.RemoteFileChecksum("big.iso", 100, 100).Value, kSha256);
  EXPECT_EQ(Ftp.RemoteFileChecksum("big.iso", 900).Value, kSha256);
  EXPECT_EQ(FtpErrorOf([&] { Ftp.RemoteFileChecksum("big.iso", 10, 10); }), fteCommandNotSupported);
  EXPECT_THAT(Message, ::testing::HasSubstr("0-1000"));
  // A length of 0 is refused before anything is sent: the command list below ends with the reset
  // of the call before.
  EXPECT_EQ(FtpErrorOf([&] { Ftp.RemoteFileChecksum("big.iso", 0, 0); }), fteInvalidReply);
  // The settings are kept here because the single TYPE I, ahead of the first RANG, is part of what
  // is tested.
  EXPECT_THAT(CommandsAfterLogin(false),
              ElementsAre("TYPE I", "RANG 100 199", "HASH big.iso", "RANG 1 0", "SIZE big.iso", "RANG 900 999",
                          "HASH big.iso", "RANG 1 0", "RANG 10 19", "HASH big.iso", "RANG 1 0"));
}

TEST_F(TFileFactsTest, TheOlderChecksumCommandsInOrderOfStrength)
{
  // Features stand in varying order to show that strength decides, not position. Replies may come
  // as 250 or 213, and the digits are returned in lower case.
  struct TCase {
    std::vector<std::string> Features;
    const char* Reply;
    const char* Command;
    TvoFtpChecksumAlgorithm Algorithm;
    const char* Value;
  };
  const TCase cases[] = {
    {{"XCRC", "XMD5", "XSHA1", "XSHA256"},
     "250 BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
     "XSHA256 abc",
     TvoFtpChecksumAlgorithm::caSha256,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {{"XCRC", "XSHA1", "XMD5"},
     "213 a9993e364706816aba3e25717850c26c9cd0d89d",
     "XSHA1 abc",
     TvoFtpChecksumAlgorithm::caSha1,
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {{"XMD5", "XCRC"},
     "250 900150983cd24fb0d6963f7d28e17f72",
     "XMD5 abc",
     TvoFtpChecksumAlgorithm::caMd5,
     "900150983cd24fb0d6963f7d28e17f72"},
    {{"XCRC"}, "250 352441C2", "XCRC abc", TvoFtpChecksumAlgorithm::caCrc32, "352441c2"},
  };
  for (const TCase& c : cases) {
    TFakeFtpServer server;
    // The first reply after FEAT holds a checksum; "250 cut short" answers the second call. The
    // third call asks for a range and has no answer queued because it must fail before sending.
    server.Reply("220 Ready").Answer("230 In").Answer(FeatReply(c.Features)).Answer(c.Reply).Answer("250 cut short");
    server.Start();
    TvoFtp ftp;
    OpenWithoutUser(ftp, server);
    const TvoFtpChecksum checksum = ftp.RemoteFileChecksum("abc");
    EXPECT_EQ(checksum.Algorithm, c.Algorithm) << c.Command;
    EXPECT_EQ(checksum.Value, c.Value) << c.Command;
    // An answer without a checksum of the right length is no checksum.
    try {
      ftp.RemoteFileChecksum("abc");
      ADD_FAILURE() << "a reply without a checksum gave one";
    } catch (const EvoFtpError& e) {
      EXPECT_EQ(e.ErrorCode(), fteInvalidReply) << e.what();
    }
    try {
      ftp.RemoteFileChecksum("abc", 10, 20);
      ADD_FAILURE() << "a range went to a command that cannot take one";
    } catch (const EvoFtpError& e) {
      EXPECT_EQ(e.ErrorCode(), fteCommandNotSupported) << e.what();
    }
    ASSERT_TRUE(server.WaitUntilDone(kWaitMs));
    const std::vector<std::string> commands = server.Commands();
    // Two commands for three calls: the one with a range never reached the server.
    EXPECT_THAT(std::vector<std::string>(commands.begin() + 2, commands.end()), ElementsAre(c.Command, c.Command));
    ftp.SetTimeOut(200);
  }
}

TEST_F(TFileFactsTest, MlstReadsTheFactLineAfterAskingForTheUsedFactsOnce)
{
  // Facts with an asterisk are already on. unix.mode and perm are wanted but off, so OPTS MLST
  // goes out, once for all three queries; it names the wanted facts and leaves out unique, which
  // thereby gets switched off.
  LoginWithFeatures({"MLST type*;size*;modify*;unique*;unix.mode;perm;"})
    .Answer("200 MLST OPTS type;size;modify;unix.mode;perm;")
    .Answer("250-Listing /pub/a file.txt\r\n type=file;size=42;modify=20240115103000;unix.mode=0600; "
            "/pub/a file.txt\r\n250 End")
    .Answer("250-Listing /pub\r\n type=dir;modify=20240115103000;perm=flcdmpe; /pub\r\n250 End")
    .Answer("250 No facts at all");
  Server.Start();
  Ftp.Open();
  TvoFtpFileInfo entry;
  Ftp.RemoteFileInfo("/pub/a file.txt", entry);
  EXPECT_EQ(entry.Name, "/pub/a file.txt");
  EXPECT_EQ(entry.ByteCount, 42);
  // The fact is read as octal: "0600" is 384 in decimal.
  EXPECT_EQ(entry.UnixMode, 0600);
  EXPECT_FALSE(entry.IsFolder);
  // The same entry is filled again. This reply has no size fact, so a ByteCount of 0 shows that
  // the 42 of the file before is gone.
  Ftp.RemoteFileInfo("/pub", entry);
  EXPECT_TRUE(entry.IsFolder);
  EXPECT_EQ(entry.ByteCount, 0);
  EXPECT_EQ(entry.Permissions, "flcdmpe");
  // The 250 reports success but brings no fact line, which counts as an invalid reply.
  EXPECT_EQ(FtpErrorOf([&] { Ftp.RemoteFileInfo("/x", entry); }), fteInvalidReply);
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("OPTS MLST type;size;modify;unix.mode;perm;", "MLST /pub/a file.txt",
                                                "MLST /pub", "MLST /x"));
}

// What LIST takes besides a path is nothing MLSD could take.
TEST_F(TFileFactsTest, PatternsAndListOptionsGoToListEvenWithMlsd)
{
  const std::string line = "-rw-r--r--   1 ftp ftp  5 Jan 15 10:30 five bytes.txt\r\n";
  LoginWithFeatures({"MLST type*;size*;modify*;"});
  PassiveListing(line);
  PassiveListing(line);
  PassiveListing(line);
  Server.Start();
  // MLSD is both asked for and offered, so only the argument can send these calls to LIST: a
  // leading "-", the same behind a blank, which is dropped from the command, and a "?" in the
  // path.
  Ftp.SetUseMlsd(true);
  Ftp.Open();
  Ftp.ListDirectory("-a");
  Ftp.ListDirectory(" -la /pub");
  Ftp.ListDirectory("/pub/file?.txt");
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAre("PASV", "LIST -a", "PASV", "LIST -la /pub", "PASV", "LIST /pub/file?.txt"));
}

TEST_F(TFileFactsTest, ListDirectoryUsesMlsdOnlyWhenAskedAndOffered)
{
  const std::string lines = "type=cdir;modify=20240115103000; .\r\n"
                            "type=file;size=5;modify=20240115103000; five bytes.txt\r\n"
                            "type=dir;modify=20240115103000; sub\r\n";
  LoginWithFeatures({"MLST type*;size*;modify*;"});
  // The three listings match the three calls below: LIST format, then MLSD facts, then LIST format
  // again.
  PassiveListing("-rw-r--r--   1 ftp ftp  5 Jan 15 10:30 five bytes.txt\r\n");
  PassiveListing(lines);
  PassiveListing("-rw-r--r--   1 ftp ftp  5 Jan 15 10:30 five bytes.txt\r\n");
  Server.Start();
  std::vector<std::string> names;
  std::vector<int64_t> sizes;
  std::vector<std::string> types;
  // Collects over all three listings, so the vectors hold 1 + 3 + 1 entries. EntryType is filled
  // from the type fact alone and stays empty for LIST lines; folders without a size fact report 0.
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo& AEntry, const std::string&) {
    names.push_back(AEntry.Name);
    sizes.push_back(AEntry.ByteCount);
    types.push_back(AEntry.EntryType);
  };
  Ftp.Open();
  EXPECT_FALSE(Ftp.UseMlsd());
  Ftp.ListDirectory("/pub");
  // The switch takes effect on an open session, from the next listing on.
  Ftp.SetUseMlsd(true);
  Ftp.ListDirectory("/pub");
  // A pattern is no path MLSD could take.
  Ftp.ListDirectory("*.txt");
  EXPECT_THAT(names, ElementsAre("five bytes.txt", ".", "five bytes.txt", "sub", "five bytes.txt"));
  EXPECT_THAT(sizes, ElementsAre(5, 0, 5, 0, 5));
  EXPECT_THAT(types, ElementsAre("", "cdir", "file", "dir", ""));
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("PASV", "LIST /pub", "PASV", "MLSD /pub", "PASV", "LIST *.txt"));
}

TEST_F(TFileFactsTest, MlsdIsNotUsedWhenFeatDoesNotListMlst)
{
  LoginWithFeatures({"MDTM", "SIZE"});
  PassiveListing("-rw-r--r--   1 ftp ftp  5 Jan 15 10:30 a\r\n");
  Server.Start();
  // Asking for MLSD is no demand: without MLST in FEAT the listing falls back to LIST and raises
  // no error. An empty path sends the bare command with no blank behind it.
  Ftp.SetUseMlsd(true);
  Ftp.Open();
  Ftp.ListDirectory("");
  EXPECT_THAT(CommandsAfterLogin(), ElementsAre("PASV", "LIST"));
}

} // namespace
} // namespace vo
