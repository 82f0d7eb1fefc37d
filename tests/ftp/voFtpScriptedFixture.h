#pragma once

#include "ftp/voFtp.h"
#include "platform/voStream.h"
#include "support/voFakeFtpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vo::test {

inline constexpr int kScriptedWaitMs = 5000;
/// The commands that go before every transfer.
inline const std::vector<std::string> kTransferSettings = {"MODE S", "STRU F", "TYPE I"};

/// AFirst, then ASecond.
inline std::vector<std::string> Join(std::vector<std::string> AFirst, const std::vector<std::string>& ASecond)
{
  AFirst.insert(AFirst.end(), ASecond.begin(), ASecond.end());
  return AFirst;
}

/// StartTls without the handshake: the control connection stays clear, but the component
/// sends what a TLS session sends (the scripted server speaks no TLS). Its data goes in the
/// clear too, so TLS cases use PROT C except where the server refuses the transfer.
class TUnsealedTlsFtp : public TvoFtp {
public:
  void StartTls() override { SendCommandCheck("AUTH TLS", {234}); }
};

/// A component aimed at the scripted server, which starts with a plain login (USER, PASS
/// and a refused FEAT).
class TScriptedFtpTest : public ::testing::Test {
protected:
  TScriptedFtpTest()
  {
    Ftp.SetServer("127.0.0.1");
    Ftp.SetPort(Server.Port());
    Ftp.SetUserName("bob");
    Ftp.SetPassword("secret");
    Ftp.SetTimeOut(kScriptedWaitMs);
    Ftp.SetPassiveMode(true);
  }
  ~TScriptedFtpTest() override
  {
    // The script has ended; nobody answers the goodbye.
    Ftp.SetTimeOut(200);
  }

  TFakeFtpServer& LoginScript()
  {
    return Server.Reply("220 Ready").Answer("331 Password required").Answer("230 Logged in").Answer("500 No FEAT");
  }
  /// The answers to MODE, STRU and TYPE before a transfer.
  TFakeFtpServer& TransferSettingsScript(TFakeFtpServer& AScript)
  {
    return AScript.Answer("200 Mode S").Answer("200 Structure F").Answer("200 Type I");
  }
  /// The login and the transfer settings, then a passive transfer's PASV, 150 and data
  /// connection.
  TFakeFtpServer& PassiveTransferScript()
  {
    return TransferSettingsScript(LoginScript()).Answer(Server.PassiveReply()).Answer("150 Here").AcceptData();
  }
  /// The login, then a passive download of AByteCount bytes that the server stops sending
  /// at the ABOR (its data connection closed); the replies to ABOR are the caller's.
  TFakeFtpServer& DownloadCutByAborScript(size_t AByteCount)
  {
    return TransferSettingsScript(LoginScript())
      .Answer(Server.PassiveReply())
      .Answer("150 Opening")
      .AcceptData()
      .SendData(std::string(AByteCount, 'x'))
      .Receive()
      .CloseData();
  }
  /// The commands after the login, once the script has been played.
  std::vector<std::string> CommandsAfterLogin()
  {
    EXPECT_TRUE(Server.WaitUntilDone(kScriptedWaitMs));
    EXPECT_THAT(Server.Errors(), ::testing::IsEmpty());
    std::vector<std::string> commands = Server.Commands();
    return commands.size() >= 3 ? std::vector<std::string>(commands.begin() + 3, commands.end()) : commands;
  }
  /// The code of the EvoSocketError AFunction raises (its text in LastMessage), or 0.
  template <typename TFunction>
  int32_t ErrorCodeOf(TFunction AFunction)
  {
    try {
      AFunction();
    } catch (const EvoSocketError& e) {
      LastMessage = e.what();
      return e.ErrorCode();
    }
    return 0;
  }

  TFakeFtpServer Server;
  TvoFtp Ftp;
  std::string LastMessage;
};

} // namespace vo::test
