#include "ftp/voFtp.h"

#include "net/voIpAddress.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"
#include "text/voUtils.h"

#include <algorithm>
#include <cstdint>

namespace vo {

namespace {

constexpr size_t kMaxArgumentText = 1000;

const TvoResponseCodes kReceivePreliminary = {125, 150, 154};
const TvoResponseCodes kSendPreliminary = {110, 125, 150};
const TvoResponseCodes kFinalTransferReplies = {225, 226, 250, 426, 450};
const TvoResponseCodes kAbortReplies = {225, 226};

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

// A decimal number with an optional sign and nothing else; false on overflow.
bool ParseInt64(const std::string& AText, int64_t& AValue)
{
  size_t i = !AText.empty() && (AText[0] == '-' || AText[0] == '+') ? 1 : 0;
  if (i == AText.size())
    return false;
  const bool negative = AText[0] == '-';
  int64_t value = 0;
  for (; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c < '0' || c > '9' || value > (INT64_MAX - (c - '0')) / 10)
      return false;
    value = value * 10 + (c - '0');
  }
  AValue = negative ? -value : value;
  return true;
}

// The argument of a PASV reply: after the first "(" (else the last space) up to ")".
std::string PassiveArgument(const std::string& AReply)
{
  size_t start = AReply.find('(');
  if (start == std::string::npos)
    start = AReply.rfind(' ');
  std::string argument = start == std::string::npos ? AReply : AReply.substr(start + 1, kMaxArgumentText);
  const size_t close = argument.find(')');
  if (close != std::string::npos)
    argument.resize(close);
  return argument;
}

// The part of a source stream from its position on, at most ALimit bytes (all when
// negative), seen as a stream of its own: a count limit that holds whatever stream
// layer reads it.
class TStreamWindow : public TStream {
public:
  TStreamWindow(TStream& ASource, int64_t ALimit)
    : FSource(ASource), FStart(ASource.Position()), FLimit(ALimit)
  {
  }

  int64_t Read(void* ABuffer, int64_t ACount) override
  {
    const int64_t left = Size() - Position();
    return FSource.Read(ABuffer, std::clamp<int64_t>(left, 0, ACount));
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    switch (AOrigin) {
    case TSeekOrigin::soBeginning:
      return FSource.Seek(FStart + AOffset, TSeekOrigin::soBeginning) - FStart;
    case TSeekOrigin::soCurrent:
      return FSource.Seek(AOffset, TSeekOrigin::soCurrent) - FStart;
    case TSeekOrigin::soEnd:
      break;
    }
    return FSource.Seek(FStart + Size() + AOffset, TSeekOrigin::soBeginning) - FStart;
  }
  int64_t Size() override
  {
    const int64_t available = std::max<int64_t>(FSource.Size() - FStart, 0);
    return FLimit < 0 ? available : std::min(available, FLimit);
  }
  void SetSize(int64_t) override {}

private:
  TStream& FSource;
  int64_t FStart;
  int64_t FLimit;
};

// The destination of a download from its position on, taking at most ALimit bytes (all
// when negative) and dropping what a stream layer delivers beyond them. Its size is what
// was written so far, so progress counts only the new bytes even when the destination
// already holds data behind its position.
class TWriteWindow : public TStream {
public:
  TWriteWindow(TStream& ADestination, int64_t ALimit)
    : FDestination(ADestination), FStart(ADestination.Position()), FLimit(ALimit)
  {
  }

  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* ABuffer, int64_t ACount) override
  {
    const int64_t position = Position();
    const int64_t room = FLimit < 0 ? ACount : std::clamp<int64_t>(FLimit - position, 0, ACount);
    if (room > 0)
      FDestination.WriteBuffer(ABuffer, room);
    FWritten = std::max(FWritten, Position());
    return ACount;
  }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    switch (AOrigin) {
    case TSeekOrigin::soBeginning:
      return FDestination.Seek(FStart + AOffset, TSeekOrigin::soBeginning) - FStart;
    case TSeekOrigin::soCurrent:
      return FDestination.Seek(AOffset, TSeekOrigin::soCurrent) - FStart;
    case TSeekOrigin::soEnd:
      break;
    }
    return FDestination.Seek(FStart + FWritten + AOffset, TSeekOrigin::soBeginning) - FStart;
  }
  int64_t Size() override { return FWritten; }
  void SetSize(int64_t) override {}

