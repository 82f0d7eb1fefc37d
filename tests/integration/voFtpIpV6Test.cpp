/*
 * Runs the FTP component over IPv6 against real servers on ::1 and checks both the transferred
 * bytes and the commands used to set up data connections. The parameterized fixture prepares
 * server and component but leaves Open to the test, which lists, downloads, uploads the same bytes
 * again and then counts the recorded commands. Another test forces the classic commands and
 * expects an error that leaves the session usable. The last one sends control and data connections
 * through a SOCKS5 server to an IPv6 target.
 */
#include "ftp/voFtp.h"

#include "client/voFirewallUtils.h"
#include "platform/voStream.h"
#include "support/voDanteServer.h"
#include "support/voFtpServers.h"
#include "support/voRequireTool.h"
#include "support/voTestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::TFtpServerKind;
using test::TFtpServerProcess;
using test::TFtpServerTls;

constexpr int kTimeOutMs = 20000;

// One combination of server, data connection direction and TLS mode; Name becomes the test's
// suffix.
struct TIpV6Stack {
  const char* Name;
  TFtpServerKind Server;
  bool Passive;
  TFtpServerTls Tls;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const TIpV6Stack& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

void WriteServedFile(const std::string& AFileName, const std::string& ABytes)
{
  // The temporary stream is closed when this statement ends, so the content is complete before a
  // server reads it.
  std::ofstream(AFileName, std::ios::binary) << ABytes;
  // vsftpd serves and overwrites files as its test user.
  ::chmod(AFileName.c_str(), 0666);
}

std::string ReadServedFile(const std::string& AFileName)
{
  std::ifstream file(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Gives the same bytes on each run, so no seed is needed: index 0 gives 0, index 1 gives 7919 >> 3
// = 989, cut to 221. In the sizes used here all 256 byte values occur, line ends and zero
// included, so a text-mode conversion would show.
std::string Pattern(size_t ASize)
{
  std::string bytes(ASize, '\0');
  for (size_t i = 0; i < ASize; ++i)
    bytes[i] = static_cast<char>((i * 7919) >> 3);
  return bytes;
}

// A real server on ::1 and a component aimed at it that records the commands it sends.
class TFtpIpV6Test : public ::testing::TestWithParam<TIpV6Stack> {
protected:
  void SetUp() override
  {
    std::string missing;
    Server = test::NewFtpServer(GetParam().Server, missing);
    VO_REQUIRE_PEER(Server, missing);
    // Has to come before Start, so that the server is started with the IPv6 address.
    Server->UseIpV6Loopback();
    std::string error;
    ASSERT_TRUE(Server->Start(GetParam().Tls, error)) << error;
    Ftp.SetServer("::1");
    Ftp.SetPort(Server->Port());
    Ftp.SetUserName(Server->UserName());
    Ftp.SetPassword(Server->Password());
    Ftp.SetTimeOut(kTimeOutMs);
    if (GetParam().Tls != TFtpServerTls::stNone) {
      test::TrustTestCertificateAuthority();
      Ftp.SetUseTLS(GetParam().Tls == TFtpServerTls::stExplicit ? ctExplicit : ctImplicit);
    }
    Ftp.SetPassiveMode(GetParam().Passive);
    // Keeps the first four characters, enough to tell EPSV, EPRT, PASV and PORT apart without
    // their arguments. Set before Open, so the login is recorded too.
    Ftp.OnSendCommand = [this](TObject*, const std::string& AText) { Sent.push_back(AText.substr(0, 4)); };
  }

  // Ftp is declared last and so destroyed first, while Sent, which its callback fills, and the
  // server still exist.
  std::unique_ptr<TFtpServerProcess> Server;
  std::vector<std::string> Sent;
  TvoFtp Ftp;
};

TEST_P(TFtpIpV6Test, LogsInListsDownloadsAndUploadsOverIpV6)
{
  const std::string content = Pattern(300000);
  WriteServedFile(Server->Root() + "/six.bin", content);
  try {
    Ftp.Open();
  } catch (const Exception& e) {
    FAIL() << e.what() << "\n" << Server->Log();
  }
  std::vector<std::string> names;
  Ftp.OnDirectoryListing = [&](TObject*, const TvoFtpFileInfo& AEntry, const std::string&) {
    // Entries for which no name was found are left out.
    if (!AEntry.Name.empty())
      names.push_back(AEntry.Name);
  };
  Ftp.ListDirectory("");
  EXPECT_THAT(names, ::testing::Contains("six.bin"));
  TMemoryStream downloaded;
  Ftp.RetrieveFile("six.bin", downloaded, 0, -1);
  // Compared inside EXPECT_TRUE so that a failure prints the size and not 300000 bytes of content.
  EXPECT_TRUE(downloaded.DataString() == content) << downloaded.Size();
  // The downloaded stream is also the source of the upload, so it is set back to its start first.
  downloaded.SetPosition(0);
  Ftp.StoreFile(downloaded, "back.bin", 0, -1);
  Ftp.Close();
  // Read from the disk after Close, so the check does not depend on a second download.
  EXPECT_TRUE(ReadServedFile(Server->Root() + "/back.bin") == content);
  const char* expected = GetParam().Passive ? "EPSV" : "EPRT";
  // One command for each data connection: the listing, the download and the upload make three. A
  // fallback or a repeated attempt would change the count.
  EXPECT_EQ(std::count(Sent.begin(), Sent.end(), expected), 3);
  // PASV and PORT can carry only an IPv4 address, so neither may appear in any of the cases.
  EXPECT_THAT(Sent, ::testing::Not(::testing::Contains("PASV")));
  EXPECT_THAT(Sent, ::testing::Not(::testing::Contains("PORT")));
}

INSTANTIATE_TEST_SUITE_P(
  Servers, TFtpIpV6Test,
  ::testing::Values(TIpV6Stack{"VsftpdPassive", TFtpServerKind::skVsftpd, true, TFtpServerTls::stNone},
                    TIpV6Stack{"VsftpdActive", TFtpServerKind::skVsftpd, false, TFtpServerTls::stNone},
                    TIpV6Stack{"VsftpdPassiveTls", TFtpServerKind::skVsftpd, true, TFtpServerTls::stExplicit},
                    TIpV6Stack{"VsftpdActiveTls", TFtpServerKind::skVsftpd, false, TFtpServerTls::stExplicit},
                    TIpV6Stack{"PyFtpdPassive", TFtpServerKind::skPyFtpd, true, TFtpServerTls::stNone},
                    TIpV6Stack{"PyFtpdActive", TFtpServerKind::skPyFtpd, false, TFtpServerTls::stNone},
                    TIpV6Stack{"PyFtpdPassiveTls", TFtpServerKind::skPyFtpd, true, TFtpServerTls::stExplicit},
                    TIpV6Stack{"PyFtpdActiveTls", TFtpServerKind::skPyFtpd, false, TFtpServerTls::stExplicit}),
  [](const ::testing::TestParamInfo<TIpV6Stack>& AInfo) { return std::string(AInfo.param.Name); });

// A real server refuses nothing here: the component itself stops before PASV or PORT.
TEST(FtpIpV6, ClassicCommandsOverIpV6FailBeforeTheTransfer)
{
  std::string missing;
  std::unique_ptr<TFtpServerProcess> server = test::NewFtpServer(TFtpServerKind::skVsftpd, missing);
  VO_REQUIRE_PEER(server, missing);
  server->UseIpV6Loopback();
  std::string error;
  ASSERT_TRUE(server->Start(TFtpServerTls::stNone, error)) << error;
  TvoFtp ftp;
  ftp.SetServer("::1");
  ftp.SetPort(server->Port());
  ftp.SetUserName(server->UserName());
  ftp.SetPassword(server->Password());
  ftp.SetTimeOut(kTimeOutMs);
  ftp.SetPassiveMode(true);
  // Restricts the component to PASV and PORT, which cannot describe an IPv6 address.
  ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcClassic);
  // Login needs just the control connection, so it succeeds; the error is due when ReadList wants
  // a data connection.
  ftp.Open();
  TStringList listing;
  try {
    ftp.ReadList(listing, "", true);
    FAIL() << "a listing ran over PASV on IPv6";
  } catch (const EvoFtpError& e) {
    EXPECT_EQ(e.ErrorCode(), fteIpV6NeedsExtendedCommands) << e.what();
  }
  // The session is still usable.
  ftp.SetDataConnectionCommands(TvoFtpDataConnectionCommands::dcAutomatic);
  // Runs on the same login without a new Open. An exception here would fail the test, so returning
  // is the check.
  ftp.ReadList(listing, "", true);
  ftp.Close();
}

// Carries just the TLS mode; the test body builds its own servers, since both a SOCKS server and
// an FTP server are needed.
class FtpIpV6ThroughSocks : public ::testing::TestWithParam<TFtpServerTls> {};

// The SOCKS server reaches the IPv6 target; EPSV's port is joined with the tunnel's target.
TEST_P(FtpIpV6ThroughSocks, ControlAndDataReachAnIpV6TargetThroughDante)
{
  VO_REQUIRE_PEER(test::TVsftpdServer::Available(), "vsftpd is not installed");
  VO_REQUIRE_PEER(test::TDanteServer::Available(), "dante-server is not installed");
  test::TrustTestCertificateAuthority();
  test::TDanteServer dante;
  std::string error;
  ASSERT_TRUE(dante.Start(test::TDanteServer::TAuthentication::daNone, error)) << error;
  test::TVsftpdServer server;
  server.UseIpV6Loopback();
  ASSERT_TRUE(server.Start(GetParam(), error)) << error;
  const std::string content = Pattern(200000);
  WriteServedFile(server.Root() + "/through.bin", content);

  TvoFtp ftp;
  ftp.SetServer("::1");
  ftp.SetPort(server.Port());
  ftp.SetUserName(server.UserName());
  ftp.SetPassword(server.Password());
  ftp.SetTimeOut(kTimeOutMs);
  if (GetParam() != TFtpServerTls::stNone)
    ftp.SetUseTLS(ctExplicit);
  ftp.SetPassiveMode(true);
  TvoFirewallSettings firewall;
  firewall.SetFirewallType(TvoFirewallType::ftSocks5);
  firewall.SetServer("127.0.0.1");
  firewall.SetPort(dante.Port());
  // Must be set before Open, so that the control connection already goes through the SOCKS server.
  ftp.SetFirewallSettings(firewall);
  std::vector<std::string> sent;
  ftp.OnSendCommand = [&](TObject*, const std::string& AText) { sent.push_back(AText.substr(0, 4)); };
  try {
    ftp.Open();
  } catch (const Exception& e) {
    FAIL() << e.what() << "\n" << dante.Log();
  }
  TMemoryStream downloaded;
  ftp.RetrieveFile("through.bin", downloaded, 0, -1);
  EXPECT_TRUE(downloaded.DataString() == content);
  downloaded.SetPosition(0);
  ftp.StoreFile(downloaded, "back.bin", 0, -1);
  ftp.Close();
  EXPECT_TRUE(ReadServedFile(server.Root() + "/back.bin") == content);
  // Two and not three as in the test above, because nothing is listed here: one for the download
  // and one for the upload.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "EPSV"), 2);
}

INSTANTIATE_TEST_SUITE_P(Tls, FtpIpV6ThroughSocks, ::testing::Values(TFtpServerTls::stNone, TFtpServerTls::stExplicit),
                         [](const ::testing::TestParamInfo<TFtpServerTls>& AInfo) {
                           // The suffix is built from the parameter, as the enum value has no name
                           // of its own to print.
                           return std::string(AInfo.param == TFtpServerTls::stNone ? "Plain" : "ExplicitTls");
                         });

} // namespace
} // namespace vo
