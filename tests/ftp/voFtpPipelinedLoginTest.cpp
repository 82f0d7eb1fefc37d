#include "ftp/voFtp.h"

#include "ftp/voFtpScriptedFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// With pipelining on, USER, PASS and FEAT go in one write: the server answers only once
// all three have come, so a client that waited for a reply in between would wait in vain.

namespace vo {
namespace {

using ::testing::ElementsAre;

const char* const kFeatures = "211-Features:\r\n MDTM\r\n UTF8\r\n211 End";

class TFtpPipelinedLoginTest : public test::TScriptedFtpTest {
protected:
  TFtpPipelinedLoginTest() { Ftp.SetPipelineCommands(true); }

  // The greeting, then the three commands read before any answer.
  test::TFakeFtpServer& LoginRead() { return Server.Reply("220 Ready").Receive().Receive().Receive(); }
  void ExpectLoginCommands()
  {
    EXPECT_TRUE(Server.WaitUntilDone(test::kScriptedWaitMs));
    EXPECT_THAT(Server.Errors(), ::testing::IsEmpty());
    const std::vector<std::string> commands = Server.Commands();
    ASSERT_GE(commands.size(), 3U);
    EXPECT_THAT(std::vector<std::string>(commands.begin(), commands.begin() + 3),
                ElementsAre("USER bob", "PASS secret", "FEAT"));
  }
};

TEST_F(TFtpPipelinedLoginTest, TheLoginGoesInOneWriteAndReadsTheFeatures)
{
  LoginRead().Reply("331 Password required").Reply("230 Logged in").Reply(kFeatures);
  Server.Answer("200 Type I").Answer("213 3");
  Server.Start();
  Ftp.Open();
  EXPECT_THAT(Ftp.ServerFeatures().Text(), ::testing::HasSubstr("MDTM"));
  EXPECT_TRUE(Ftp.Utf8Supported());
  EXPECT_EQ(Ftp.RemoteFileSize("f"), 3);
  ExpectLoginCommands();
}

// A user let in without a password: the PASS gets an answer of its own, which is no
// verdict, and the next command still gets its own reply.
TEST_F(TFtpPipelinedLoginTest, AUserInWithoutPasswordPassesOverThePassAnswer)
{
  LoginRead().Reply("230 Welcome").Reply("503 Already logged in").Reply(kFeatures);
  Server.Answer("200 Type I").Answer("213 3");
  Server.Start();
  Ftp.Open();
  EXPECT_EQ(Ftp.RemoteFileSize("f"), 3);
  ExpectLoginCommands();
}

struct TRefusedLoginCase {
  const char* Name;
  /// The server's answers to USER, PASS and FEAT, in the order it sends them.
  std::vector<std::string> Replies;
  int32_t Code;
  /// The error's text: the refusal alone, none of the other replies.
  const char* Text;
};

void PrintTo(const TRefusedLoginCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TFtpPipelinedRefusedLoginTest : public TFtpPipelinedLoginTest,
                                      public ::testing::WithParamInterface<TRefusedLoginCase> {};

TEST_P(TFtpPipelinedRefusedLoginTest, TheLoginFailsWithTheRefusalAlone)
{
  const TRefusedLoginCase& c = GetParam();
  test::TFakeFtpServer& script = LoginRead();
  for (const std::string& reply : c.Replies)
    script.Reply(reply);
  Server.Start();
  EXPECT_EQ(ErrorCodeOf([&] { Ftp.Open(); }), c.Code);
  EXPECT_EQ(LastMessage, c.Text);
  ExpectLoginCommands();
}

const TRefusedLoginCase kRefusedLogins[] = {
  {"WrongPassword", {"331 Password required", "530 Login incorrect.", kFeatures}, 530, "530 Login incorrect."},
  {"UnknownUser", {"530 Not for you.", "503 Login with USER first.", kFeatures}, 530, "530 Not for you."},
  // pyftpdlib answers the FEAT while it holds back its verdict on a wrong password.
  {"VerdictAfterTheFeatures",
   {"331 Password required", kFeatures, "530 Authentication failed."},
   530,
   "530 Authentication failed."},
};

INSTANTIATE_TEST_SUITE_P(Logins, TFtpPipelinedRefusedLoginTest, ::testing::ValuesIn(kRefusedLogins),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
