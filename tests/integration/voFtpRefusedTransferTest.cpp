#include "ftp/voFtp.h"

#include "client/voHttpProxy.h"
#include "integration/voFtpServerSession.h"
#include "platform/voStream.h"
#include "platform/voTickCount.h"
#include "support/voDanteServer.h"
#include "support/voFtpServers.h"
#include "support/voProxyServers.h"
#include "support/voRequireTool.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace vo {
namespace {

using test::TFtpServerKind;
using test::TFtpServerTls;

// A refusal must end the operation at once. Should the component wait for a data
// connection the server never serves, the operation's own limit ends that wait, long
// before the inactivity time-out would, and the refusal is read only after it.
constexpr int kTimeOutMs = 120000;
constexpr int kOperationTimeOutMs = 40000;

/// How the connections reach the server.
enum class TRoute { rtDirect, rtSocks5, rtHttpProxy };

struct TRefusalStack {
  const char* Name;
  TFtpServerKind Server;
  bool Passive;
  TFtpServerTls Tls;
  /// The server's reply to RETR of a missing file, STOR into a missing folder and LIST of
  /// a missing folder; 0: the server does not refuse it.
  int32_t RetrCode;
  int32_t StorCode;
  int32_t ListCode;
  TRoute Route = TRoute::rtDirect;
};

void PrintTo(const TRefusalStack& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TFtpRefusedTransferTest : public ::testing::TestWithParam<TRefusalStack> {
protected:
  void SetUp() override
  {
    std::string missing;
    std::string error;
    Server = test::NewFtpServer(GetParam().Server, missing);
    VO_REQUIRE_PEER(Server, missing);
    ASSERT_TRUE(Server->Start(GetParam().Tls, error)) << error;
    TakeRoute();
    if (HasFatalFailure() || IsSkipped())
      return;
    test::AimAtServer(Ftp, *Server, Server->Host(), kTimeOutMs, GetParam().Tls);
    Ftp.SetPassiveMode(GetParam().Passive);
    Ftp.SetOperationTimeOut(kOperationTimeOutMs);
    try {
      Ftp.Open();
    } catch (const Exception& e) {
      FAIL() << e.what() << " (" << e.ErrorCode() << ")\n" << Server->Log();
    }
  }

  /// Through dante or squid, when the stack says so; the data connections go the same way.
  void TakeRoute()
  {
    std::string error;
    if (GetParam().Route == TRoute::rtSocks5) {
      VO_REQUIRE_PEER(test::TDanteServer::Available(), "dante-server is not installed");
      ASSERT_TRUE(Dante.Start(test::TDanteServer::TAuthentication::daNone, error)) << error;
      TvoFirewallSettings firewall;
      firewall.SetFirewallType(TvoFirewallType::ftSocks5);
      firewall.SetServer("127.0.0.1");
      firewall.SetPort(Dante.Port());
      Ftp.SetFirewallSettings(firewall);
    } else if (GetParam().Route == TRoute::rtHttpProxy) {
      using TProxy = test::TProxyServer;
      std::string missing;
      VO_REQUIRE_PEER(TProxy::Available(TProxy::TKind::pkSquid, TProxy::TAuthentication::saNone, missing), missing);
      ASSERT_TRUE(Squid.Start(TProxy::TKind::pkSquid, TProxy::TAuthentication::saNone, error)) << error;
      HttpProxy.SetServer("127.0.0.1");
      HttpProxy.SetPort(Squid.Port());
      HttpProxy.SetTimeOut(kTimeOutMs);
      Ftp.SetProxy(&HttpProxy);
    }
  }

  /// Runs AOperation, which the server must refuse with ACode: the reply is the error, and
  /// it was read before the operation's time limit could have cut a wait short.
  void ExpectRefusal(const std::function<void()>& AOperation, int32_t ACode)
  {
    bool limitPassed = false;
    const uint32_t start = GetTickCount();
    Ftp.OnReceiveResponse = [&](TObject*, TStringList&) {
      limitPassed = limitPassed || TicksSince(start) >= static_cast<uint32_t>(kOperationTimeOutMs);
    };
    try {
      AOperation();
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      EXPECT_EQ(e.ErrorCode(), ACode) << e.what() << "\n" << Server->Log();
      const std::string text = e.what();
      const size_t lastLine = text.rfind('\n');
      EXPECT_EQ(text.substr(lastLine == std::string::npos ? 0 : lastLine + 1, 4), std::to_string(ACode) + " ") << text;
    }
    Ftp.OnReceiveResponse = nullptr;
    EXPECT_FALSE(limitPassed) << "the refusal was read only after a wait that ran into the time limit";
    EXPECT_TRUE(Ftp.Active());
  }

  std::string RootFile(const std::string& AName) const { return Server->Root() + "/" + AName; }

  std::unique_ptr<test::TFtpServerProcess> Server;
  test::TDanteServer Dante;
  test::TProxyServer Squid;
  TvoHttpProxy HttpProxy;
  TvoFtp Ftp;
};

TEST_P(TFtpRefusedTransferTest, RefusedDownloadEndsWithTheReplyAndTheNextOneWorks)
{
  const std::string content = test::Pattern(200000, 7);
  test::WriteServedFile(RootFile("there.bin"), content);
  TMemoryStream refused;
  ExpectRefusal([&] { Ftp.RetrieveFile("missing.bin", refused, 0, -1); }, GetParam().RetrCode);
  EXPECT_EQ(refused.Size(), 0);
  TMemoryStream downloaded;
  Ftp.RetrieveFile("there.bin", downloaded, 0, -1);
  EXPECT_TRUE(downloaded.DataString() == content);
}

// pyftpdlib over TLS answers the close of a data connection it refused to serve with a
// late "226 Transfer complete." of its own; the commands after the refusal must each get
// their own reply however it falls.
TEST_P(TFtpRefusedTransferTest, RefusedDownloadsInARowKeepTheSessionInStep)
{
  constexpr int kRounds = 24;
  const std::string home = Ftp.CurrentDirectory();
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    TMemoryStream refused;
    ExpectRefusal([&] { Ftp.RetrieveFile("missing.bin", refused, 0, -1); }, GetParam().RetrCode);
    try {
      EXPECT_EQ(Ftp.CurrentDirectory(), home) << "round " << round;
      Ftp.ChangeDirectory(home);
    } catch (const Exception& e) {
      ADD_FAILURE() << "round " << round << ": " << e.what() << " (" << e.ErrorCode() << ")";
    }
  }
}

TEST_P(TFtpRefusedTransferTest, RefusedUploadEndsWithTheReplyAndTheNextOneWorks)
{
  const std::string content = test::Pattern(200000, 8);
  TMemoryStream upload;
  upload.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  ExpectRefusal([&] { Ftp.StoreFile(upload, "missing-folder/up.bin", 0, -1); }, GetParam().StorCode);
  Ftp.StoreFile(upload, "up.bin", 0, -1);
  EXPECT_TRUE(test::ReadServedFile(RootFile("up.bin")) == content);
}

TEST_P(TFtpRefusedTransferTest, RefusedListingEndsWithTheReplyAndTheNextOneWorks)
{
  test::WriteServedFile(RootFile("listed.txt"), "x");
  TStringList names;
  if (GetParam().ListCode != 0)
    ExpectRefusal([&] { Ftp.ReadList(names, "missing-folder", true); }, GetParam().ListCode);
  else
    Ftp.ReadList(names, "missing-folder", true);
  names.Clear();
  Ftp.ReadList(names, "", false);
  EXPECT_GE(names.IndexOf("listed.txt"), 0) << names.Text();
}

const TRefusalStack kRefusalStacks[] = {
  {"VsftpdExplicitPassive", TFtpServerKind::skVsftpd, true, TFtpServerTls::stExplicit, 550, 553, 0},
  {"VsftpdExplicitActive", TFtpServerKind::skVsftpd, false, TFtpServerTls::stExplicit, 550, 553, 0},
  {"VsftpdImplicitPassive", TFtpServerKind::skVsftpd, true, TFtpServerTls::stImplicit, 550, 553, 0},
  {"VsftpdPlainPassive", TFtpServerKind::skVsftpd, true, TFtpServerTls::stNone, 550, 553, 0},
  {"PyFtpdExplicitPassive", TFtpServerKind::skPyFtpd, true, TFtpServerTls::stExplicit, 550, 550, 550},
  {"PyFtpdExplicitActive", TFtpServerKind::skPyFtpd, false, TFtpServerTls::stExplicit, 550, 550, 550},
  {"ProFtpdExplicitPassive", TFtpServerKind::skProFtpd, true, TFtpServerTls::stExplicit, 550, 550, 450},
  {"ProFtpdExplicitActive", TFtpServerKind::skProFtpd, false, TFtpServerTls::stExplicit, 550, 550, 450},
  {"PureFtpdExplicitPassive", TFtpServerKind::skPureFtpd, true, TFtpServerTls::stExplicit, 550, 553, 0},
  {"PureFtpdExplicitActive", TFtpServerKind::skPureFtpd, false, TFtpServerTls::stExplicit, 550, 553, 0},
  {"VsftpdExplicitPassiveThroughSocks5", TFtpServerKind::skVsftpd, true, TFtpServerTls::stExplicit, 550, 553, 0,
   TRoute::rtSocks5},
  {"VsftpdExplicitPassiveThroughHttpProxy", TFtpServerKind::skVsftpd, true, TFtpServerTls::stExplicit, 550, 553, 0,
   TRoute::rtHttpProxy},
};

std::string StackName(const ::testing::TestParamInfo<TRefusalStack>& AInfo)
{
  return AInfo.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Servers, TFtpRefusedTransferTest, ::testing::ValuesIn(kRefusalStacks), StackName);

} // namespace
} // namespace vo
