/*
 * Runs the FTP component against real FTP servers on the loopback address and checks certificate
 * verification, the automatic TLS mode, SOCKS routing, data protection and large transfers. Each
 * test starts its own server first, because the component needs the server's port, then sets the
 * component up, opens the session and transfers. Results are read from two sides: the component's
 * events show what was sent or asked, and the files under the server's root show what really
 * arrived. The parameterized tests take server, firewall type and TLS mode from their case tables,
 * so a new combination is usually one more table row.
 */
#include "ftp/voFtp.h"

#include "integration/voFtpServerSession.h"
#include "platform/voStream.h"
#include "support/voDanteServer.h"
#include "support/voFtpServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"
#include "tls/voTlsStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::TDanteServer;
using test::TFtpServerProcess;
using test::TFtpServerKind;
using test::TFtpServerTls;
using test::TVsftpdServer;

constexpr int kTimeOutMs = 30000;

// Anything beyond address, login and timeout, such as the TLS mode or a firewall, is set by the
// test between this call and Open.
void AimAt(TvoFtp& AFtp, const TFtpServerProcess& AServer)
{
  test::AimAtServer(AFtp, AServer, "127.0.0.1", kTimeOutMs);
}

// OnSendCommand reports a command with its line end, so the whole entry is compared: "PROT P"
// matches only "PROT P\r\n". Tests that expect false pair this with a check that must find a
// command, which shows that the recording itself works.
bool SentLine(const std::vector<std::string>& ASent, const std::string& ALine)
{
  return std::find(ASent.begin(), ASent.end(), ALine + "\r\n") != ASent.end();
}

// Opens the same component twice: without a handler the wrong host name must end the attempt, and
// with a handler that accepts it the session must work.
TEST(FtpCertificate, AServerFailingVerificationNeedsOnVerifyServerToAcceptIt)
{
  VO_REQUIRE_PEER(TVsftpdServer::Available(), "vsftpd is not installed");
  test::TrustTestCertificateAuthority();
  TVsftpdServer server;
  // Issued by the trusted test CA, but for another host name.
  server.SetCertificate(test::TestCertificates().OtherHostCertificate, test::TestCertificates().OtherHostKey);
  std::string error;
  ASSERT_TRUE(server.Start(TFtpServerTls::stExplicit, error)) << error;

  int prompts = 0;
  TvoFtp ftp;
  AimAt(ftp, server);
  ftp.SetUseTLS(ctExplicit);
  try {
    ftp.Open();
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // doesn't swallow it.
    FAIL() << "a server with another host's certificate was accepted";
  } catch (const EvoSocketError& e) {
    EXPECT_NE(e.ErrorCode(), 0) << e.what();
  }
  // The failed attempt must leave the component closed, as it is opened again below.
  EXPECT_FALSE(ftp.Active());

  // A nonzero status means the built-in verification failed; setting AVerified overrules that for
  // the connection being opened. The handler is expected to see nonzero every time here, because
  // the certificate names another host on all connections.
  ftp.OnVerifyServer = [&](TObject* ASender, TvoCertificate*, const std::string&, int32_t AStatusCode,
                           bool& AVerified) {
    EXPECT_EQ(ASender, &ftp);
    EXPECT_NE(AStatusCode, 0);
    ++prompts;
    AVerified = true;
  };
  ftp.Open();
  TStringList names;
  // Listing needs a data connection, which brings the second verification; Open alone would give
  // just the one for the control connection.
  ftp.ReadList(names, "", false);
  EXPECT_TRUE(ftp.Active());
  // The control connection and the protected data connection each ask.
  EXPECT_GE(prompts, 2);
}

TEST(FtpAutomaticTls, AnotherPortThanTwentyOneMeansImplicitTls)
{
  VO_REQUIRE_PEER(TVsftpdServer::Available(), "vsftpd is not installed");
  test::TrustTestCertificateAuthority();
  TVsftpdServer server;
  std::string error;
  ASSERT_TRUE(server.Start(TFtpServerTls::stImplicit, error)) << error;
  // Outlives the component, whose destructor still reports its QUIT.
  std::vector<std::string> sent;
  TvoFtp ftp;
  AimAt(ftp, server);
  // The test server doesn't listen on port 21, so automatic mode has to choose implicit TLS, where
  // the handshake comes before any FTP command.
  ftp.SetUseTLS(ctAutomatic);
  EXPECT_TRUE(ftp.PassiveMode());
  EXPECT_TRUE(ftp.DataProtection());
  ftp.OnSendCommand = [&](TObject*, const std::string& AText) { sent.push_back(AText); };
  ftp.Open();
  TStringList names;
  ftp.ReadList(names, "", false);
  // Implicit TLS has no upgrade command, so AUTH TLS must be absent, while PROT P is still needed
  // to protect the data connections.
  EXPECT_FALSE(SentLine(sent, "AUTH TLS"));
  EXPECT_TRUE(SentLine(sent, "PROT P"));
  // Turning TLS off must not change the passive mode or data protection settings as a side effect.
  ftp.SetUseTLS(ctNone);
  EXPECT_TRUE(ftp.PassiveMode());
  EXPECT_TRUE(ftp.DataProtection());
}