private:
  TStream& FDestination;
  int64_t FStart;
  int64_t FLimit;
  int64_t FWritten = 0;
};

} // namespace

void TvoFtp::RequirePassiveForProxy()
{
  if (!FPassiveMode && GetProxy())
    throw EvoFtpError("The passive FTP mode is required", ftePassiveModeRequired);
}

void TvoFtp::SendTransferSettings()
{
  SendSilentCommandFmt("MODE %s", {200, 500, 502}, TransferModeLetter(FTransferMode));
  SendSilentCommandFmt("STRU %s", {200, 500, 502}, TransferStructureLetter(FTransferStructure));
  SendSilentCommandFmt("TYPE %s", {200, 500, 502}, TransferTypeLetter(FTransferType));
  if (UseTLS() != ctNone) {
    SendSilentCommand("PBSZ 0", {200});
    SendSilentCommandFmt("PROT %s", {200}, FDataProtection ? "P" : "C");
  }
}

int64_t TvoFtp::SizeForProgress(const std::string& AName)
{
  if (!OnProgress)
    return 0;
  try {
    return QueryRemoteFileSize(AName);
  } catch (const EvoSocketError&) {
    return 0;
  }
}

int64_t TvoFtp::RemoteFileSize(const std::string& AName)
{
  TOperationScope busy(*this);
  return QueryRemoteFileSize(AName);
}

int64_t TvoFtp::QueryRemoteFileSize(const std::string& AName)
{
  SendCommandCheckFmt("TYPE %s", {200}, TransferTypeLetter(FTransferType));
  SendCommandCheckFmt("SIZE %s", {213}, AName);
  const std::string text = ResponseLines().Text();
  int64_t size = -1;
  if (!ParseInt64(text.size() > 3 ? Trim(text.substr(3, kMaxArgumentText)) : std::string(), size))
    return -1;
  return size;
}

std::string TvoFtp::CorrectPrivateAddress(const std::string& AAnnounced)
{
  if (!IsPrivateAddress(AAnnounced))
    return AAnnounced;
  const bool viaProxy = FProxySettings->ProxyType() != TvoFtpProxyType::ptNone && !FProxySettings->Server().empty();
  try {
    const std::string resolved = ResolveHost(viaProxy ? FProxySettings->Server() : Server(), false);
    if (!IsPrivateAddress(resolved))
      return resolved;
  } catch (const EvoSocketError&) {
    // The announced address is all there is.
  }
  return AAnnounced;
}

std::string TvoFtp::PassiveHostFor(const std::string& AAnnounced)
{
  if (FTrustPassiveHost)
    return CorrectPrivateAddress(AAnnounced);
  // A hostile server could name any host; the data goes where the control connection goes.
  if (!FTunnelTarget.empty())
    return FTunnelTarget;
  return GetConnection().PeerIP();
}

void TvoFtp::EnterPassiveMode(std::string& AHost, int32_t& APort)
{
  SendCommandCheck("PASV", {227});
  std::string lines;
  for (int32_t i = 0; i < ResponseLines().Count(); ++i)
    lines += (i ? "\r\n" : "") + ResponseLines()[i];
  std::string announced;
  ParseHostPortArgument(PassiveArgument(Trim(lines)), announced, APort);
  AHost = PassiveHostFor(announced);
}

void TvoFtp::SendPortCommand(const std::string& AHost, int32_t APort)
{
  SendCommandCheck("PORT " + FormatPortArgument(ResolveHost(AHost, false), APort), {200});
}

void TvoFtp::ListenForData(TvoTcpConnection& AConnection)
{
  const int32_t port = FDataPortBegin != 0 && FDataPortEnd != 0
                         ? AConnection.ListenInRange(FDataPortBegin, FDataPortEnd)
                         : AConnection.Listen(0);
  SendPortCommand(FDataHost.empty() ? AConnection.LocalBinding() : FDataHost, port);
}

bool TvoFtp::SendRestartIfNeeded(const std::string& ACommand)
{
  // APPE appends at the end of the remote file by itself; servers such as pyftpdlib
  // refuse it while a REST is pending.
  if (FRestartPosition <= 0 || ACommand.starts_with("APPE "))
    return false;
  SendCommandCheckFmt("REST %d", {350}, FRestartPosition);
  return true;
}

