/*
 * Runs RemoteRangeChecksum against a scripted server and checks both what comes back and which
 * commands were sent. Each case sets the features offered, the replies and the expected commands,
 * so the choice of command can be followed from the FEAT reply. Each case has its own server and
 * session, so no range carries over.
 */
#include "ftp/voFtpRangeChecksum.h"

#include "ftp/voFtpScriptedFixture.h"
#include "support/voFakeFtpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vo {
namespace {

using ::testing::ElementsAreArray;
using test::TFakeFtpServer;

const std::string kMd5 = "900150983cd24fb0d6963f7d28e17f72";

// Each feature line starts with a space, between the opening 211- and the closing 211.
std::string FeatReply(const std::vector<std::string>& AFeatures)
{
  std::string feat = "211-Features:\r\n";
  for (const std::string& feature : AFeatures)
    feat += " " + feature + "\r\n";
  return feat + "211 End";
}

// A part of a file: HASH with RANG where it honours the range, else the X-commands with
// the range as words of their own; the commands are the whole exchange.
TEST(FtpRangeChecksum, HashWithRangElseTheXCommandsWithTheRange)
{
  struct TCase {
    const char* Name;
    std::vector<std::string> Features;
    std::vector<std::string> Replies;
    std::vector<std::string> Commands;
    int32_t Error; // 0: the checksum kMd5 (or its SHA-256 stand-in) comes back
  };
  const std::string sha = std::string(64, 'a');
  // The range named in the HASH reply decides: 100-199 is taken, while 0-1000 is passed over and
  // XMD5 asked after the reset.
  const TCase cases[] = {
    {"HASH honours RANG",
     {"HASH SHA-256*", "RANG STREAM", "XMD5"},
     {"200 Type I", "350 Range set", "213 SHA-256 100-199 " + sha + " f.bin", "350 Range reset"},
     {"TYPE I", "RANG 100 199", "HASH f.bin", "RANG 1 0"},
     0},
    {"HASH passes over RANG",
     {"HASH SHA-256*", "RANG STREAM", "XMD5", "XCRC"},
     {"200 Type I", "350 Range set", "213 SHA-256 0-1000 " + sha + " f.bin", "350 Range reset",
      "250-Computing\r\n250 " + kMd5},
     {"TYPE I", "RANG 100 199", "HASH f.bin", "RANG 1 0", "XMD5 f.bin 100 200"},
     0},
    {"X-commands only, the strongest", {"XCRC", "XMD5"}, {"250 " + kMd5}, {"XMD5 f.bin 100 200"}, 0},
    {"a reply without a checksum", {"XMD5"}, {"250 done"}, {"XMD5 f.bin 100 200"}, fteInvalidReply},
    {"nothing offered", {"SIZE"}, {}, {}, fteCommandNotSupported},
  };
  for (const TCase& c : cases) {
    TFakeFtpServer server;
    server.Reply("220 Ready").Answer("230 In").Answer(FeatReply(c.Features));
    for (const std::string& reply : c.Replies)
      server.Answer(reply);
    server.Start();
    TvoFtp ftp;
    ftp.SetServer("127.0.0.1");
    ftp.SetPort(server.Port());
    ftp.SetTimeOut(test::kScriptedWaitMs);
    ftp.Open();
    try {
      // Offset 100, count 100: RANG names the last byte, 199, but XMD5 the one after it, 200.
      const TvoFtpChecksum checksum = RemoteRangeChecksum(ftp, "f.bin", 100, 100);
      // Reached only when nothing was thrown, so a case that expects an error fails here.
      EXPECT_EQ(c.Error, 0) << c.Name;
      EXPECT_TRUE(checksum.Value == kMd5 || checksum.Value == sha) << c.Name << ": " << checksum.Value;
    } catch (const EvoFtpError& error) {
      EXPECT_EQ(error.ErrorCode(), c.Error) << c.Name << ": " << error.what();
    }
    ASSERT_TRUE(server.WaitUntilDone(test::kScriptedWaitMs)) << c.Name;
    const std::vector<std::string> commands = server.Commands();
    // Skips USER, which the 230 lets in without a PASS, and FEAT.
    EXPECT_THAT(std::vector<std::string>(commands.begin() + 2, commands.end()), ElementsAreArray(c.Commands)) << c.Name;
    // Shortens the wait for an answer to the goodbye, which the script does not give.
    ftp.SetTimeOut(200);
  }
}

} // namespace
} // namespace vo
