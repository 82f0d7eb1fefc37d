#include "cli/voCliError.h"
#include "cli/voCliExitCodes.h"

#include "client/voHttpProxy.h"
#include "net/voSocks.h"
#include "tls/voSspi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace vo::cli {
namespace {

TEST(CliExitCodes, EveryCodeOnceAndTheReadmeShowsTheTable)
{
  std::set<int> codes;
  for (const TCliExitInfo& info : ExitCodeTable())
    EXPECT_TRUE(codes.insert(static_cast<int>(info.Code)).second) << static_cast<int>(info.Code);
  std::ifstream readme(std::string(VOFTP_SOURCE_DIR) + "/README.md");
  const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(ExitCodesMarkdown()), std::string::npos)
    << "README.md must hold the table as `voftp --exit-codes-markdown` prints it:\n"
    << ExitCodesMarkdown();
  EXPECT_NE(ExitCodesText().find("130  interrupted"), std::string::npos);
}

TEST(CliExitCodes, ErrorsAreClassifiedByKindAndByTheCommandThatFailed)
{
  struct TCase {
    const char* Name;
    std::exception_ptr Error;
    TCliErrorContext Context;
    TCliExit Exit;
  };
  auto error = [](auto AError) { return std::make_exception_ptr(AError); };
  const TCase cases[] = {
    {"usage", error(ECliError(TCliExit::ceUsage, "x")), {}, TCliExit::ceUsage},
    {"refused", error(EvoSocketError("refused", 10061)), {}, TCliExit::ceConnect},
    {"no such host", error(EvoSocketError("unknown", 11001)), {}, TCliExit::ceConnect},
    {"time-out", error(EvoSocketError("Timeout error occured", seTimeout)), {"RETR"}, TCliExit::ceTimeOut},
    {"login", error(EvoTcpClientError("530 Login incorrect.", 530)), {"PASS"}, TCliExit::ceLogin},
    {"user refused", error(EvoTcpClientError("530 No.", 530)), {"USER"}, TCliExit::ceLogin},
    {"AUTH refused", error(EvoTcpClientError("500 AUTH not understood", 500)), {"AUTH"}, TCliExit::ceTls},
    {"certificate", error(EvoSocketError("self-signed", 18)), {"AUTH", true}, TCliExit::ceTls},
    {"handshake", error(EvoSSPIError("handshake failure", -1)), {"AUTH"}, TCliExit::ceTls},
    {"http proxy", error(EvoHttpProxyError("407 Proxy Authentication Required", 407, "")), {}, TCliExit::ceProxy},
    {"socks", error(EvoSocksFirewallError("refused", 91)), {}, TCliExit::ceProxy},
    {"missing file", error(EvoTcpClientError("550 No such file", 550)), {"RETR"}, TCliExit::ceRemoteFile},
    {"refused store", error(EvoTcpClientError("553 Not allowed", 553)), {"STOR"}, TCliExit::ceRemoteFile},
    {"busy greeting", error(EvoTcpClientError("421 Too many", 421)), {}, TCliExit::ceFailure},
    {"local file", error(EFOpenError("cannot open", 2)), {}, TCliExit::ceLocalFile},
    {"interrupted wins", error(EvoSocketError("aborted", 10053)), {"RETR", false, true}, TCliExit::ceInterrupted},
    {"anything else", error(std::runtime_error("?")), {}, TCliExit::ceFailure},
  };
  for (const TCase& c : cases) {
    try {
      std::rethrow_exception(c.Error);
    } catch (const std::exception& thrown) {
      EXPECT_EQ(ClassifyError(thrown, c.Context), c.Exit) << c.Name;
    }
  }
}

} // namespace
} // namespace vo::cli
