#include "ftp/voFtp.h"

#include "integration/voFtpServerSession.h"
#include "platform/voStream.h"
#include "support/voFtpServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vo {
namespace {

using test::TFtpServerKind;
using test::TFtpServerTls;

constexpr int kTimeOutMs = 20000;
// Enough rounds that a reply arriving now before, now after the next command shows.
constexpr int kRounds = 12;
// Rounds a server that ends sessions by itself (see Download) may take in all.
constexpr int kMaxAttempts = 5 * kRounds;
constexpr size_t kFileSize = 4 * 1024 * 1024;

struct TAbortStack {
  const char* Name;
  TFtpServerKind Server;
  bool Passive;
  TFtpServerTls Tls;
};

void PrintTo(const TAbortStack& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

// A real server with a file larger than any cut below, and a component logged in to it.
class TFtpAbortTest : public ::testing::TestWithParam<TAbortStack> {
protected:
  void SetUp() override
  {
    std::string missing;
    std::string error;
    Server = test::NewFtpServer(GetParam().Server, missing);
    VO_REQUIRE_PEER(Server, missing);
    ASSERT_TRUE(Server->Start(GetParam().Tls, error)) << error;
    test::WriteServedFile(Server->Root() + "/big.bin", std::string(kFileSize, 'b'));
    test::AimAtServer(Ftp, *Server, Server->Host(), kTimeOutMs, GetParam().Tls);
    Ftp.SetPassiveMode(GetParam().Passive);
    Open();
  }

  void Open()
  {
    try {
      Ftp.Open();
    } catch (const Exception& e) {
      FAIL() << e.what() << " (" << e.ErrorCode() << ")\n" << Server->Log();
    }
    Directory = Ftp.CurrentDirectory();
  }

  // Runs a cut-short download. ProFTPD's TLS module now and then ends the whole session
  // when a protected data connection it still writes to is closed ("unexpected OpenSSL
  // error, disconnecting" in its log, more often on a busy machine): that one outcome is
  // the server's, and the round goes on after a new login. Anything else fails the test.
  template <typename TDownload>
  bool Download(int ARound, TDownload ADownload)
  {
    try {
      ADownload();
      return true;
    } catch (const EvoSocketError& e) {
      // However the drop shows (closed in order, a reset with our ABOR unread, a reply cut
      // short), the server's log tells whether it was one.
      const bool dropped = ServerLogged("unexpected OpenSSL error, disconnecting", Drops + 1);
      if (!dropped) {
        ADD_FAILURE() << "round " << ARound << ": " << e.what() << " (" << e.ErrorCode() << ")\n" << Server->Log();
        return false;
      }
    }
    ++Drops;
    std::cout << "round " << ARound << ": the server ended the session by itself, logging in again\n";
    Ftp.Close();
    Open();
    return false;
  }

  // Whether the server's log holds AText at least ACount times. The server writes its log
  // after it has dropped the connection, so the line may come a moment after the client
  // has seen the drop: it is waited for, up to 5 s.
  bool ServerLogged(const std::string& AText, size_t ACount) const
  {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (CountInLog(AText) >= ACount)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  size_t CountInLog(const std::string& AText) const
  {
    const std::string log = Server->Log();
    size_t count = 0;
    for (size_t at = log.find(AText); at != std::string::npos; at = log.find(AText, at + 1))
      ++count;
    return count;
  }

  // The next commands get their own replies: NOOP its 200, PWD its 257.
  void ExpectInStep(int ARound)
  {
    Ftp.SendNoop();
    EXPECT_EQ(Ftp.LastResponseCode(), 200) << "round " << ARound;
    EXPECT_EQ(Ftp.CurrentDirectory(), Directory) << "round " << ARound;
  }

  std::unique_ptr<test::TFtpServerProcess> Server;
  TvoFtp Ftp;
  std::string Directory;
  /// Sessions the server ended by itself (see Download).
  size_t Drops = 0;
};

TEST_P(TFtpAbortTest, CountLimitedDownloadsReturnAndKeepTheSessionInStep)
{
  int completed = 0;
  for (int round = 0; completed < kRounds && round < kMaxAttempts && !HasFailure(); ++round) {
    TMemoryStream stream;
    // The drop may also come while the next commands run.
    if (!Download(round, [&] {
          Ftp.RetrieveFile("big.bin", stream, 0, 300000);
          EXPECT_EQ(stream.Size(), 300000);
          ExpectInStep(round);
        }))
      continue;
    ++completed;
  }
  // Rounds the server ended by itself are no test of ours.
  EXPECT_GT(completed, 0);
}

TEST_P(TFtpAbortTest, AnAbortFromOnProgressReturnsAndKeepsTheSessionInStep)
{
  int completed = 0;
  for (int round = 0; completed < kRounds && round < kMaxAttempts && !HasFailure(); ++round) {
    TMemoryStream stream;
    Ftp.OnProgress = [&](TObject*, int64_t ABytes, int64_t) {
      if (ABytes >= 65536)
        Ftp.AbortTransfer();
    };
    const bool returned = Download(round, [&] {
      Ftp.RetrieveFile("big.bin", stream, 0, -1);
      Ftp.OnProgress = nullptr;
      EXPECT_GE(stream.Size(), 65536);
      // Over TLS one socket call may still bring the whole rest before the abort lands.
      if (GetParam().Tls == TFtpServerTls::stNone) {
        EXPECT_LT(stream.Size(), static_cast<int64_t>(kFileSize));
      }
      EXPECT_EQ(Ftp.DataConnection(), nullptr);
      ExpectInStep(round);
    });
    Ftp.OnProgress = nullptr;
    if (!returned)
      continue;
    ++completed;
  }
  EXPECT_GT(completed, 0);
}

TEST_P(TFtpAbortTest, AnAbortWhileIdleChangesNothing)
{
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    Ftp.AbortTransfer();
    ExpectInStep(round);
  }
  TMemoryStream stream;
  Ftp.RetrieveFile("big.bin", stream, 0, -1);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(kFileSize));
  ExpectInStep(kRounds);
}

// ProFTPD over TLS ends the whole session when a protected data connection it still
// writes to is closed under it, and on a busy machine it often still writes when the ABOR
// has gone out. Several clients abort at once beside busy loops: every session must stay.
struct TLoadedAbortCase {
  const char* Name;
  TFtpServerTls Tls;
};

void PrintTo(const TLoadedAbortCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class TFtpAbortUnderLoadTest : public ::testing::TestWithParam<TLoadedAbortCase> {};

constexpr int kLoadedClients = 6;
constexpr int kBusyLoops = 3;
constexpr int kLoadedRounds = 8;

TEST_P(TFtpAbortUnderLoadTest, ProFtpdKeepsEverySessionWhileClientsAbortAtOnce)
{
  std::string missing;
  std::string error;
  std::unique_ptr<test::TFtpServerProcess> server = test::NewFtpServer(TFtpServerKind::skProFtpd, missing);
  VO_REQUIRE_PEER(server, missing);
  ASSERT_TRUE(server->Start(GetParam().Tls, error)) << error;
  test::WriteServedFile(server->Root() + "/big.bin", std::string(kFileSize, 'b'));
  std::atomic<bool> done{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < kBusyLoops; ++i)
    busy.emplace_back([&done] {
      // Bounded by the clients, which are bounded by their time-outs.
      while (!done.load(std::memory_order_relaxed)) {
      }
    });
  std::vector<std::string> failures(kLoadedClients);
  // Set up here: trusting the test authority changes the environment, which no other
  // thread may read meanwhile.
  std::vector<std::unique_ptr<TvoFtp>> sessions;
  for (int i = 0; i < kLoadedClients; ++i) {
    sessions.push_back(std::make_unique<TvoFtp>());
    test::AimAtServer(*sessions.back(), *server, server->Host(), kTimeOutMs, GetParam().Tls);
    sessions.back()->SetPassiveMode(true);
  }
  std::vector<std::thread> clients;
  for (int i = 0; i < kLoadedClients; ++i)
    clients.emplace_back([&, i] {
      TvoFtp& ftp = *sessions[static_cast<size_t>(i)];
      try {
        ftp.Open();
        for (int round = 0; round < kLoadedRounds; ++round) {
          TMemoryStream stream;
          ftp.RetrieveFile("big.bin", stream, 0, 300000);
          ftp.SendNoop();
          if (stream.Size() != 300000)
            throw Exception("round " + std::to_string(round) + ": " + std::to_string(stream.Size()) + " bytes");
        }
      } catch (const Exception& e) {
        failures[static_cast<size_t>(i)] = std::string(e.what()) + " (" + std::to_string(e.ErrorCode()) + ")";
      }
      ftp.Close();
    });
  for (std::thread& client : clients)
    client.join();
  done = true;
  for (std::thread& loop : busy)
    loop.join();
  for (int i = 0; i < kLoadedClients; ++i)
    EXPECT_EQ(failures[static_cast<size_t>(i)], "") << "client " << i << "\n" << server->Log();
}

INSTANTIATE_TEST_SUITE_P(ProFtpd, TFtpAbortUnderLoadTest,
                         ::testing::Values(TLoadedAbortCase{"ExplicitTls", TFtpServerTls::stExplicit},
                                           TLoadedAbortCase{"ImplicitTls", TFtpServerTls::stImplicit}),
                         [](const ::testing::TestParamInfo<TLoadedAbortCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

INSTANTIATE_TEST_SUITE_P(
  Servers, TFtpAbortTest,
  ::testing::Values(TAbortStack{"VsftpdPassive", TFtpServerKind::skVsftpd, true, TFtpServerTls::stNone},
                    TAbortStack{"VsftpdActive", TFtpServerKind::skVsftpd, false, TFtpServerTls::stNone},
                    TAbortStack{"VsftpdTlsPassive", TFtpServerKind::skVsftpd, true, TFtpServerTls::stExplicit},
                    TAbortStack{"VsftpdTlsActive", TFtpServerKind::skVsftpd, false, TFtpServerTls::stExplicit},
                    TAbortStack{"PyFtpdPassive", TFtpServerKind::skPyFtpd, true, TFtpServerTls::stNone},
                    TAbortStack{"PyFtpdActive", TFtpServerKind::skPyFtpd, false, TFtpServerTls::stNone},
                    TAbortStack{"PyFtpdTlsPassive", TFtpServerKind::skPyFtpd, true, TFtpServerTls::stExplicit},
                    TAbortStack{"PyFtpdTlsActive", TFtpServerKind::skPyFtpd, false, TFtpServerTls::stExplicit},
                    TAbortStack{"ProFtpdPassive", TFtpServerKind::skProFtpd, true, TFtpServerTls::stNone},
                    TAbortStack{"ProFtpdActive", TFtpServerKind::skProFtpd, false, TFtpServerTls::stNone},
                    TAbortStack{"ProFtpdTlsPassive", TFtpServerKind::skProFtpd, true, TFtpServerTls::stExplicit},
                    TAbortStack{"ProFtpdTlsActive", TFtpServerKind::skProFtpd, false, TFtpServerTls::stExplicit},
                    TAbortStack{"ProFtpdImplicitPassive", TFtpServerKind::skProFtpd, true, TFtpServerTls::stImplicit},
                    TAbortStack{"PureFtpdPassive", TFtpServerKind::skPureFtpd, true, TFtpServerTls::stNone},
                    TAbortStack{"PureFtpdActive", TFtpServerKind::skPureFtpd, false, TFtpServerTls::stNone},
                    TAbortStack{"PureFtpdTlsPassive", TFtpServerKind::skPureFtpd, true, TFtpServerTls::stExplicit},
                    TAbortStack{"PureFtpdTlsActive", TFtpServerKind::skPureFtpd, false, TFtpServerTls::stExplicit}),
  [](const ::testing::TestParamInfo<TAbortStack>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
