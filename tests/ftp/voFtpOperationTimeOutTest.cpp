// OperationTimeOut of TvoFtp: a download whose server drips its data one byte at a time
// fails when the operation's limit is up, with the waits of the data connection counted,
// while the inactivity TimeOut never comes near; a server that sends preliminary lines
// without end cannot stretch it either.
#include "ftp/voFtp.h"

#include "platform/voStream.h"
#include "support/voFakeFtpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

namespace vo {
namespace {

using test::TFakeFtpServer;

constexpr int kDripBytes = 30; // one each 100 ms: 3 s in all

TEST(FtpOperationTimeOut, ADripFedDownloadFailsWhenTheOperationsTimeIsUp)
{
  TFakeFtpServer server;
  server.Reply("220 Ready").Answer("331 Password required").Answer("230 Logged in").Answer("500 No FEAT");
  server.Answer("200 Mode S").Answer("200 Structure F").Answer("200 Type I");
  server.Answer(server.PassiveReply()).Answer("150 Opening").AcceptData();
  for (int i = 0; i < kDripBytes; ++i)
    server.SendData("x").Pause(100);
  server.CloseData().Reply("226 Done");
  server.Start();

  TvoFtp ftp;
  ftp.SetServer("127.0.0.1");
  ftp.SetPort(server.Port());
  ftp.SetUserName("bob");
  ftp.SetPassword("secret");
  ftp.SetPassiveMode(true);
  ftp.SetTimeOut(10000);
  EXPECT_EQ(ftp.OperationTimeOut(), 0);
  ftp.SetOperationTimeOut(1000);
  ftp.Open(); // an operation of its own, well within its second
  TMemoryStream stream;
  int32_t code = 0;
  std::string message;
  try {
    ftp.RetrieveFile("slow.bin", stream, 0, -1);
  } catch (const EvoSocketError& error) {
    code = error.ErrorCode();
    message = error.Message();
  }
  EXPECT_EQ(code, 10060) << message;
  EXPECT_EQ(message, "The operation did not finish within OperationTimeOut (1000 ms)");
  EXPECT_GT(stream.Size(), 0);
  EXPECT_LT(stream.Size(), kDripBytes);
  EXPECT_EQ(stream.DataString(), std::string(static_cast<size_t>(stream.Size()), 'x'));
  ftp.SetTimeOut(200); // nobody answers the goodbye
}

// A server that keeps the operation busy with preliminary lines and never comes to the
// point: the operation fails when its time is up, and so does the close after it (its
// goodbye meets the same lines), however long the server goes on.
constexpr int kBusyLineCount = 100; // one each 200 ms: 20 s in all
constexpr int32_t kOperationLimit = 1000;
// Far below the 20 s the server goes on for, far above the limit and the grace after it.
constexpr int64_t kBound = 6000;

enum class TBusyStage { bsDownloadWithoutData, bsReplyThatNeverComes };

struct TBusyCase {
  const char* Name;
  TBusyStage Stage;
};

void PrintTo(const TBusyCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class FtpOperationTimeOutUnderPreliminaryLines : public testing::TestWithParam<TBusyCase> {};

int64_t MillisecondsSince(std::chrono::steady_clock::time_point AStart)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - AStart).count();
}

TEST_P(FtpOperationTimeOutUnderPreliminaryLines, EndsTheOperationAndTheCloseAtTheLimit)
{
  const TBusyCase& c = GetParam();
  TFakeFtpServer server;
  server.Reply("220 Ready").Answer("331 Password required").Answer("230 Logged in");
  server.Answer("211-Features:\r\n MDTM\r\n211 End");
  if (c.Stage == TBusyStage::bsDownloadWithoutData) {
    server.Answer("200 Mode S").Answer("200 Structure F").Answer("200 Type I");
    server.Answer(server.PassiveReply()).Answer("150 Opening").AcceptData();
  } else {
    server.Receive();
  }
  for (int i = 0; i < kBusyLineCount; ++i)
    server.Reply("150 Still working").Pause(200);
  server.Start();

  TvoFtp ftp;
  ftp.SetServer("127.0.0.1");
  ftp.SetPort(server.Port());
  ftp.SetUserName("bob");
  ftp.SetPassword("secret");
  ftp.SetPassiveMode(true);
  ftp.SetTimeOut(10000);
  ftp.SetOperationTimeOut(kOperationLimit);
  ftp.Open();
  TMemoryStream stream;
  int32_t code = 0;
  std::string message;
  const auto start = std::chrono::steady_clock::now();
  try {
    if (c.Stage == TBusyStage::bsDownloadWithoutData)
      ftp.RetrieveFile("slow.bin", stream, 0, -1);
    else
      ftp.RemoteFileModifiedUtc("slow.bin");
  } catch (const EvoSocketError& error) {
    code = error.ErrorCode();
    message = error.Message();
  }
  const int64_t failedAfter = MillisecondsSince(start);
  EXPECT_EQ(code, 10060) << message;
  EXPECT_EQ(message, "The operation did not finish within OperationTimeOut (1000 ms)");
  EXPECT_GE(failedAfter, kOperationLimit - 50);
  EXPECT_LT(failedAfter, kBound) << "the operation waited for the server to stop";
  const auto closing = std::chrono::steady_clock::now();
  ftp.Close();
  EXPECT_LT(MillisecondsSince(closing), kBound) << "the close waited for the server to stop";
  EXPECT_FALSE(ftp.Active());
}

INSTANTIATE_TEST_SUITE_P(Stages, FtpOperationTimeOutUnderPreliminaryLines,
                         testing::Values(TBusyCase{"DownloadWhoseDataNeverComes", TBusyStage::bsDownloadWithoutData},
                                         TBusyCase{"ReplyThatNeverComes", TBusyStage::bsReplyThatNeverComes}),
                         [](const testing::TestParamInfo<TBusyCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
} // namespace vo