struct TSocksStack {
  const char* Name;
  TvoFirewallType Type;
  TFtpServerTls Tls;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TSocksStack& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class FtpThroughSocks : public ::testing::TestWithParam<TSocksStack> {};

// The TLS stacks make vsftpd require the control session's reuse on every data connection.
TEST_P(FtpThroughSocks, ControlAndDataConnectionsGoThroughTheFirewall)
{
  VO_REQUIRE_PEER(TVsftpdServer::Available(), "vsftpd is not installed");
  VO_REQUIRE_PEER(TDanteServer::Available(), "dante-server is not installed");
  test::TrustTestCertificateAuthority();
  TDanteServer dante;
  std::string error;
  // The proxy asks for no login, so the firewall settings below carry only type, address and port.
  ASSERT_TRUE(dante.Start(TDanteServer::TAuthentication::daNone, error)) << error;
  TVsftpdServer server;
  ASSERT_TRUE(server.Start(GetParam().Tls, error)) << error;
  const std::string content(700000, 's');
  {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its mode is changed and the server reads it. Mode 0666 lets the server's own
    // user open it.
    std::ofstream(server.Root() + "/through.bin", std::ios::binary) << content;
    ::chmod((server.Root() + "/through.bin").c_str(), 0666);
  }

  TvoFtp ftp;
  AimAt(ftp, server);
  // Plain cases leave the component's TLS setting untouched; the others must match the mode the
  // server was started with.
  if (GetParam().Tls != TFtpServerTls::stNone)
    ftp.SetUseTLS(GetParam().Tls == TFtpServerTls::stExplicit ? ctExplicit : ctImplicit);
  ftp.SetPassiveMode(true);
  TvoFirewallSettings firewall;
  firewall.SetFirewallType(GetParam().Type);
  firewall.SetServer("127.0.0.1");
  firewall.SetPort(dante.Port());
  ftp.SetFirewallSettings(firewall);
  ftp.Open();
  TStringList listing;
  ftp.ReadList(listing, "", true);
  // The served root holds just the file written above, so a detailed listing has exactly one line.
  ASSERT_EQ(listing.Count(), 1) << listing.Text();
  // The leading space makes this match the whole file name, not the end of a longer one.
  EXPECT_THAT(listing[0], ::testing::EndsWith(" through.bin"));
  TMemoryStream downloaded;
  ftp.RetrieveFile("through.bin", downloaded, 0, -1);
  EXPECT_TRUE(downloaded.DataString() == content);
  downloaded.SetPosition(0);
  // Sends back the bytes just received rather than the original string, so the last comparison
  // covers the full round trip.
  ftp.StoreFile(downloaded, "back.bin", 0, -1);
  // Read while the session is still open: StoreFile may return only when the server has the
  // complete file.
  std::ifstream back(server.Root() + "/back.bin", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(back), {}) == content);
  ftp.Close();
}

INSTANTIATE_TEST_SUITE_P(
  Firewalls, FtpThroughSocks,
  ::testing::Values(TSocksStack{"Socks5", TvoFirewallType::ftSocks5, TFtpServerTls::stNone},
                    TSocksStack{"Socks4", TvoFirewallType::ftSocks4, TFtpServerTls::stNone},
                    TSocksStack{"Socks5ExplicitTls", TvoFirewallType::ftSocks5, TFtpServerTls::stExplicit},
                    TSocksStack{"Socks4ExplicitTls", TvoFirewallType::ftSocks4, TFtpServerTls::stExplicit},
                    TSocksStack{"Socks5ImplicitTls", TvoFirewallType::ftSocks5, TFtpServerTls::stImplicit}),
  [](const ::testing::TestParamInfo<TSocksStack>& AInfo) { return std::string(AInfo.param.Name); });

// Passive false makes the server connect back to the client. DataProtection selects PROT P when
// true and PROT C when false.
struct TDataProtectionStack {
  const char* Name;
  TFtpServerKind Server;
  bool Passive;
  bool DataProtection;
};

