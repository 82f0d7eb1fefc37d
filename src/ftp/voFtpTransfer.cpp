#include "ftp/voFtp.h"

#include "ftp/voFtpTransferState.h"
#include "net/voIpAddress.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"
#include "text/voUtils.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vo {

namespace {

constexpr size_t kMaxArgumentText = 1000;

const TvoResponseCodes kReceivePreliminary = {125, 150, 154};
const TvoResponseCodes kSendPreliminary = {110, 125, 150};
const TvoResponseCodes kFinalTransferReplies = {225, 226, 250, 426, 450};
// The first reply after an ABOR of ours: the verdict on the transfer or the ABOR's own.
const TvoResponseCodes kRepliesAfterAbor = {225, 226, 250, 426, 450, 451};
// The second one, when it has already come.
const TvoResponseCodes kSecondReplyAfterAbor = {225, 226, 426, 451};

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
  TStreamWindow(TStream& ASource, int64_t ALimit) : FSource(ASource), FStart(ASource.Position()), FLimit(ALimit) {}

  int64_t Read(void* ABuffer, int64_t ACount) override
  {
    // Without a limit the source's own end is the window's: no size to ask per read.
    if (FLimit < 0)
      return FSource.Read(ABuffer, ACount);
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
  bool AcceptsPipe() override { return FDestination.AcceptsPipe(); }
  void WriteFromPipe(int APipe, int64_t ACount) override
  {
    // Bytes past the limit must be dropped: the buffered way does that.
    if (FLimit >= 0 && Position() + ACount > FLimit) {
      TStream::WriteFromPipe(APipe, ACount);
      return;
    }
    FDestination.WriteFromPipe(APipe, ACount);
    FWritten = std::max(FWritten, Position());
  }

private:
  TStream& FDestination;
  int64_t FStart;
  int64_t FLimit;
  int64_t FWritten = 0;
};

// What a stream layer delivers into it is dropped.
class TDiscardStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t ACount) override { return ACount; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  int64_t Size() override { return 0; }
  void SetSize(int64_t) override {}
};

// What may still come on an aborted data connection before the server closes it.
constexpr int64_t kAbortedDataDrainLimit = int64_t{8} * 1024 * 1024;
constexpr int32_t kAbortedDataDrainWait = 2000;

} // namespace

void TvoFtp::RequirePassiveForProxy()
{
  if (!FPassiveMode && GetProxy())
    throw EvoFtpError("The passive FTP mode is required", ftePassiveModeRequired);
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
  TellTransferType();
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
    std::string resolved = ResolveHost(viaProxy ? FProxySettings->Server() : Server(), false);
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
  ReadPassiveReply(lines, AHost, APort);
}

void TvoFtp::ReadPassiveReply(const std::string& AReply, std::string& AHost, int32_t& APort)
{
  std::string announced;
  ParseHostPortArgument(PassiveArgument(Trim(AReply)), announced, APort);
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
  AnnounceDataPort(FDataHost.empty() ? AConnection.LocalBinding() : FDataHost, port);
}

bool TvoFtp::SendRestartIfNeeded(const std::string& ACommand)
{
  // APPE appends at the end of the remote file by itself; servers such as pyftpdlib
  // refuse it while a REST is pending.
  const int64_t position = RestartPosition();
  if (position <= 0 || ACommand.starts_with("APPE "))
    return false;
  SendCommandCheckFmt("REST %d", {350}, position);
  return true;
}

bool TvoFtp::SendRestartUnlessAborted(const std::string& ACommand)
{
  if (Transfer().AbortRequested())
    return false;
  const bool restarted = SendRestartIfNeeded(ACommand);
  if (!Transfer().AbortRequested())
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
  Transfer().SetStage(TvoFtpTransferState::TStage::tsDataWait);
}

void TvoFtp::WaitPreliminaryReply(const TvoResponseCodes& APreliminary)
{
  Transfer().SetStage(TvoFtpTransferState::TStage::tsControlWait);
  try {
    WaitReplyFrom(APreliminary);
  } catch (const EvoTcpClientError&) {
    // The data connection of a refused command is closed unused; some servers answer
    // that with a 226 of their own.
    const TvoTcpConnection* data = Transfer().DataConnection();
    FOwedRefusalVerdict = LastResponseCode() >= 400 && data && data->Active();
    throw;
  }
  Transfer().SetStage(TvoFtpTransferState::TStage::tsDataWait);
}

