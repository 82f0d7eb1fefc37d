// What voftp says when something goes wrong: the word the user typed, the thing that
// failed (the server, the proxy, the certificate) and the option that matters, in the
// program's words rather than the library's internal names.

#include "cli/voCliFixture.h"
#include "support/voFakeFtpServer.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"
#include "support/voTestProcess.h"

#include <gtest/gtest.h>

namespace vo::test {
namespace {

struct TMessageCase {
  const char* Name;
  std::vector<std::string> Arguments;
  int Exit;
  std::vector<std::string> Says;
  std::vector<std::string> DoesNotSay;
};

void Check(const TMessageCase& ACase, const TCliRunSetup& ASetup)
{
  const TCliRunResult run = RunVoftp(ACase.Arguments, ASetup);
  EXPECT_EQ(run.ExitCode, ACase.Exit) << ACase.Name << "\n" << Describe(run);
  for (const std::string& text : ACase.Says)
    EXPECT_NE(run.Err.find(text), std::string::npos) << ACase.Name << ": no \"" << text << "\" in\n" << run.Err;
  for (const std::string& text : ACase.DoesNotSay)
    EXPECT_EQ(run.Err.find(text), std::string::npos) << ACase.Name << ": \"" << text << "\" in\n" << run.Err;
}

TEST(CliMessages, EachFailureNamesWhatFailed)
{
  std::string error;
  std::string local = MakeTempFolder("voftp-cli-messages", error);
  ASSERT_FALSE(local.empty()) << error;
  TCliRunSetup setup;
  setup.Folder = local;
  setup.Environment = {{"HOME", local}};
  TFakeFtpServer silent;
  silent.Pause(4000);
  silent.Start();
  TFakeFtpServer slow;
  slow.Reply("220 Ready").Pause(4000);
  slow.Start();
  const std::string nobody = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
  const std::string silentHost = "127.0.0.1:" + std::to_string(silent.Port());
  const TMessageCase cases[] = {
    {"unknown command", {"frob", "ftp://h/"}, 2, {"frob"}, {"A subcommand is required"}},
    {"unreachable SOCKS proxy", {"--socks5", nobody, "ls", "ftp://127.0.0.1:21/"}, 6, {"SOCKS 5 proxy", nobody}, {}},
    {"unreachable HTTP proxy",
     {"--proxy", "http://" + nobody, "ls", "ftp://127.0.0.1:21/"},
     6,
     {"HTTP proxy", nobody},
     {}},
    {"silent server", {"--timeout", "1", "ls", "ftp://" + silentHost + "/"}, 9, {silentHost, "--timeout"}, {}},
    {"slow operation",
     {"--max-time", "1", "ls", "ftp://u:p@127.0.0.1:" + std::to_string(slow.Port()) + "/"},
     9,
     {"--max-time", "127.0.0.1:" + std::to_string(slow.Port())},
     {"OperationTimeOut"}},
  };
  for (const TMessageCase& c : cases)
    Check(c, setup);
  RemoveTempFolder(local);
}

TEST(CliMessages, ACertificateForAnotherNameDoesNotSuggestTrustingItsIssuer)
{
  TCliServerFixture fixture;
  fixture.UseCertificate(TestCertificates().OtherHostCertificate, TestCertificates().OtherHostKey);
  std::string reason;
  bool missing = false;
  if (!fixture.Start(TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit, reason, missing)) {
    VO_REQUIRE_PEER(!missing, reason);
    FAIL() << reason;
  }
  Check({"name mismatch", {"--tls", "ls", fixture.Url()}, 5, {"other.example", "--insecure"}, {"--cacert"}},
        fixture.Setup());
}

// -v shows what the TLS handshake settled and which proxy carries the connection.
TEST(CliMessages, VerboseShowsTlsAndTheProxy)
{
  TCliServerFixture fixture;
  std::string reason;
  bool missing = false;
  if (!fixture.Start(TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit, reason, missing)) {
    VO_REQUIRE_PEER(!missing, reason);
    FAIL() << reason;
  }
  const TCliRunResult run = RunVoftp({"-v", "--tls", "ls", fixture.Url()}, fixture.Setup());
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  for (const char* text : {"* TLS: TLSv1.", "* certificate: subject ", "issuer ", "verified"})
    EXPECT_NE(run.Err.find(text), std::string::npos) << text << " in\n" << run.Err;

  const std::string nobody = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
  const TCliRunResult proxied = RunVoftp({"-v", "--socks5", nobody, "ls", fixture.Url()}, fixture.Setup());
  EXPECT_NE(proxied.Err.find("* through the SOCKS 5 proxy " + nobody), std::string::npos) << proxied.Err;
}

} // namespace
} // namespace vo::test