bool TvoFtp::SendRestartUnlessAborted(const std::string& ACommand)
{
  if (FAbortRequested)
    return false;
  const bool restarted = SendRestartIfNeeded(ACommand);
  if (!FAbortRequested)
    return true;
  // Left standing, the position would apply to whatever transfer comes next.
  if (restarted)
    SendSilentCommand("REST 0", {350});
  return false;
}

void TvoFtp::SendTransferCommand(const std::string& ACommand)
{
  ResetReplyScan();
  SendCommand(ACommand);
  FTransferStage = TTransferStage::tsDataWait;
}

void TvoFtp::WaitPreliminaryReply(const TvoResponseCodes& APreliminary)
{
  FTransferStage = TTransferStage::tsControlWait;
  WaitReplyFrom(APreliminary);
  FTransferStage = TTransferStage::tsDataWait;
}

void TvoFtp::ActOnRequestedAbort()
{
  if (!FAbortRequested)
    return;
  FAbortRequested = false;
  AbortDataConnection();
}

void TvoFtp::AbortDataConnection()
{
  SendCommand("ABOR");
  FDataConnection->Abort();
}

void TvoFtp::PrepareListeningDataConnection(TvoTcpConnection& AConnection, int64_t ATotalBytes)
{
  AConnection.SetNetworkStream(CreateDataStream(true));
  ConfigureDataConnection(AConnection, ATotalBytes);
}

void TvoFtp::ApplyConnectionLimits(TvoTcpConnection& AConnection)
{
  AConnection.SetTimeOut(TimeOut());
  AConnection.SetBatchSize(GetBatchSize());
  AConnection.SetBitsPerSec(BitsPerSec());
  AConnection.SetDisableGuiProcessing(DisableGuiProcessing());
  AConnection.SetLocalBinding(GetConnection().LocalIP());
  // The data connection's waits count against the operation that opened it.
  AConnection.ShareOperationClock(GetConnection());
}

void TvoFtp::ConfigureDataConnection(TvoTcpConnection& AConnection, int64_t ATotalBytes)
{
  ApplyConnectionLimits(AConnection);
  AConnection.SetReadUntilClose(true);
  AConnection.SetKeepOpenOnPeerClose(true);
  AConnection.OnProgress = [this](TObject*, int64_t ABytesProceed, int64_t ATotal) {
    DoProgress(ABytesProceed, ATotal);
  };
  AConnection.InitProgress(FRestartPosition, ATotalBytes);
}

void TvoFtp::PrepareDataConnection(TvoTcpConnection& AConnection, const std::string& AHost, int32_t APort,
                                   int64_t ATotalBytes)
{
  std::unique_ptr<TvoNetworkStream> stream = CreateDataStream(false);
  // Like the control connection, a data connection through a proxy's tunnel does not
  // also go through the SOCKS firewall: a SOCKS request inside the tunnel would reach
  // the FTP server.
  if (!GetProxy() && !FirewallSettings().Server().empty())
    stream = CreateSocksStream(std::move(stream), AHost, APort);
  AConnection.SetNetworkStream(std::move(stream));
  ConfigureDataConnection(AConnection, ATotalBytes);
}

bool TvoFtp::OpenPassiveDataConnection(const std::string& ACommand, const TvoResponseCodes& APreliminary,
                                       int64_t ATotalBytes)
{
  auto connection = std::make_unique<TvoTcpClientConnection>();
  TvoTcpClientConnection& data = *connection;
  FDataConnection = std::move(connection);
  std::string host;
  int32_t port = 0;
  EnterPassiveMode(host, port);
  if (FAbortRequested)
    return false;
  TvoTcpProxy* proxy = GetProxy();
  if (proxy) {
    // The CONNECT exchange already waits, so it must run with the component's time-out.
    data.SetNetworkStream(std::make_unique<TvoNetworkStream>());
    ApplyConnectionLimits(data);
    proxy->OpenTunnelFor(&data, host, port);
  }
  PrepareDataConnection(data, host, port, ATotalBytes);
  if (!SendRestartUnlessAborted(ACommand))
    return false;
  SendTransferCommand(ACommand);
  // The preliminary reply is read whatever became of the connect, so that the control
  // connection stays in step; its refusal is the more telling error.
  std::exception_ptr connectError;
  try {
    if (proxy)
      data.ResumeSession();
    else if (!FirewallSettings().Server().empty()) {
      data.Open(ResolveHost(FirewallSettings().Server(), UseIpV6()), FirewallSettings().Port());
      // A TLS stream inside the SOCKS stream starts its handshake only once the tunnel
      // is up; run it now, before the first read waits for the server.
      if (data.Active())
        data.DispatchPendingAction();
    } else
      data.Open(ResolveHost(host, UseIpV6()), port);
  } catch (const Exception&) {
    connectError = std::current_exception();
  }
  WaitPreliminaryReply(APreliminary);
  if (connectError)
    std::rethrow_exception(connectError);
  ActOnRequestedAbort();
  return true;
}

