#include "ftp/voFtp.h"

#include "ftp/voFtpTimeValue.h"
#include "platform/voFormat.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vo {

std::optional<TDateTime> TvoFtp::RetrieveFileAndModifiedUtc(const std::string& AName, TStream& AStream,
                                                            int64_t APosition, int64_t ACount)
{
  TOperationScope busy(*this);
  // Pipelined only where FEAT offers MDTM: the refusal of an unknown command would turn
  // pipelining off for nothing.
  const bool offered = !FeatureLine("MDTM").empty();
  FFollowUp = {"MDTM " + AName, offered && FPipelineCommands && !FPipeliningFailed, false, false};
  try {
    TTransferScope transfer(*this, APosition, ACount);
    const int64_t totalBytes = SizeForProgress(AName);
    RunReceive(Format("RETR %s", AName), AStream, totalBytes);
  } catch (...) {
    // A refused transfer has had the MDTM's answer read (PassPipelinedReplies).
    FFollowUp = {};
    throw;
  }
  const TvoFtpFollowUp followUp = std::exchange(FFollowUp, {});
  if (!followUp.Due)
    return std::nullopt;
  if (followUp.Sent) {
    if (std::optional<TDateTime> time = TakePipelinedTime())
      return time;
    FPipeliningFailed = true;
  }
  return AskModifiedUtc(AName);
}

void TvoFtp::SendAfterData()
{
  std::vector<std::string> commands;
  // First: its answer is read by the transfer itself, before the follow-up's.
  if (std::string passive = PassiveAheadCommand(); !passive.empty())
    commands.push_back(std::move(passive));
  if (!FFollowUp.Command.empty()) {
    FFollowUp.Due = true;
    if (FFollowUp.Pipelined) {
      commands.push_back(FFollowUp.Command);
      FFollowUp.Sent = true;
    }
  }
  if (commands.empty())
    return;
  // The lines answered so far are reported already: a trace that starts over at each
  // command would show them again with the final reply.
  DropAnsweredLines();
  SendPipelined(commands);
}

void TvoFtp::SendPipelined(const std::vector<std::string>& ACommands)
{
  for (const std::string& command : ACommands)
    if (command.find_first_of("\r\n") != std::string::npos)
      throw EvoTcpClientError(CommandClientCheckMessage(tceLineBreakInCommand), tceLineBreakInCommand);
  // One write: written one by one, a command would wait for the server's acknowledgement
  // of the one before it.
  std::string lines;
  for (const std::string& command : ACommands)
    lines += command + "\r\n";
  GetConnection().WriteString(lines, GetCommandCharSet(lines));
  for (const std::string& command : ACommands)
    DoSendCommand(command + "\r\n");
}

std::optional<TDateTime> TvoFtp::TakePipelinedTime()
{
  DropAnsweredLines();
  try {
    WaitNextReply({213});
  } catch (const EvoTcpClientError& error) {
    if (!IsReplyError(error))
      throw;
    return std::nullopt;
  }
  const std::string& line = ResponseLines()[FReplyScanIndex - 1];
  TDateTime utc = 0;
  if (line.size() > 4 && ParseFtpTimeValue(Trim(line.substr(4)), utc))
    return utc;
  return std::nullopt;
}

bool TvoFtp::IsReplyError(const EvoTcpClientError& AError)
{
  const int32_t code = LastResponseCode();
  return dynamic_cast<const EvoFtpError*>(&AError) == nullptr && code != 0 && AError.ErrorCode() == code;
}

void TvoFtp::WaitNextReply(const TvoResponseCodes& ACodes)
{
  const int32_t first = FReplyScanIndex;
  int32_t index = NextFinalReply();
  if (index < 0) {
    while (index < 0) {
      bool appendToLast = false;
      do
        appendToLast = ReadResponseLines(appendToLast);
      while (appendToLast);
      index = NextFinalReply();
    }
    ReportResponseLines();
  }
  const int32_t code = GetResponseCode(ResponseLines()[index]);
  SetLastResponseCode(code);
  FReplyScanIndex = index + 1;
  if (IsCodeInList(code, ACodes))
    return;
  // Only this reply's lines: those after it answer later commands.
  std::string text;
  for (int32_t i = std::max(first, 0); i <= index; ++i)
    text += ResponseLines()[i] + "\r\n";
  throw EvoTcpClientError(Trim(text), code);
}

int32_t TvoFtp::NextFinalReply()
{
  const TStringList& lines = ResponseLines();
  for (int32_t i = FReplyScanIndex; i < lines.Count(); ++i)
    if (GetResponseCode(lines[i]) >= 200)
      return i;
  return -1;
}

void TvoFtp::PassRefusal()
{
  const int32_t index = NextFinalReply();
  if (index >= 0)
    FReplyScanIndex = index + 1;
}

void TvoFtp::DropAnsweredLines()
{
  TStringList& lines = ResponseLines();
  for (; FReplyScanIndex > 0; --FReplyScanIndex)
    lines.Delete(0);
}

std::optional<TDateTime> TvoFtp::AskModifiedUtc(const std::string& AName)
{
  try {
    return QueryModifiedUtc(AName);
  } catch (const EvoFtpError& error) {
    // Not offered, or a reply without a time.
    if (error.ErrorCode() != fteCommandNotSupported && error.ErrorCode() != fteInvalidReply)
      throw;
  } catch (const EvoTcpClientError& error) {
    if (!IsReplyError(error) || LastResponseCode() < 400)
      throw;
  }
  return std::nullopt;
}

} // namespace vo
