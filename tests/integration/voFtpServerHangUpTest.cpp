// A server that hangs up on an idle session says why first (vsftpd: "421 Timeout."): the
// next operation fails with that reply, not with what the socket says about the closed
// connection (10053), and sends nothing.
#include "ftp/voFtp.h"

#include "integration/voFtpServerSession.h"
#include "net/voSocketUtils.h"
#include "platform/voStream.h"
#include "support/voFtpServers.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace vo {
namespace {

using test::TFtpServerTls;

constexpr int kTimeOutMs = 20000;
constexpr int kIdleSeconds = 1;

enum class TNextStep { nsCommand, nsDownload, nsListing };

struct THangUpCase {
  const char* Name;
  TFtpServerTls Tls;
  TNextStep Next;
};

void PrintTo(const THangUpCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class FtpServerHangUp : public testing::TestWithParam<THangUpCase> {};

TEST_P(FtpServerHangUp, TheNextCommandFailsWithTheServersLastWords)
{
  const THangUpCase& c = GetParam();
  VO_REQUIRE_PEER(test::TVsftpdServer::Available(), "vsftpd is not installed");
  test::TVsftpdServer server;
  server.SetIdleSessionTimeOut(kIdleSeconds);
  std::string error;
  ASSERT_TRUE(server.Start(c.Tls, error)) << error;
  test::WriteServedFile(server.Root() + "/file.txt", "content\n");
  TvoFtp ftp;
  test::AimAtServer(ftp, server, "127.0.0.1", kTimeOutMs, c.Tls);
  ftp.SetPassiveMode(true);
  ftp.Open();
  // The server hangs up after a second of silence; this one waits three.
  std::this_thread::sleep_for(std::chrono::seconds(3 * kIdleSeconds));
  int32_t code = 0;
  std::string message;
  try {
    TMemoryStream stream;
    TStringList list;
    switch (c.Next) {
    case TNextStep::nsCommand:
      ftp.ChangeDirectory("/");
      break;
    case TNextStep::nsDownload:
      ftp.RetrieveFile("file.txt", stream, 0, -1);
      break;
    case TNextStep::nsListing:
      ftp.ReadList(list, "", false);
      break;
    }
  } catch (const Exception& e) {
    code = e.ErrorCode();
    message = e.Message();
  }
  if (c.Tls == TFtpServerTls::stNone) {
    EXPECT_EQ(code, 421) << message << "\n" << server.Log();
    EXPECT_EQ(message, "421 Timeout.");
  } else {
    // Over TLS vsftpd's farewell arrives broken (an alert, then plain text): all that can
    // be said is that the server has gone.
    EXPECT_EQ(code, seClosedByServer) << message << "\n" << server.Log();
  }
  EXPECT_FALSE(ftp.Active());
  ftp.Close();
}

INSTANTIATE_TEST_SUITE_P(
  Vsftpd, FtpServerHangUp,
  testing::Values(THangUpCase{"CommandPlain", TFtpServerTls::stNone, TNextStep::nsCommand},
                  THangUpCase{"DownloadPlain", TFtpServerTls::stNone, TNextStep::nsDownload},
                  THangUpCase{"ListingPlain", TFtpServerTls::stNone, TNextStep::nsListing},
                  THangUpCase{"CommandExplicitTls", TFtpServerTls::stExplicit, TNextStep::nsCommand},
                  THangUpCase{"DownloadExplicitTls", TFtpServerTls::stExplicit, TNextStep::nsDownload},
                  THangUpCase{"CommandImplicitTls", TFtpServerTls::stImplicit, TNextStep::nsCommand}),
  [](const testing::TestParamInfo<THangUpCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
