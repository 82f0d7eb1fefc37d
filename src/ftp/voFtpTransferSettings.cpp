// The settings a transfer needs, each sent only where the server was told otherwise: in
// step, or with pipelining in one write with the transfer's passive command (one round
// trip for all of them, the replies still read one at a time and in order).

#include "ftp/voFtp.h"

#include "ftp/voFtpUtils.h"

#include <utility>

namespace vo {

namespace {

const char* TransferTypeLetter(TvoFtpTransferType AType)
{
  return AType == TvoFtpTransferType::ttAscii ? "A" : "I";
}

const char* TransferModeLetter(TvoFtpTransferMode AMode)
{
  switch (AMode) {
  case TvoFtpTransferMode::tmBlock:
    return "B";
  case TvoFtpTransferMode::tmCompressed:
    return "C";
  case TvoFtpTransferMode::tmDeflate:
    return "Z";
  case TvoFtpTransferMode::tmStream:
    break;
  }
  return "S";
}

const char* TransferStructureLetter(TvoFtpTransferStructure AStructure)
{
  switch (AStructure) {
  case TvoFtpTransferStructure::tsRecord:
    return "R";
  case TvoFtpTransferStructure::tsPage:
    return "P";
  case TvoFtpTransferStructure::tsFile:
    break;
  }
  return "F";
}

} // namespace

void TvoFtp::SendSetting(const char* AName, const char* AValue, std::optional<std::string>& ATold)
{
  // Each round trip costs a whole network delay per file on a real link.
  if (ATold == AValue)
    return;
  CheckConnected();
  try {
    SendCommandCheck(std::string(AName) + " " + AValue, {200, 500, 502});
    ATold = AValue;
  } catch (const EvoSocketError&) {
    // Settings go through the silent exchange; unanswered, it is tried again next time.
  } catch (const EvoSSPIError&) {
  }
}

void TvoFtp::SendTransferSettings()
{
  if (FPipelineCommands && !FPipeliningFailed) {
    SendSettingsPipelined();
    if (UseTLS() != ctNone)
      SendProtectionLevel();
    return;
  }
  if (!FFactsOptionsDue.empty())
    SendSilentCommand(std::exchange(FFactsOptionsDue, {}), {200});
  SendSetting("MODE", TransferModeLetter(FTransferMode), FTold.Mode);
  SendSetting("STRU", TransferStructureLetter(FTransferStructure), FTold.Structure);
  SendSetting("TYPE", TransferTypeLetter(FTransferType), FTold.Type);
  if (UseTLS() == ctNone)
    return;
  SendSetting("PBSZ", "0", FTold.ProtectionBufferSize);
  SendProtectionLevel();
}

void TvoFtp::SendProtectionLevel()
{
  const char* level = FDataProtection ? "P" : "C";
  if (FTold.Protection == level)
    return;
  // Until a PROT is accepted, the server's level is not known.
  FTold.Protection.reset();
  // A refused protection must end the transfer before any data could go in the clear.
  if (FDataProtection)
    SendCommandCheck("PROT P", {200});
  else
    SendSilentCommand("PROT C", {200});
  if (LastResponseCode() == 200)
    FTold.Protection = level;
}

void TvoFtp::TellTransferType()
{
  // The answer counts in the current type (ASCII sizes differ), so a refusal is not
  // passed over.
  const char* type = TransferTypeLetter(FTransferType);
  if (FTold.Type == type)
    return;
  SendCommandCheckFmt("TYPE %s", {200}, type);
  FTold.Type = type;
}

std::vector<TvoFtp::TPendingSetting> TvoFtp::PendingSettings()
{
  std::vector<TPendingSetting> pending;
  // Told nothing to remember: the facts are asked once a session either way.
  if (!FFactsOptionsDue.empty())
    pending.emplace_back(std::exchange(FFactsOptionsDue, {}), nullptr);
  const auto add = [&pending](const char* AName, const char* AValue, std::optional<std::string>& ATold) {
    if (ATold != AValue)
      pending.emplace_back(std::string(AName) + " " + AValue, &ATold);
  };
  add("MODE", TransferModeLetter(FTransferMode), FTold.Mode);
  add("STRU", TransferStructureLetter(FTransferStructure), FTold.Structure);
  add("TYPE", TransferTypeLetter(FTransferType), FTold.Type);
  if (UseTLS() != ctNone)
    add("PBSZ", "0", FTold.ProtectionBufferSize);
  return pending;
}

void TvoFtp::SendSettingsPipelined()
{
  const std::vector<TPendingSetting> pending = PendingSettings();
  const char* level = FDataProtection ? "P" : "C";
  const bool protect = UseTLS() != ctNone && FTold.Protection != level;
  if (pending.empty() && !protect)
    return;
  CheckConnected();
  TExchangeScope exchange(*this);
  ResetReplyScan();
  std::vector<std::string> commands;
  commands.reserve(pending.size() + 2);
  for (const auto& [command, told] : pending)
    commands.push_back(command);
  if (protect)
    commands.push_back(std::string("PROT ") + level);
  if (std::string passive = PassiveCommandWithSettings(); !passive.empty())
    commands.push_back(std::move(passive));
  SendPipelined(commands);
  if (!TakeSettingReplies(pending) || (protect && !TakeProtectionReply(level))) {
    FPipeliningFailed = true;
    FPassiveAhead = {};
    return;
  }
  TakePassiveAhead();
}

bool TvoFtp::TakeSettingReplies(const std::vector<TPendingSetting>& APending)
{
  for (const auto& [command, told] : APending) {
    try {
      WaitNextReply({200, 500, 502});
      if (told != nullptr)
        *told = command.substr(command.find(' ') + 1);
    } catch (const EvoTcpClientError& error) {
      // Unanswered: the replies after it cannot be told apart any more. Refused: tried
      // again next time, as when sent alone.
      if (!IsReplyError(error))
        return false;
    } catch (const EvoSocketError&) {
      return false;
    } catch (const EvoSSPIError&) {
      return false;
    }
  }
  return true;
}

bool TvoFtp::TakeProtectionReply(const char* ALevel)
{
  // Until a PROT is accepted, the server's level is not known.
  FTold.Protection.reset();
  try {
    WaitNextReply({200});
    FTold.Protection = ALevel;
    return true;
  } catch (const EvoTcpClientError& error) {
    if (!IsReplyError(error))
      return false;
    // A refused PROT P must end the transfer before any data could go in the clear; the
    // passive command's answer behind it is read, so that the next command gets its own.
    if (FDataProtection) {
      PassPassiveReply();
      throw;
    }
  } catch (const EvoSocketError&) {
    if (FDataProtection)
      throw;
    return false;
  }
  return true;
}

void TvoFtp::PassPassiveReply() noexcept
{
  if (FPassiveAhead.Sent.empty())
    return;
  FPassiveAhead = {};
  try {
    DropAnsweredLines();
    WaitNextReply({227, 229});
  } catch (const Exception&) {
    // The refusal before it is the error to report.
  }
}

} // namespace vo
