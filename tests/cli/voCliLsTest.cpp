// voftp ls on every server it meets: a missing folder is an error, names come bare, and
// names that could drive a terminal reach it escaped.

#include "cli/voCliFixture.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

namespace vo::test {
namespace {

const char* const kServerNames[] = {"Vsftpd", "PyFtpd", "ProFtpd", "PureFtpd"};

class CliLsTest : public TCliPlainServerTest {};

TEST_P(CliLsTest, MissingIsAnErrorEmptyIsNotAndNamesAreBare)
{
  FFixture.PutServerFile("nested/inner.txt", "x");
  FFixture.MakeServerFolder("empty");
  struct TLsCase {
    std::vector<std::string> Arguments;
    int Exit;
    const char* Out;
  };
  const TLsCase cases[] = {
    {{"ls", FFixture.Url("missing/")}, 7, ""},           {{"ls", "-l", FFixture.Url("missing/")}, 7, ""},
    {{"ls", "--json", FFixture.Url("missing")}, 7, ""},  {{"ls", FFixture.Url("empty/")}, 0, ""},
    {{"ls", "-l", FFixture.Url("empty/")}, 0, ""},       {{"ls", FFixture.Url("nested")}, 0, "inner.txt\n"},
    {{"ls", FFixture.Url("nested/")}, 0, "inner.txt\n"},
  };
  for (const TLsCase& c : cases) {
    const TCliRunResult run = RunVoftp(c.Arguments, FFixture.Setup());
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Arguments.back() << "\n" << Describe(run);
    if (c.Exit == 0 && c.Arguments[1] != "-l") {
      EXPECT_EQ(run.Out, c.Out) << c.Arguments.back();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, CliLsTest,
                         testing::Values(TFtpServerKind::skVsftpd, TFtpServerKind::skPyFtpd, TFtpServerKind::skProFtpd,
                                         TFtpServerKind::skPureFtpd),
                         [](const auto& AInfo) { return std::string(kServerNames[static_cast<int>(AInfo.param)]); });

// pyftpdlib lists names as the disk has them, control characters included.
TEST(CliLsNames, ControlCharactersAreEscapedOnATerminalAndKeptInAPipe)
{
  TCliServerFixture fixture;
  std::string reason;
  bool missing = false;
  if (!fixture.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, reason, missing)) {
    VO_REQUIRE_PEER(!missing, reason);
    FAIL() << reason;
  }
  const std::string hostile = "bell\a\x1b]0;owned\a\x1b[31mred";
  fixture.PutServerFile(hostile, "x");
  for (const char* form : {"-1", "-l"}) {
    std::vector<std::string> arguments = {"ls", fixture.Url()};
    if (std::string(form) == "-l")
      arguments.insert(arguments.begin() + 1, "-l");
    const TCliRunResult shown = RunVoftpOnTerminal(arguments, "", "", fixture.Setup());
    ASSERT_EQ(shown.ExitCode, 0) << Describe(shown);
    EXPECT_EQ(shown.Out.find('\x1b'), std::string::npos) << form << ": " << shown.Out;
    EXPECT_EQ(shown.Out.find('\a'), std::string::npos) << form << ": " << shown.Out;
    EXPECT_NE(shown.Out.find("bell\\x07\\x1b]0;owned\\x07\\x1b[31mred"), std::string::npos) << form << shown.Out;

    const TCliRunResult piped = RunVoftp(arguments, fixture.Setup());
    ASSERT_EQ(piped.ExitCode, 0) << Describe(piped);
    EXPECT_NE(piped.Out.find(hostile + "\n"), std::string::npos) << form << ": a pipe gets the bytes as they are";
  }
}

} // namespace
} // namespace vo::test
