/*
 * Drives TFakeFtpServer over real loopback sockets and checks both ends of the conversation: the
 * bytes a client receives, and the commands, data, connection counts and errors the server
 * recorded. Each test builds the whole script first, calls Start() and then talks to the server
 * through TRawClient, so the order of its sends and reads has to follow the script. The script
 * runs while the test goes on; recorded results are therefore compared after WaitUntilDone or
 * WaitForCommands has succeeded.
 */
#include "support/voFakeFtpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Upper bound in milliseconds for one poll or one wait on the server. A passing test does not use
// it up, because each wait ends as soon as its event comes.
constexpr int kWaitMs = 5000;

// A bare blocking TCP client on loopback, every read bounded.
class TRawClient {
public:
  // The argument's type alone picks the constructor: a uint16_t is a port to connect to, an int is
  // a descriptor that is already connected. A port kept in an int would be taken for a descriptor.
  explicit TRawClient(uint16_t APort) : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
  {
    sockaddr_in address = Loopback(APort);
    FConnected = ::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  // Takes over a descriptor from accept4 and closes it with the object; a failed accept (-1) gives
  // an unconnected client.
  explicit TRawClient(int AConnectedFd) : FFd(AConnectedFd), FConnected(AConnectedFd >= 0) {}
  ~TRawClient() { Close(); }
  // A copy would close the same descriptor a second time.
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  static sockaddr_in Loopback(uint16_t APort)
  {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(APort);
    return address;
  }

  bool Connected() const { return FConnected; }
  void Send(const std::string& ABytes)
  {
    // MSG_NOSIGNAL turns a write to a closed peer into a failed assertion; without it SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(::send(FFd, ABytes.data(), ABytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ABytes.size()));
  }
  void Close()
  {
    if (FFd >= 0)
      ::close(FFd);
    // Marks the descriptor as gone, so that the destructor does not close it again after an
    // explicit Close().
    FFd = -1;
  }

  // Reads until the received text ends with AEnd (or the peer closes / nothing comes).
  std::string ReadUntil(const std::string& AEnd, int* AReads = nullptr)
  {
    std::string text;
    int reads = 0;
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than AEnd. AEnd has to be the very end of what has arrived: with "220 Ready\r\n"
    // wanted, "220-Welcome\r\n" alone keeps the loop reading.
    while (text.size() < AEnd.size() || text.compare(text.size() - AEnd.size(), AEnd.size(), AEnd) != 0) {
      const std::string piece = ReadSome();
      if (piece.empty())
        break;
      text += piece;
      ++reads;
    }
    if (AReads)
      *AReads = reads;
    return text;
  }
  std::string ReadToEnd()
  {
    std::string text;
    for (std::string piece = ReadSome(); !piece.empty(); piece = ReadSome())
      text += piece;
    return text;
  }

private:
  // Returns one piece of at most 4096 bytes. A time-out, an error and the peer's close all give an
  // empty string, which is what ends the loops of ReadUntil and ReadToEnd.
  std::string ReadSome()
  {
    pollfd fd{FFd, POLLIN, 0};
    if (::poll(&fd, 1, kWaitMs) <= 0)
      return {};
    char buffer[4096];
    const ssize_t n = ::recv(FFd, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

  int FFd;
  bool FConnected = false;
};

TEST(FakeFtpServer, PlaysRepliesAndRecordsTheExactCommands)
{
  TFakeFtpServer server;
  // Send passes its bytes on as they are, so the line end is written out here, while Reply and
  // Answer add CR LF themselves. Answer waits for a command before it replies.
  server.Send("220-Welcome\r\n").Pause(200).Reply("220 Ready").Answer("331 Password required").Answer("230 Logged in");
  server.Start();

  TRawClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  int reads = 0;
  EXPECT_EQ(client.ReadUntil("220 Ready\r\n", &reads), "220-Welcome\r\n220 Ready\r\n");
  EXPECT_EQ(reads, 2) << "the pause should split the greeting across reads";
  client.Send("USER bob\r\n");
  EXPECT_EQ(client.ReadUntil("\r\n"), "331 Password required\r\n");
  client.Send("PASS secret\r\n");
  EXPECT_EQ(client.ReadUntil("\r\n"), "230 Logged in\r\n");

  ASSERT_TRUE(server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(server.Commands(), ElementsAre("USER bob", "PASS secret"));
  EXPECT_THAT(server.Errors(), IsEmpty());
  EXPECT_EQ(server.ControlConnectionCount(), 1);
}

TEST(FakeFtpServer, KeepsRecordingUnansweredCommandsAfterTheScript)
{
  TFakeFtpServer server;
  server.Reply("220 Ready");
  server.Start();

  TRawClient client(server.Port());
  client.ReadUntil("\r\n");
  // The second command ends in a bare LF: it is still recorded as "QUIT", but also reported as an
  // error.
  client.Send("NOOP\r\nQUIT\n");
  // The script is over once the greeting is sent, so the wait has to be for the number of commands
  // and not for the script's end.
  ASSERT_TRUE(server.WaitForCommands(2, kWaitMs));
  EXPECT_THAT(server.Commands(), ElementsAre("NOOP", "QUIT"));
  EXPECT_THAT(server.Errors(), ElementsAre(HasSubstr("not ended by CR LF")));
}

TEST(FakeFtpServer, ServesAPassiveDownload)
{
  TFakeFtpServer server;
  // Far more than one read can hold: at 4096 bytes a piece, the client needs at least 49 reads.
  const std::string payload(200000, 'x');
  // PassiveReply() is put into the script before Start(), so the passive port has to be settled by
  // then.
  server.Reply("220 Ready").Answer(server.PassiveReply()).Answer("150 Opening data connection");
  server.AcceptData().SendData(payload).CloseData().Reply("226 Transfer complete");
  server.Start();

  TRawClient control(server.Port());
  control.ReadUntil("\r\n");
  control.Send("PASV\r\n");
  const std::string pasv = control.ReadUntil("\r\n");
  EXPECT_EQ(pasv, server.PassiveReply() + "\r\n");
  control.Send("RETR file.bin\r\n");
  TRawClient data(server.PassivePort());
  ASSERT_TRUE(data.Connected());
  // Ends at the CloseData step, which the client sees as the end of the stream.
  EXPECT_EQ(data.ReadToEnd(), payload);
  // The 150 reply has not been read until now, so both replies come out of this one call.
  EXPECT_EQ(control.ReadUntil("226 Transfer complete\r\n"), "150 Opening data connection\r\n226 Transfer complete\r\n");

  ASSERT_TRUE(server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(server.Commands(), ElementsAre("PASV", "RETR file.bin"));
  EXPECT_THAT(server.Errors(), IsEmpty());
}

TEST(FakeFtpServer, ConnectsToThePortOfAnActiveUploadAndRecordsTheData)
{
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system pick a free port; getsockname reads it back below for the PORT command.
  sockaddr_in address = TRawClient::Loopback(0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const uint16_t port = ntohs(address.sin_port);

  TFakeFtpServer server;
  // Receive takes the STOR command without answering it, so that the data connection is made
  // before the 150 reply goes out.
  server.Reply("220 Ready").Answer("200 PORT ok").Receive().ConnectData().Reply("150 Ok to send data");
  server.ReceiveData().Reply("226 Transfer complete");
  server.Start();

  TRawClient control(server.Port());
  control.ReadUntil("\r\n");
  // PORT carries the port as two decimal bytes, high one first: 50000 becomes 195,80, as 195 * 256
  // + 80 = 50000.
  control.Send("PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256) + "\r\n");
  EXPECT_EQ(control.ReadUntil("\r\n"), "200 PORT ok\r\n");
  control.Send("STOR up.bin\r\n");
  // accept4 on this blocking listener would hang the test if the server did not connect; poll
  // bounds the wait.
  pollfd incoming{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&incoming, 1, kWaitMs), 1);
  {
    TRawClient data(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_EQ(control.ReadUntil("\r\n"), "150 Ok to send data\r\n");
    // The block's end closes the data connection, which tells the server that the upload is
    // complete and lets it go on to the 226 reply.
    data.Send("uploaded bytes");
  }
  EXPECT_EQ(control.ReadUntil("\r\n"), "226 Transfer complete\r\n");
  ::close(listener);

  ASSERT_TRUE(server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(server.ReceivedData(), ElementsAre("uploaded bytes"));
  EXPECT_THAT(server.Errors(), IsEmpty());
}

TEST(FakeFtpServer, RefusesToConnectAnywhereButLoopback)
{
  TFakeFtpServer server;
  server.Reply("220 Ready").Receive().ConnectData().Reply("150 never sent");
  server.Start();

  TRawClient control(server.Port());
  control.ReadUntil("\r\n");
  // An address outside loopback, with port 4 * 256 + 1 = 1025. The server has to report the
  // refusal and then that it gave up the rest of the script.
  control.Send("PORT 192,0,2,1,4,1\r\n");
  ASSERT_TRUE(server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(server.Errors(), ElementsAre(HasSubstr("loopback"), HasSubstr("script stopped")));
}

TEST(FakeFtpServer, ReportsAStepThatTimesOutAndAClientThatLeaves)
{
  TFakeFtpServer server;
  // The client below stays connected and silent, so the Receive step runs into this limit of 100
  // ms, far below kWaitMs.
  server.SetStepTimeOut(100);
  server.Reply("220 Ready").Receive().Reply("never sent");
  server.Start();
  TRawClient client(server.Port());
  ASSERT_TRUE(server.WaitUntilDone(kWaitMs));
  EXPECT_THAT(server.Errors(), ElementsAre(HasSubstr("timed out waiting for a command"), HasSubstr("script stopped")));

  TFakeFtpServer second;
  second.Reply("220 Ready").Receive();
  second.Start();
  {
    TRawClient gone(second.Port());
    // Reading the greeting first makes sure that the Reply step is done; the block's end then
    // closes the connection while the server waits for a command.
    gone.ReadUntil("\r\n");
  }
  ASSERT_TRUE(second.WaitUntilDone(kWaitMs));
  EXPECT_THAT(second.Errors(), ElementsAre(HasSubstr("closed the control connection")));
}

TEST(FakeFtpServer, AcceptsASecondControlConnection)
{
  TFakeFtpServer server;
  server.Reply("220 First").CloseControl().AcceptControl().Reply("220 Second");
  server.Start();
  {
    TRawClient first(server.Port());
    // Returns once the server has closed the first connection, so the second client connects when
    // CloseControl has been played.
    EXPECT_EQ(first.ReadToEnd(), "220 First\r\n");
  }
  TRawClient second(server.Port());
  EXPECT_EQ(second.ReadUntil("\r\n"), "220 Second\r\n");
  ASSERT_TRUE(server.WaitUntilDone(kWaitMs));
  EXPECT_EQ(server.ControlConnectionCount(), 2);
}

} // namespace
} // namespace vo::test