void PrintTo(const TDataProtectionStack& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class FtpDataProtection : public ::testing::TestWithParam<TDataProtectionStack> {};

// Servers that leave the choice to the client: PROT C gives clear data connections while
// the control connection stays protected; PROT P protected ones.
TEST_P(FtpDataProtection, ProtFollowsDataProtectionAndTheDataConnectionsMatchIt)
{
  std::string error;
  std::unique_ptr<TFtpServerProcess> server = test::NewFtpServer(GetParam().Server, error);
  VO_REQUIRE_PEER(server, error);
  // Set before Start, so the server already runs with clear data connections allowed when the
  // client picks PROT C.
  server->SetDataProtectionRequired(false);
  ASSERT_TRUE(server->Start(TFtpServerTls::stExplicit, error)) << error;
  test::TrustTestCertificateAuthority();
  const std::string content(300000, 'c');
  {
    std::ofstream(server->Root() + "/clear.bin", std::ios::binary) << content;
    ::chmod((server->Root() + "/clear.bin").c_str(), 0666);
  }

  // Both vectors are declared before the component because its handlers hold references to them
  // and its destructor can still report a command.
  std::vector<std::string> sent;
  std::vector<bool> dataStreamsProtected;
  TvoFtp ftp;
  AimAt(ftp, *server);
  ftp.SetUseTLS(ctExplicit);
  ftp.SetPassiveMode(GetParam().Passive);
  ftp.SetDataProtection(GetParam().DataProtection);
  ftp.OnSendCommand = [&](TObject*, const std::string& AText) { sent.push_back(AText); };
  // Progress events arrive during a transfer, when the data connection exists and its stream type
  // can be inspected. A missing or inactive connection is skipped, since it has no stream to
  // judge.
  ftp.OnProgress = [&](TObject*, int64_t, int64_t) {
    TvoTcpConnection* data = ftp.DataConnection();
    if (data && data->Active())
      dataStreamsProtected.push_back(dynamic_cast<TvoTlsNetworkStream*>(&data->NetworkStream()) != nullptr);
  };
  ftp.Open();
  // The cast succeeds only for a TLS stream, so this shows the control connection is encrypted
  // after Open; the same check after the transfers shows that PROT C didn't downgrade it.
  EXPECT_NE(dynamic_cast<TvoTlsNetworkStream*>(&ftp.GetConnection().NetworkStream()), nullptr);
  TStringList listing;
  ftp.ReadList(listing, "", true);
  ASSERT_EQ(listing.Count(), 1) << listing.Text();
  TMemoryStream downloaded;
  ftp.RetrieveFile("clear.bin", downloaded, 0, -1);
  EXPECT_TRUE(downloaded.DataString() == content);
  downloaded.SetPosition(0);
  ftp.StoreFile(downloaded, "clear-up.bin", 0, -1);
  std::ifstream back(server->Root() + "/clear-up.bin", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(back), {}) == content);
  EXPECT_NE(dynamic_cast<TvoTlsNetworkStream*>(&ftp.GetConnection().NetworkStream()), nullptr);
  ftp.Close();

  const std::string prot = GetParam().DataProtection ? "PROT P" : "PROT C";
  // Told once in the session, not before each of its three transfers.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), prot + "\r\n"), 1);
  // PBSZ 0 has to precede PROT under FTP over TLS, so it is expected once for clear and protected
  // cases alike.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("PBSZ 0\r\n")), 1);
  EXPECT_FALSE(SentLine(sent, GetParam().DataProtection ? "PROT C" : "PROT P"));
  // Each also matches an empty container, so without this check the next line would pass even if
  // no progress event had been seen.
  ASSERT_FALSE(dataStreamsProtected.empty());
  EXPECT_THAT(dataStreamsProtected, ::testing::Each(GetParam().DataProtection));
}

INSTANTIATE_TEST_SUITE_P(
  Servers, FtpDataProtection,
  ::testing::Values(TDataProtectionStack{"VsftpdClearPassive", TFtpServerKind::skVsftpd, true, false},
                    TDataProtectionStack{"VsftpdClearActive", TFtpServerKind::skVsftpd, false, false},
                    TDataProtectionStack{"VsftpdProtectedPassive", TFtpServerKind::skVsftpd, true, true},
                    TDataProtectionStack{"PyFtpdClearPassive", TFtpServerKind::skPyFtpd, true, false},
                    TDataProtectionStack{"PyFtpdProtectedActive", TFtpServerKind::skPyFtpd, false, true},
                    TDataProtectionStack{"ProFtpdClearPassive", TFtpServerKind::skProFtpd, true, false},
                    TDataProtectionStack{"ProFtpdProtectedActive", TFtpServerKind::skProFtpd, false, true},
                    TDataProtectionStack{"PureFtpdClearActive", TFtpServerKind::skPureFtpd, false, false},
                    TDataProtectionStack{"PureFtpdProtectedPassive", TFtpServerKind::skPureFtpd, true, true}),
  [](const ::testing::TestParamInfo<TDataProtectionStack>& AInfo) { return std::string(AInfo.param.Name); });