void TvoFtp::ActOnRequestedAbort()
{
  if (Transfer().TakeAbortRequest())
    AbortDataConnection();
}

void TvoFtp::AbortDataConnection()
{
  SendAbor();
  Transfer().DataConnection()->Abort();
}

void TvoFtp::SendAbor()
{
  SendCommand("ABOR");
  Transfer().SetAborSent();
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
  AConnection.InitProgress(Transfer().StartPosition(), ATotalBytes);
}

void TvoFtp::PrepareDataConnection(TvoTcpConnection& AConnection, const std::string& AHost, int32_t APort,
                                   int64_t ATotalBytes)
{
  // A tunnel keeps the plain stream the proxy opened it with. Like the control
  // connection, a data connection through a proxy's tunnel does not also go through the
  // SOCKS firewall: a SOCKS request inside the tunnel would reach the FTP server.
  if (!GetProxy()) {
    // Connected in the clear even when protected: TLS starts once the transfer
    // command is out (StartDataProtection).
    std::unique_ptr<TvoNetworkStream> stream = std::make_unique<TvoNetworkStream>();
    if (!FirewallSettings().Server().empty())
      stream = CreateSocksStream(std::move(stream), AHost, APort);
    AConnection.SetNetworkStream(std::move(stream));
  }
  ConfigureDataConnection(AConnection, ATotalBytes);
}

void TvoFtp::StartDataProtection(TvoTcpConnection& AConnection)
{
  if (!ProtectsData() || !AConnection.Active())
    return;
  AConnection.SetNetworkStream(CreateDataStream(false));
  AConnection.StartSession();
}

void TvoFtp::FinishDataProtection(TvoTcpConnection& AConnection)
{
  if (ProtectsData() && AConnection.Active())
    AConnection.FinishSession();
}

bool TvoFtp::OpenPassiveDataConnection(const std::string& ACommand, const TvoResponseCodes& APreliminary,
                                       int64_t ATotalBytes)
{
  auto connection = std::make_unique<TvoTcpClientConnection>();
  TvoTcpClientConnection& data = *connection;
  Transfer().AdoptDataConnection(std::move(connection));
  std::string host;
  int32_t port = 0;
  RequestPassiveAddress(host, port);
  if (Transfer().AbortRequested())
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
    if (!proxy && !FirewallSettings().Server().empty())
      data.Open(ResolveHost(FirewallSettings().Server(), UseIpV6()), FirewallSettings().Port());
    else if (!proxy)
      data.Open(ResolveHost(host, UseIpV6()), port);
    // The ClientHello goes now, so that the server's answer travels while the
    // preliminary reply does: a round trip less per file. Not earlier: some servers
    // (pyftpdlib) drop a data connection whose handshake comes before the command.
    StartDataProtection(data);
  } catch (const Exception&) {
    connectError = std::current_exception();
  }
  // The rest of the handshake waits for this reply: a server that refuses the command
  // (a missing file, a folder it may not write) never answers a handshake on the
  // connection it has stopped listening for, and its refusal must end the transfer at
  // once instead of after the time-out.
  WaitPreliminaryReply(APreliminary);
  if (connectError)
    std::rethrow_exception(connectError);
  ActOnRequestedAbort();
  if (!Transfer().AborSent())
    FinishDataProtection(data);
  return true;
}

