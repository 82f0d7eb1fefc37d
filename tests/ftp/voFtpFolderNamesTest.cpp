/*
 * Checks how listed paths become bare entry names, first line by line and then over a scripted
 * server session. The session enters the folder before it lists, so a bad folder shows as the
 * error of CWD and not as an empty list. The recorded commands at the end pin that order.
 */
#include "ftp/voFtpFolderNames.h"

#include "ftp/voFtpScriptedFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vo {
namespace {

using ::testing::ElementsAre;

TEST(FtpFolderNames, BareEntryNameDropsTheFolderAndTheDots)
{
  // A path whose last part is one or two dots gives an empty name, a trailing slash is ignored
  // (sub/ gives sub), and three dots are an ordinary name.
  const std::pair<const char*, const char*> cases[] = {
    {"inner.txt", "inner.txt"},
    {"nested/inner.txt", "inner.txt"},
    {"a/b/c d.bin", "c d.bin"},
    {"nested/.", ""},
    {"nested/..", ""},
    {".", ""},
    {"..", ""},
    {".hidden", ".hidden"},
    {"sub/", "sub"},
    {"/abs/path/x", "x"},
    {"...", "..."},
    {"", ""},
  };
  for (const auto& [line, name] : cases)
    EXPECT_EQ(BareEntryName(line), name) << line;
}

class TFtpFolderNamesTest : public test::TScriptedFtpTest {};

// A missing folder fails at CWD, before a listing that some servers would give as empty;
// the names come bare whatever the server puts before them.
TEST_F(TFtpFolderNamesTest, AMissingFolderFailsAtCwdAndNamesComeBare)
{
  TransferSettingsScript(LoginScript().Answer("250 Okay").Answer("550 No such folder"))
    .Answer(Server.PassiveReply())
    .Answer("150 Here")
    .AcceptData()
    .SendData("nested/inner.txt\r\nnested/.\r\nnested/..\r\nnested/second file\r\n")
    .CloseData()
    .Reply("226 Done");
  Server.Start();
  Ftp.Open();
  // An empty folder sends nothing: the first command recorded after login is CWD nested.
  EnterRemoteFolder(Ftp, "");
  EnterRemoteFolder(Ftp, "nested");
  try {
    EnterRemoteFolder(Ftp, "missing");
    ADD_FAILURE() << "a missing folder was entered";
  } catch (const EvoTcpClientError& error) {
    EXPECT_EQ(error.ErrorCode(), 550);
  }
  EXPECT_THAT(ReadFolderNames(Ftp), ElementsAre("inner.txt", "second file"));
  EXPECT_THAT(CommandsAfterLogin(),
              ElementsAre("CWD nested", "CWD missing", "MODE S", "STRU F", "TYPE I", "PASV", "NLST"));
}

} // namespace
} // namespace vo