// The test turns any Tls value other than stNone into explicit TLS, so an implicit case would need
// a change there too.
struct TLargeStack {
  const char* Name;
  TFtpServerKind Server;
  TFtpServerTls Tls;
};

void PrintTo(const TLargeStack& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class FtpLargeFiles : public ::testing::TestWithParam<TLargeStack> {};

// Writes ASize pseudo-random bytes; the same seed gives the same bytes.
void WritePattern(const std::string& AFileName, int64_t ASize, uint32_t ASeed)
{
  std::mt19937_64 random(ASeed);
  // 131072 words of 8 bytes make a block of 1 MiB.
  std::vector<uint64_t> block(1 << 17);
  std::ofstream file(AFileName, std::ios::binary);
  for (int64_t written = 0; written < ASize;) {
    for (uint64_t& word : block)
      word = random();
    // The last block is cut to what remains: for 256 MiB + 12345 bytes, 256 full blocks are
    // followed by one write of 12345 bytes.
    const int64_t count = std::min<int64_t>(ASize - written, static_cast<int64_t>(block.size() * 8));
    file.write(reinterpret_cast<const char*>(block.data()), count);
    written += count;
  }
  ::chmod(AFileName.c_str(), 0666);
}

// Compares in 1 MiB steps, so neither file is held in memory whole.
bool SameFiles(const std::string& A, const std::string& B)
{
  std::ifstream a(A, std::ios::binary);
  std::ifstream b(B, std::ios::binary);
  std::vector<char> bufferA(1 << 20);
  std::vector<char> bufferB(1 << 20);
  for (;;) {
    a.read(bufferA.data(), static_cast<std::streamsize>(bufferA.size()));
    b.read(bufferB.data(), static_cast<std::streamsize>(bufferB.size()));
    // The counts are compared first, so a shorter file is caught and stale bytes past the end of a
    // read are never compared.
    if (a.gcount() != b.gcount() || !std::equal(bufferA.begin(), bufferA.begin() + a.gcount(), bufferB.begin()))
      return false;
    // A short last read still returns its bytes; the following read returns zero for both files,
    // which means they ended together with no difference.
    if (a.gcount() == 0)
      return true;
  }
}

TEST_P(FtpLargeFiles, A256MiBFileGoesDownAndUpByteForByte)
{
  // The extra 12345 bytes keep the size from being a multiple of the 65536-byte batch, so the
  // transfer ends with a partial one.
  constexpr int64_t kSize = 256LL * 1024 * 1024 + 12345;
  std::string error;
  std::unique_ptr<TFtpServerProcess> server = test::NewFtpServer(GetParam().Server, error);
  VO_REQUIRE_PEER(server, error);
  ASSERT_TRUE(server->Start(GetParam().Tls, error)) << error;
  test::TrustTestCertificateAuthority();
  const std::string remote = server->Root() + "/large.bin";
  WritePattern(remote, kSize, 7);
  // Placed beside the served root, not in it, so the client's copy stays apart from the server's
  // files.
  const std::string local = server->Root() + "/../local.bin";

  TvoFtp ftp;
  AimAt(ftp, *server);
  if (GetParam().Tls != TFtpServerTls::stNone)
    ftp.SetUseTLS(ctExplicit);
  ftp.SetPassiveMode(true);
  ftp.SetBatchSize(65536);
  ftp.Open();
  {
    // The inner block closes the local file before it is compared, so buffered data can't be
    // missing from the comparison.
    TFileStream file(local, TFileMode::fmCreate);
    ftp.RetrieveFile("large.bin", file, 0, -1);
  }
  EXPECT_TRUE(SameFiles(remote, local));
  {
    TFileStream file(local, TFileMode::fmOpenRead);
    ftp.StoreFile(file, "large-up.bin", 0, -1);
  }
  EXPECT_TRUE(SameFiles(local, server->Root() + "/large-up.bin"));
  std::remove(local.c_str());
}

INSTANTIATE_TEST_SUITE_P(
  Servers, FtpLargeFiles,
  ::testing::Values(TLargeStack{"Vsftpd", TFtpServerKind::skVsftpd, TFtpServerTls::stNone},
                    TLargeStack{"VsftpdExplicitTls", TFtpServerKind::skVsftpd, TFtpServerTls::stExplicit},
                    TLargeStack{"PyFtpd", TFtpServerKind::skPyFtpd, TFtpServerTls::stNone},
                    TLargeStack{"ProFtpdExplicitTls", TFtpServerKind::skProFtpd, TFtpServerTls::stExplicit},
                    TLargeStack{"PureFtpd", TFtpServerKind::skPureFtpd, TFtpServerTls::stNone}),
  [](const ::testing::TestParamInfo<TLargeStack>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
