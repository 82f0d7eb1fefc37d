// The passive address of the next transfer, asked for with the end of a download's data.

#include "ftp/voFtp.h"

#include <array>
#include <chrono>
#include <string_view>
#include <utility>

namespace vo {

namespace {

// What a transfer may send before its passive command: none of it touches the port the
// server listens on.
bool LeavesPassivePortAlone(std::string_view ACommand)
{
  static constexpr std::array<std::string_view, 7> kCommands{"TYPE ", "MODE ", "STRU ", "PBSZ ",
                                                             "PROT ", "SIZE ", "MDTM "};
  for (const std::string_view command : kCommands)
    if (ACommand.starts_with(command))
      return true;
  return false;
}

// The lines of the reply just taken, from the first one not answered before.
std::string ReplyLines(const TStringList& ALines, int32_t AEnd)
{
  std::string text;
  for (int32_t i = 0; i < AEnd; ++i)
    text += (i ? "\r\n" : "") + ALines[i];
  return text;
}

} // namespace

std::string TvoFtp::PassiveAheadCommand()
{
  FPassiveAhead = {};
  if (!OnTransferFollows || !CanAskPassiveAhead())
    return {};
  bool follows = false;
  OnTransferFollows(this, follows);
  if (!follows)
    return {};
  FPassiveAhead.Sent = UsesExtendedDataCommands() ? "EPSV" : "PASV";
  return FPassiveAhead.Sent;
}

bool TvoFtp::CanAskPassiveAhead()
{
  // An FTP proxy answers for the server in its own way.
  const bool viaFtpProxy = FProxySettings->ProxyType() != TvoFtpProxyType::ptNone && !FProxySettings->Server().empty();
  return FPassiveMode && FPipelineCommands && !FPipeliningFailed && !viaFtpProxy;
}

std::string TvoFtp::PassiveCommandWithSettings()
{
  if (FPassiveAhead.Ready || !CanAskPassiveAhead())
    return {};
  FPassiveAhead = {};
  FPassiveAhead.Sent = UsesExtendedDataCommands() ? "EPSV" : "PASV";
  return FPassiveAhead.Sent;
}

void TvoFtp::TakePassiveAhead()
{
  if (FPassiveAhead.Sent.empty())
    return;
  const bool extended = FPassiveAhead.Sent == "EPSV";
  FPassiveAhead = {};
  DropAnsweredLines();
  try {
    WaitNextReply(extended ? TvoResponseCodes{229, 500, 502} : TvoResponseCodes{227});
  } catch (const EvoTcpClientError& error) {
    if (!IsReplyError(error))
      throw;
    // Asked again in step by the next transfer, which then sees the refusal itself.
    FPipeliningFailed = true;
    return;
  }
  if (LastResponseCode() != 229 && extended) {
    FExtendedCommandsRefused = true;
    return;
  }
  const std::string reply = ReplyLines(ResponseLines(), FReplyScanIndex);
  try {
    if (extended) {
      FPassiveAhead.Port = ReadExtendedPassiveReply(reply);
      FPassiveAhead.Host = ControlHost();
    } else {
      ReadPassiveReply(reply, FPassiveAhead.Host, FPassiveAhead.Port);
    }
  } catch (const EvoFtpError&) {
    // A reply without an address: the next transfer asks in step and reports it.
    FPassiveAhead = {};
    FPipeliningFailed = true;
    return;
  }
  FPassiveAhead.Ready = true;
  FPassiveAhead.Received = std::chrono::steady_clock::now();
}

bool TvoFtp::TakeReadyPassiveAddress(std::string& AHost, int32_t& APort)
{
  const TvoFtpPassiveAhead ahead = std::exchange(FPassiveAhead, {});
  if (!ahead.Ready || std::chrono::steady_clock::now() - ahead.Received > kPassiveAheadLifetime)
    return false;
  AHost = ahead.Host;
  APort = ahead.Port;
  return true;
}

void TvoFtp::PassPipelinedReplies(const EvoTcpClientError& AError) noexcept
{
  const bool ahead = !FPassiveAhead.Sent.empty();
  const bool followUp = FFollowUp.Sent;
  FPassiveAhead = {};
  FFollowUp.Sent = false;
  if ((!ahead && !followUp) || !Active() || !IsReplyError(AError))
    return;
  // The transfer's refusal came first; the rest answer in the order they were sent.
  try {
    PassRefusal();
    if (ahead) {
      DropAnsweredLines();
      try {
        WaitNextReply({227, 229});
      } catch (const EvoTcpClientError& error) {
        if (!IsReplyError(error))
          throw;
      }
    }
    if (followUp)
      TakePipelinedTime();
  } catch (const Exception&) {
    // The transfer's failure is the one to report.
  }
}

void TvoFtp::DoSendCommand(const std::string& AText)
{
  if (FPassiveAhead.Ready && !LeavesPassivePortAlone(AText))
    FPassiveAhead = {};
  TvoTcpCommandClient::DoSendCommand(AText);
}

} // namespace vo