bool TvoFtp::OpenActiveDataConnection(const std::string& ACommand, const TvoResponseCodes& APreliminary,
                                      int64_t ATotalBytes)
{
  auto connection = std::make_unique<TvoTcpServerConnection>();
  TvoTcpServerConnection& data = *connection;
  FDataConnection = std::move(connection);
  PrepareListeningDataConnection(data, ATotalBytes);
  ListenForData(data);
  if (!SendRestartUnlessAborted(ACommand))
    return false;
  SendTransferCommand(ACommand);
  WaitPreliminaryReply(APreliminary);
  ActOnRequestedAbort();
  data.AcceptConnection();
  return true;
}

bool TvoFtp::OpenDataConnection(const std::string& ACommand, const TvoResponseCodes& APreliminary,
                                int64_t ATotalBytes)
{
  if (FAbortRequested)
    return false;
  if (FPassiveMode)
    return OpenPassiveDataConnection(ACommand, APreliminary, ATotalBytes);
  return OpenActiveDataConnection(ACommand, APreliminary, ATotalBytes);
}

void TvoFtp::WaitFinalTransferReply(bool AAborSent)
{
  WaitReplyFrom(kFinalTransferReplies);
  const int32_t code = LastResponseCode();
  // Without an ABOR of ours, "transfer aborted" means the transfer failed, and no
  // answer to an ABOR will follow.
  if (!AAborSent && (code == 426 || code == 450))
    RaiseReplyError();
  if ((FDataConnection->Aborted() && code == 226) || code == 426 || code == 450)
    WaitReplyFrom(kAbortReplies);
}

void TvoFtp::DrainFinalReply() noexcept
{
  // After a failed data phase the server still sends its verdict on the transfer; read
  // it now so that it is not taken for the reply to the next command. Any code ends the
  // wait: one outside the list is read all the same before it is refused.
  try {
    if (Active())
      WaitReplyFrom(kFinalTransferReplies);
  } catch (const std::exception&) {
    // The failure of the data phase is the one to report.
  }
}

void TvoFtp::CloseDataConnection()
{
  if (FDataConnection && FDataConnection->Active())
    FDataConnection->Close(true);
}

TvoFtp::TTransferScope::TTransferScope(TvoFtp& AFtp) noexcept
  : FFtp(AFtp), FOutermost(AFtp.FTransferStage == TTransferStage::tsNone)
{
  if (!FOutermost)
    return;
  FFtp.FTransferStage = TTransferStage::tsControlWait;
  FFtp.FAbortRequested = false;
}

TvoFtp::TTransferScope::~TTransferScope()
{
  if (!FOutermost)
    return;
  FFtp.FTransferStage = TTransferStage::tsNone;
  FFtp.FAbortRequested = false;
}

namespace {

// Frees the data connection when the transfer leaves, however it leaves.
class TDataConnectionRelease {
public:
  explicit TDataConnectionRelease(std::unique_ptr<TvoTcpConnection>& AConnection) noexcept : FConnection(AConnection) {}
  ~TDataConnectionRelease() { FConnection.reset(); }
  TDataConnectionRelease(const TDataConnectionRelease&) = delete;
  TDataConnectionRelease& operator=(const TDataConnectionRelease&) = delete;

private:
  std::unique_ptr<TvoTcpConnection>& FConnection;
};

} // namespace

void TvoFtp::ReceiveOverDataChannel(const std::string& ACommand, TStream& AStream, int64_t ACount,
                                    int64_t ATotalBytes)
{
  TOperationScope busy(*this);
  RunReceive(ACommand, AStream, ACount, ATotalBytes);
}

