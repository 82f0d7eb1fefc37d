// OperationTimeOut of TvoFtp: a download whose server drips its data one byte at a time
// fails when the operation's limit is up, with the waits of the data connection counted,
// while the inactivity TimeOut never comes near.
#include "ftp/voFtp.h"

#include "platform/voStream.h"
#include "support/voFakeFtpServer.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vo
