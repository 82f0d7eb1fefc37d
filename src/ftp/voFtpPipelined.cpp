#include "ftp/voFtp.h"

#include "ftp/voFtpTimeValue.h"
#include "platform/voFormat.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"

#include <utility>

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
  } catch (const EvoTcpClientError&) {
    const TvoFtpFollowUp followUp = std::exchange(FFollowUp, {});
    // The transfer's own refusal came first; the MDTM's answer follows it and must not be
    // taken for the next command's.
    if (followUp.Sent && Active() && LastResponseCode() >= 400) {
      try {
        PassRefusal();
        TakePipelinedTime();
      } catch (const Exception&) {
        // The transfer's failure is the one to report.
      }
    }
    throw;
  } catch (...) {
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

void TvoFtp::SendFollowUp()
{
  if (FFollowUp.Command.empty())
    return;
  FFollowUp.Due = true;
  if (!FFollowUp.Pipelined)
    return;
  // The lines answered so far are reported already: a trace that starts over at each
  // command would show them again with the final reply.
  DropAnsweredLines();
  SendCommand(FFollowUp.Command);
  FFollowUp.Sent = true;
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
  if (!IsCodeInList(code, ACodes))
    RaiseReplyError();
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