bool TvoFtp::OpenActiveDataConnection(const std::string& ACommand, const TvoResponseCodes& APreliminary,
                                      int64_t ATotalBytes)
{
  auto connection = std::make_unique<TvoTcpServerConnection>();
  TvoTcpServerConnection& data = *connection;
  Transfer().AdoptDataConnection(std::move(connection));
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

bool TvoFtp::OpenDataConnection(const std::string& ACommand, const TvoResponseCodes& APreliminary, int64_t ATotalBytes)
{
  if (Transfer().AbortRequested())
    return false;
  if (FPassiveMode)
    return OpenPassiveDataConnection(ACommand, APreliminary, ATotalBytes);
  return OpenActiveDataConnection(ACommand, APreliminary, ATotalBytes);
}

void TvoFtp::WaitFinalTransferReply()
{
  if (Transfer().AborSent()) {
    WaitRepliesAfterAbor();
    return;
  }
  WaitReplyFrom(kFinalTransferReplies);
  // Without an ABOR of ours, "transfer aborted" means the transfer failed, and no
  // answer to an ABOR will follow.
  const int32_t code = LastResponseCode();
  if (code == 426 || code == 450)
    RaiseReplyError();
}

void TvoFtp::WaitRepliesAfterAbor()
{
  // Servers differ in the order and the codes of the two replies, and a few send only
  // one: waiting for a second that may never come would cost a whole time-out.
  FOwedAbortReplies = 0;
  WaitReplyFrom(kRepliesAfterAbor);
  FOwedAbortReplies = 1;
  const int32_t first = LastResponseCode();
  TStringList& lines = ResponseLines();
  for (int32_t i = FReplyScanIndex; i < lines.Count() && FOwedAbortReplies > 0; ++i) {
    const int32_t code = GetResponseCode(lines[i]);
    // Continuation and preliminary lines are no reply.
    if (code < 200)
      continue;
    if (!IsCodeInList(code, kSecondReplyAfterAbor))
      break;
    FReplyScanIndex = i + 1;
    FOwedAbortReplies = 0;
  }
  SetLastResponseCode(first);
}

void TvoFtp::DrainFinalReply() noexcept
{
  // After a failed data phase the server still sends its verdict on the transfer; read
  // it now so that it is not taken for the reply to the next command. Any code ends the
  // wait: one outside the list is read all the same before it is refused.
  try {
    if (!Active())
      return;
    if (Transfer().AborSent())
      WaitRepliesAfterAbor();
    else
      WaitReplyFrom(kFinalTransferReplies);
  } catch (const std::exception&) {
    // The failure of the data phase is the one to report.
  }
}

TvoFtp::TTransferScope::TTransferScope(TvoFtp& AFtp, int64_t AStartPosition, int64_t ACount)
  : FFtp(AFtp), FOutermost(!AFtp.FTransfer)
{
  if (FOutermost)
    FFtp.FTransfer = std::make_unique<TvoFtpTransferState>(AStartPosition, ACount);
}

TvoFtp::TTransferScope::~TTransferScope()
{
  if (!FOutermost)
    return;
  FFtp.FRestartPosition = FFtp.FTransfer->Position();
  // The data connection goes with the transfer, however it leaves.
  FFtp.FTransfer.reset();
}

void TvoFtp::ReceiveOverDataChannel(const std::string& ACommand, TStream& AStream, int64_t ACount, int64_t ATotalBytes)
{
  TOperationScope busy(*this);
  TTransferScope transfer(*this, FRestartPosition, ACount);
  RunReceive(ACommand, AStream, ATotalBytes);
}

void TvoFtp::RunReceive(const std::string& ACommand, TStream& AStream, int64_t ATotalBytes)
{
  RequirePassiveForProxy();
  RequireUsableDataCommands();
  if (Transfer().AbortRequested())
    return;
  SendTransferSettings();
  if (!OpenDataConnection(ACommand, kReceivePreliminary, ATotalBytes))
    return;
  TvoTcpConnection& data = *Transfer().DataConnection();
  if (data.Active() || (data.HasNetworkStream() && data.NetworkStream().HasBufferedData()))
    ReceiveData(data, AStream);
  // From here on the control connection waits for the verdict; an ABOR sent into that
  // wait would collide with it, and there is no data left to stop.
  Transfer().SetStage(TvoFtpTransferState::TStage::tsFinal);
  // The count is reached (or the file ended first): the server must stop sending.
  if (!Transfer().AborSent() && Transfer().Limited())
    SendAbor();
  DrainAbortedData();
  Transfer().CloseDataConnection();
  if (!Transfer().AborSent())
    SendAfterData();
  try {
    WaitFinalTransferReply();
  } catch (const EvoTcpClientError& error) {
    PassPipelinedReplies(error);
    throw;
  } catch (...) {
    FPassiveAhead = {};
    throw;
  }
  TakePassiveAhead();
}

void TvoFtp::DrainAbortedData()
{
  // A server still writing into a data connection closed under it may end the whole
  // session (ProFTPD over TLS does, on a busy machine): it is left to close it first.
  TvoTcpConnection* data = Transfer().DataConnection();
  if (!Transfer().AborSent() || !data || !data->Active())
    return;
  data->ClearAborted();
  data->OnProgress = nullptr;
  data->SetExpectedSize(data->NetworkStream().BytesTransferred() + kAbortedDataDrainLimit);
  // A server that neither sends nor closes is not waited for long.
  const int32_t timeOut = data->TimeOut();
  data->SetTimeOut(std::min(timeOut, kAbortedDataDrainWait));
  TDiscardStream discarded;
  try {
    data->ReadData(&discarded);
  } catch (const Exception&) {
    // The server's verdict tells how the transfer ended.
  }
  data->SetTimeOut(timeOut);
}

void TvoFtp::ReceiveData(TvoTcpConnection& AData, TStream& AStream)
{
  AStream.SetPosition(Transfer().StartPosition());
  TWriteWindow window(AStream, Transfer().Count());
  AData.SetExpectedSize(Transfer().Count());
  try {
    AData.ReadData(&window);
  } catch (const Exception&) {
    EndFailedDataPhase(AStream);
    throw;
  }
  Transfer().SetEndPosition(AStream.Position());
}

void TvoFtp::EndFailedDataPhase(TStream& AStream)
{
  Transfer().SetEndPosition(AStream.Position());
  Transfer().SetStage(TvoFtpTransferState::TStage::tsFinal);
  try {
    Transfer().CloseDataConnection();
  } catch (const Exception&) {
    // The failure of the data phase is the one to report.
  }
  DrainFinalReply();
}

void TvoFtp::SendOverDataChannel(const std::string& ACommand, TStream& AStream, int64_t ACount)
{
  TOperationScope busy(*this);
  TTransferScope transfer(*this, FRestartPosition, ACount);
  RunSend(ACommand, AStream);
}

void TvoFtp::RunSend(const std::string& ACommand, TStream& AStream)
{
  RequirePassiveForProxy();
  RequireUsableDataCommands();
  if (Transfer().AbortRequested())
    return;
  SendTransferSettings();
  if (!OpenDataConnection(ACommand, kSendPreliminary, AStream.Size()))
    return;
  TvoTcpConnection& data = *Transfer().DataConnection();
  if (data.Active())
    SendData(data, AStream);
  Transfer().SetStage(TvoFtpTransferState::TStage::tsFinal);
  WaitFinalTransferReply();
}

void TvoFtp::SendData(TvoTcpConnection& AData, TStream& AStream)
{
  AStream.SetPosition(Transfer().StartPosition());
  // The window holds the count; the stream layers need not.
  TStreamWindow window(AStream, Transfer().Count());
  try {
    AData.WriteData(&window);
  } catch (const Exception&) {
    EndFailedDataPhase(AStream);
    throw;
  }
  Transfer().SetEndPosition(AStream.Position());
  if (ProtectsData())
    FinishProtectedUpload(AData);
  Transfer().CloseDataConnection();
}

void TvoFtp::RetrieveFile(const std::string& AName, TStream& AStream, int64_t APosition, int64_t ACount)
{
  // The stream grows with the data; made long enough for the whole count beforehand, it
  // would keep zeros behind the last byte of a shorter file.
  TOperationScope busy(*this);
  TTransferScope transfer(*this, APosition, ACount);
  const int64_t totalBytes = SizeForProgress(AName);
  RunReceive(Format("RETR %s", AName), AStream, totalBytes);
}

void TvoFtp::StoreFile(TStream& AStream, const std::string& AName, int64_t APosition, int64_t ACount)
{
  TOperationScope busy(*this);
  TTransferScope transfer(*this, APosition, ACount);
  RunSend((APosition > 0 ? "APPE " : "STOR ") + AName, AStream);
}

void TvoFtp::ReadList(TStringList& AList, const std::string& APathMask, bool ADetailed)
{
  TOperationScope busy(*this);
  ReceiveList(AList, APathMask, ADetailed);
}

void TvoFtp::AbortTransfer()
{
  if (!FTransfer || !GetConnection().Active())
    return;
  switch (FTransfer->Stage()) {
  case TvoFtpTransferState::TStage::tsControlWait:
    // An ABOR written now would land inside the exchange the control connection waits in.
    FTransfer->RequestAbort();
    break;
  case TvoFtpTransferState::TStage::tsDataWait:
    if (!FTransfer->AborSent() && FTransfer->DataConnection())
      AbortDataConnection();
    break;
  case TvoFtpTransferState::TStage::tsFinal:
    break;
  }
}

} // namespace vo