void TvoFtp::RunReceive(const std::string& ACommand, TStream& AStream, int64_t ACount, int64_t ATotalBytes)
{
  TTransferScope transfer(*this);
  RequirePassiveForProxy();
  if (FAbortRequested)
    return;
  SendTransferSettings();
  TDataConnectionRelease release(FDataConnection);
  if (!OpenDataConnection(ACommand, kReceivePreliminary, ATotalBytes))
    return;
  TvoTcpConnection& data = *FDataConnection;
  if (data.Active() || (data.HasNetworkStream() && data.NetworkStream().HasBufferedData())) {
    AStream.SetPosition(FRestartPosition);
    TWriteWindow window(AStream, ACount);
    data.SetExpectedSize(ACount);
    try {
      data.ReadData(&window);
    } catch (const Exception&) {
      FRestartPosition = AStream.Position();
      FTransferStage = TTransferStage::tsFinal;
      CloseDataConnection();
      DrainFinalReply();
      throw;
    }
    FRestartPosition = AStream.Position();
  }
  // From here on the control connection waits for the verdict; an ABOR sent into that
  // wait would collide with it, and there is no data left to stop.
  FTransferStage = TTransferStage::tsFinal;
  const bool limited = !data.Aborted() && ACount >= 0;
  if (limited)
    SendCommand("ABOR");
  CloseDataConnection();
  WaitFinalTransferReply(limited || data.Aborted());
}

void TvoFtp::SendOverDataChannel(const std::string& ACommand, TStream& AStream, int64_t ACount)
{
  TOperationScope busy(*this);
  RunSend(ACommand, AStream, ACount);
}

void TvoFtp::RunSend(const std::string& ACommand, TStream& AStream, int64_t ACount)
{
  TTransferScope transfer(*this);
  RequirePassiveForProxy();
  if (FAbortRequested)
    return;
  SendTransferSettings();
  TDataConnectionRelease release(FDataConnection);
  if (!OpenDataConnection(ACommand, kSendPreliminary, AStream.Size()))
    return;
  TvoTcpConnection& data = *FDataConnection;
  if (data.Active()) {
    AStream.SetPosition(FRestartPosition);
    // The window holds the count; the stream layers need not.
    TStreamWindow window(AStream, ACount);
    try {
      data.WriteData(&window);
    } catch (const Exception&) {
      FRestartPosition = AStream.Position();
      FTransferStage = TTransferStage::tsFinal;
      CloseDataConnection();
      DrainFinalReply();
      throw;
    }
    FRestartPosition = AStream.Position();
    if (ProtectsData())
      FinishProtectedUpload(data);
    CloseDataConnection();
  }
  FTransferStage = TTransferStage::tsFinal;
  WaitFinalTransferReply(data.Aborted());
}

void TvoFtp::RetrieveFile(const std::string& AName, TStream& AStream, int64_t APosition, int64_t ACount)
{
  // The stream grows with the data; made long enough for the whole count beforehand, it
  // would keep zeros behind the last byte of a shorter file.
  TOperationScope busy(*this);
  TTransferScope transfer(*this);
  FRestartPosition = APosition;
  const int64_t totalBytes = SizeForProgress(AName);
  RunReceive(Format("RETR %s", AName), AStream, ACount, totalBytes);
}

void TvoFtp::StoreFile(TStream& AStream, const std::string& AName, int64_t APosition, int64_t ACount)
{
  TOperationScope busy(*this);
  FRestartPosition = APosition;
  RunSend((APosition > 0 ? "APPE " : "STOR ") + AName, AStream, ACount);
}

void TvoFtp::ReadList(TStringList& AList, const std::string& APathMask, bool ADetailed)
{
  TOperationScope busy(*this);
  ReceiveList(AList, APathMask, ADetailed);
}

void TvoFtp::ReceiveList(TStringList& AList, const std::string& APathMask, bool ADetailed)
{
  FRestartPosition = 0;
  std::string command = ADetailed ? "LIST" : "NLST";
  const std::string mask = Trim(APathMask);
  if (!mask.empty())
    command += " " + mask;
  TMemoryStream received;
  RunReceive(command, received, -1, 0);
  received.SetPosition(0);
  TvoStringsUtils lines(AList, GetResponseCharSet(received));
  lines.LoadFromStream(received);
}

void TvoFtp::AbortTransfer()
{
  if (!GetConnection().Active())
    return;
  switch (FTransferStage) {
  case TTransferStage::tsControlWait:
    // An ABOR written now would land inside the exchange the control connection waits in.
    FAbortRequested = true;
    break;
  case TTransferStage::tsDataWait:
    if (FDataConnection && !FDataConnection->Aborted())
      AbortDataConnection();
    break;
  case TTransferStage::tsNone:
  case TTransferStage::tsFinal:
    break;
  }
}

} // namespace vo
