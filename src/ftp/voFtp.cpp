#include "ftp/voFtp.h"
#include "ftp/voFtpParserRegistry.h"

#include "client/voHttpProxy.h"
#include "ftp/voFtpListingParser.h"
#include "ftp/voFtpTransferState.h"
#include "net/voIpAddress.h"
#include "net/voSocketUtils.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"
#include "text/voTranslator.h"
#include "text/voUtils.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vo {

namespace {

constexpr int32_t kDefaultFtpPort = 21;
// Limits how far CurrentDirectory looks for the closing quote, counted from the opening one.
constexpr size_t kMaxQuotedPath = 1000;

// The path between the first two double quotes of a PWD reply; empty when none.
std::string QuotedPathIn(const std::string& AText)
{
  const size_t open = AText.find('"');
  if (open == std::string::npos)
    return {};
  const std::string rest = AText.substr(open + 1, kMaxQuotedPath);
  const size_t close = rest.find('"');
  if (close == std::string::npos)
    return {};
  return rest.substr(0, close);
}

bool IsDigit(char AChar) noexcept
{
  return AChar >= '0' && AChar <= '9';
}

// What servers answer ABOR with, and the verdict on the transfer it ended; after an ABOR
// of ours they may come in front of the next command's reply.
const TvoResponseCodes kAbortAnswers = {225, 226, 426, 451};

// The single-entry list {1} is a marker rather than a reply code: with it TakeReply does not raise
// for an unlisted code, so the wait goes on reading.
bool IsCollectAllList(const TvoResponseCodes& ACodes)
{
  return ACodes.size() == 1 && ACodes[0] == 1;
}

bool AcceptsPreliminary(const TvoResponseCodes& ACodes)
{
  return std::any_of(ACodes.begin(), ACodes.end(), [](int32_t ACode) { return ACode >= 100 && ACode < 200; });
}

} // namespace

// GetConnection is virtual, but inside this body it already resolves to the TvoFtp override, which
// creates the control connection on this first call.
TvoFtp::TvoFtp(TComponent* AOwner)
  : TvoTcpCommandClient(AOwner), FProxySettings(std::make_unique<TvoFtpProxySettings>())
{
  // The base constructor could only reach its own connection; the control connection
  // gets the component defaults here.
  TvoTcpClientConnection& control = GetConnection();
  control.SetBatchSize(8192);
  control.SetTimeOut(60000);
  control.SetUseIpV6(false);
  control.SetBitsPerSec(0);
  SetPort(kDefaultFtpPort);
}

// Both steps run here because virtual calls made from the base destructor would no longer reach
// the overrides of this class.
TvoFtp::~TvoFtp()
{
  CloseQuietly();
  CleanUp();
}

TvoFtp::TOperationScope::TOperationScope(TvoFtp& AFtp) : FExchange(NotBusy(AFtp)), FDeadline(AFtp.GetConnection())
{
  // Before anything of the operation is sent: its silent steps would swallow the reason.
  AFtp.RaiseIfServerHungUp();
}

TvoFtp& TvoFtp::TOperationScope::NotBusy(TvoFtp& AFtp)
{
  if (AFtp.Busy())
    RaiseSocketCheck(seBusy);
  return AFtp;
}

// A transfer counts as busy for its whole life, even between two exchanges on the control
// connection.
bool TvoFtp::Busy() const noexcept
{
  return FTransfer != nullptr || InExchange();
}

int64_t TvoFtp::RestartPosition() const noexcept
{
  return FTransfer ? FTransfer->Position() : FRestartPosition;
}

TvoTcpConnection* TvoFtp::DataConnection() const noexcept
{
  return FTransfer ? FTransfer->DataConnection() : nullptr;
}

void TvoFtp::SetPassiveMode(bool AValue)
{
  if (StoreIfChanged(FPassiveMode, AValue))
    DoChanged();
}

void TvoFtp::SetTransferMode(TvoFtpTransferMode AValue)
{
  if (StoreIfChanged(FTransferMode, AValue))
    DoChanged();
}

void TvoFtp::SetTransferStructure(TvoFtpTransferStructure AValue)
{
  if (StoreIfChanged(FTransferStructure, AValue))
    DoChanged();
}

void TvoFtp::SetTransferType(TvoFtpTransferType AValue)
{
  if (StoreIfChanged(FTransferType, AValue))
    DoChanged();
}

// Copies into the existing object, so a reference obtained from ProxySettings() stays valid.
void TvoFtp::SetProxySettings(const TvoFtpProxySettings& AValue)
{
  FProxySettings->Assign(AValue);
}

void TvoFtp::SetDataProtection(bool AValue)
{
  if (StoreIfChanged(FDataProtection, AValue))
    DoChanged();
}

void TvoFtp::SetDataPortBegin(int32_t AValue)
{
  if (StoreIfChanged(FDataPortBegin, AValue))
    DoChanged();
}

void TvoFtp::SetDataPortEnd(int32_t AValue)
{
  if (StoreIfChanged(FDataPortEnd, AValue))
    DoChanged();
}

void TvoFtp::SetDataHost(const std::string& AValue)
{
  if (StoreIfChanged(FDataHost, AValue))
    DoChanged();
}

void TvoFtp::SetFileNameEncoding(TvoFtpFileNameEncoding AValue)
{
  if (StoreIfChanged(FFileNameEncoding, AValue))
    DoChanged();
}

void TvoFtp::SetTrustPassiveHost(bool AValue)
{
  if (StoreIfChanged(FTrustPassiveHost, AValue))
    DoChanged();
}

// Does not call DoChanged, unlike the setters above: ReadFeatures and CloseSession set this from
// the state of the session.
void TvoFtp::SetUtf8Supported(bool AValue)
{
  FUtf8Supported = AValue;
}

// With server "files", port 21 gives "files" and port 2121 gives "files:2121". The proxy login
// schemes use this to name the real target.
std::string TvoFtp::TargetHostAndPort()
{
  if (Port() == kDefaultFtpPort)
    return Server();
  return Server() + ":" + std::to_string(Port());
}

// Created on demand. CleanUp destroys the object, so a reference must not be kept across it; the
// next call creates a new connection.
TvoTcpClientConnection& TvoFtp::GetConnection()
{
  if (!FControlConnection)
    FControlConnection = std::make_unique<TvoTcpClientConnection>();
  return *FControlConnection;
}

// Once the tunnel proxy exists it takes precedence over the Proxy() component, until CleanUp drops
// it.
TvoTcpProxy* TvoFtp::GetProxy()
{
  if (FTunnelProxy)
    return FTunnelProxy.get();
  return Proxy();
}

int32_t TvoFtp::GetDefaultPort()
{
  return kDefaultFtpPort;
}

// The object is kept between opens, but the settings are copied each time, so changes made since
// the last open take effect.
void TvoFtp::PrepareTunnelProxy()
{
  if (!FTunnelProxy)
    FTunnelProxy = std::make_unique<TvoHttpProxy>();
  FTunnelProxy->SetServer(FProxySettings->Server());
  FTunnelProxy->SetPort(FProxySettings->Port());
  FTunnelProxy->SetUserName(FProxySettings->UserName());
  FTunnelProxy->SetPassword(FProxySettings->Password());
}

void TvoFtp::OpenConnection(const std::string& AServer, int32_t APort)
{
  const TvoFtpProxyType proxyType = FProxySettings->ProxyType();
  if (proxyType == TvoFtpProxyType::ptHttpConnect && !FProxySettings->Server().empty())
    PrepareTunnelProxy();
  // With an FTP proxy the connection goes to the proxy's own host and port; the real server is
  // named only later, by Login. Without a proxy server name, the proxy type does not change where
  // the connection goes.
  const bool viaFtpProxy = proxyType != TvoFtpProxyType::ptNone && proxyType != TvoFtpProxyType::ptHttpConnect &&
                           !FProxySettings->Server().empty();
  const std::string host = viaFtpProxy ? FProxySettings->Server() : AServer;
  const int32_t port = viaFtpProxy ? FProxySettings->Port() : APort;
  // Cleared before connecting, so that a direct or failed open does not leave the target of an
  // earlier tunnel behind.
  FTunnelTarget.clear();
  if (TvoTcpProxy* proxy = GetProxy()) {
    // The tunnel is built on the control connection itself, which is never the proxy's.
    TvoTcpClientConnection& control = GetConnection();
    // The tunnel is negotiated over a plain stream. The session's own stream replaces it only once
    // the tunnel stands, because what that stream sends is meant for the target and not for the
    // proxy.
    control.SetNetworkStream(std::make_unique<TvoNetworkStream>());
    proxy->OpenTunnelFor(&control, host, port);
    control.SetNetworkStream(CreateNetworkStream());
    control.ResumeSession();
    FTunnelTarget = host;
    return;
  }
  TvoTcpCommandClient::OpenConnection(host, port);
  // A firewall also stands between this side and the host, so the host asked for is remembered
  // here too.
  if (!FirewallSettings().Server().empty())
    FTunnelTarget = host;
}

void TvoFtp::CleanUp()
{
  FServerFeatures.Clear();
  FControlConnection.reset();
  FTunnelProxy.reset();
  TvoTcpCommandClient::CleanUp();
}

// Without the check, SendNoop would raise seBusy whenever a tick falls inside a running operation.
void TvoFtp::SendKeepAlive()
{
  // A tick inside a running operation's wait waits for the next one.
  if (!Busy())
    SendNoop();
}

void TvoFtp::SendNoop()
{
  TOperationScope busy(*this);
  SendCommandCheck("NOOP", {200});
}

void TvoFtp::OpenSession()
{
  // A new login starts with the server's defaults, whatever an earlier session set.
  FTold.Forget();
  FPipeliningFailed = false;
  FPassiveAhead = {};
  FOwedAbortReplies = 0;
  FOwedRefusalVerdict = false;
  FServerFeatures.Clear();
  ResetSessionExtensions();
  // A server that is not ready yet may say so with 120 before its 220.
  ResetReplyScan();
  WaitReplyFrom({220});
  StartExplicitTls();
  if (LoginPipelined())
    return;
  Login();
  ReadFeatures();
}

void TvoFtp::LoginUser(const std::string& AUser, const std::string& APassword, const TvoResponseCodes& AUserCodes,
                       const TvoResponseCodes& APasswordCodes)
{
  SendCommandCheckFmt("USER %s", AUserCodes, AUser);
  // Only 331 asks for a password. A 230 or 232 to USER ends the login here, and PASS is not sent.
  if (LastResponseCode() == 331)
    SendCommandCheckFmt("PASS %s", APasswordCodes, APassword);
}

// An empty proxy user name means that the proxy needs no login. With AWithUserPassword the proxy's
// user name is sent together with the component's own Password().
void TvoFtp::LoginToProxy(bool AWithUserPassword)
{
  if (FProxySettings->UserName().empty())
    return;
  LoginUser(FProxySettings->UserName(), AWithUserPassword ? Password() : FProxySettings->Password(), {230, 331}, {230});
}

// Each proxy type is a different way of telling the proxy which server to reach; the order of
// commands within a case is part of its scheme.
void TvoFtp::Login()
{
  const TvoResponseCodes userCodes = {230, 232, 331};
  switch (FProxySettings->ProxyType()) {
  case TvoFtpProxyType::ptNone:
  case TvoFtpProxyType::ptHttpConnect:
    LoginUser(UserName(), Password(), userCodes, {230});
    break;
  // The target travels in the user name: user "ann" on server "files", port 2121, is sent as "USER
  // ann@files:2121".
  case TvoFtpProxyType::ptUserSite:
    LoginToProxy(false);
    LoginUser(UserName() + "@" + TargetHostAndPort(), Password(), userCodes, {230});
    break;
  // The proxy opens the server on SITE and passes on its 220 greeting, so the server's own login
  // can only come after that.
  case TvoFtpProxyType::ptSite:
    LoginToProxy(false);
    SendCommandCheckFmt("SITE %s", {220}, TargetHostAndPort());
    LoginUser(UserName(), Password(), userCodes, {230});
    break;
  case TvoFtpProxyType::ptOpen:
    LoginToProxy(true);
    SendCommandCheckFmt("OPEN %s", {220}, TargetHostAndPort());
    LoginUser(UserName(), Password(), userCodes, {230});
    break;
  // One login serves both sides: user "ann", proxy user "gate" and server "files" give
  // "ann@gate@files", and the passwords are joined with "@" in the same order. Without a proxy
  // password no "@" is added.
  case TvoFtpProxyType::ptUserPass: {
    const std::string& proxyPassword = FProxySettings->Password();
    LoginUser(UserName() + "@" + FProxySettings->UserName() + "@" + TargetHostAndPort(),
              proxyPassword.empty() ? Password() : Password() + "@" + proxyPassword, userCodes, {230});
    break;
  }
  case TvoFtpProxyType::ptTransparent:
    LoginToProxy(false);
    LoginUser(UserName(), Password(), userCodes, {230});
    break;
  case TvoFtpProxyType::ptCustomProxy:
    DoCustomFtpProxy();
    break;
  // PASS may also end in 332 here, which the other cases refuse. ACCT then carries the proxy
  // password, if one is set.
  case TvoFtpProxyType::ptAccount:
    LoginUser(UserName(), Password(), userCodes, {230, 332});
    if (!FProxySettings->Password().empty())
      SendCommandCheckFmt("ACCT %s", {230}, FProxySettings->Password());
    break;
  }
}

// The handler is copied first, so that it may reassign the event while it runs. It has to do the
// whole login itself; without one the open fails with fteCustomProxyHandlerRequired.
void TvoFtp::DoCustomFtpProxy()
{
  const TvoNotifyEvent handler = OnCustomFtpProxy;
  if (!handler)
    throw EvoFtpError("The OnCustomFtpProxy event handler required", fteCustomProxyHandlerRequired);
  handler(this);
}

void TvoFtp::ReadFeatures()
{
  FServerFeatures.Clear();
  SendSilentCommand("FEAT", {211});
  StoreFeatures(LastResponseCode() == 211);
}

void TvoFtp::StoreFeatures(bool AAnswered)
{
  TStringList& lines = ResponseLines();
  for (int32_t i = 1; AAnswered && i < lines.Count(); ++i) {
    if (UpperCase(lines[i]).find("END") != std::string::npos)
      break;
    FServerFeatures.Add(Trim(lines[i]));
  }
  SetUtf8Supported(FindInStrings(FServerFeatures, "UTF8", true) != -1);
}

void TvoFtp::CloseSession()
{
  FServerFeatures.Clear();
  SetUtf8Supported(false);
  if (!FPipelineCommands) {
    SendSilentCommand("QUIT", {220, 221});
    return;
  }
  // Its answer changes nothing: the session ends either way, a round trip sooner.
  try {
    SendCommand("QUIT");
  } catch (const Exception&) {
    // Gone already.
  }
}

// Falls back to reading three leading digits when the base finds no code: "226" gives 2*100 + 2*10
// + 6 = 226. A result of 0 means that the line ends no reply, as for "226-text" or plain text.
int32_t TvoFtp::GetResponseCode(const std::string& ALine)
{
  const int32_t inherited = TvoTcpCommandClient::GetResponseCode(ALine);
  if (inherited != 0)
    return inherited;
  if (ALine.size() > 3 && ALine[3] == '-')
    return 0;
  if (ALine.size() < 3 || !IsDigit(ALine[0]) || !IsDigit(ALine[1]) || !IsDigit(ALine[2]))
    return 0;
  return (ALine[0] - '0') * 100 + (ALine[1] - '0') * 10 + (ALine[2] - '0');
}

// Lines and index must be reset together; an old index would make the scan skip the first lines of
// the next reply.
void TvoFtp::ResetReplyScan()
{
  ResponseLines().Clear();
  FReplyScanIndex = 0;
}

void TvoFtp::WaitReplyFrom(const TvoResponseCodes& ACodes)
{
  // An earlier read may already have brought this reply; waiting for more data would then block
  // for something that is not coming.
  if (TakeReply(ACodes, FReplyScanIndex))
    return;
  bool appendToLast = false;
  // Lines found complete and not answering are not scanned again after the next read.
  int32_t scanFrom = ResponseLines().Count();
  do {
    // Reads until the last line is complete, because a code taken from half a line could be wrong.
    do
      appendToLast = ReadResponseLines(appendToLast);
    while (appendToLast);
  } while (!TakeReply(ACodes, std::exchange(scanFrom, ResponseLines().Count())));
  ReportResponseLines();
}

bool TvoFtp::TakeReply(const TvoResponseCodes& ACodes, int32_t AScanFrom)
{
  // Only what the unconsumed lines say counts for the verdict.
  SetLastResponseCode(0);
  bool refused = false;
  // The first refusal is the answer; lines after it answer later commands.
  int32_t firstRefusal = 0;
  TStringList& lines = ResponseLines();
  for (int32_t i = std::max({FReplyScanIndex, AScanFrom, 0}); i < lines.Count(); ++i) {
    const int32_t code = GetResponseCode(lines[i]);
    if (code == 0)
      continue;
    SetLastResponseCode(code);
    if (IsCodeInList(code, ACodes)) {
      FReplyScanIndex = i + 1;
      // The server answers in order: nothing of an earlier ABOR or refusal can follow
      // this reply.
      ForgetLateReplies();
      return true;
    }
    if (PassesOver(code, ACodes)) {
      FReplyScanIndex = i + 1;
    } else {
      refused = true;
      if (firstRefusal == 0)
        firstRefusal = code;
      // A refusal answers a later command just as well: a late answer to ABOR can no
      // longer come, and taking a later command's 451 for one would lose that reply.
      if (code >= 200)
        ForgetLateReplies();
    }
  }
  if (refused && !IsCollectAllList(ACodes)) {
    SetLastResponseCode(firstRefusal);
    RaiseReplyError();
  }
  return false;
}

bool TvoFtp::PassesOver(int32_t ACode, const TvoResponseCodes& ACodes)
{
  // A preliminary line never ends a wait for a final reply (pure-ftpd sends one even
  // after the verdict on an aborted transfer).
  if (ACode < 200)
    return !AcceptsPreliminary(ACodes);
  // Only ever an answer to ABOR, which may come late.
  if (ACode == 225)
    return true;
  if (FOwedAbortReplies > 0 && IsCodeInList(ACode, kAbortAnswers)) {
    --FOwedAbortReplies;
    return true;
  }
  // A 226 answers no command but a transfer or ABOR, and neither can be the first
  // exchange after a refused transfer: it is the late verdict on that transfer's data
  // connection.
  if (FOwedRefusalVerdict && ACode == 226) {
    FOwedRefusalVerdict = false;
    return true;
  }
  return false;
}

void TvoFtp::ForgetLateReplies() noexcept
{
  FOwedAbortReplies = 0;
  FOwedRefusalVerdict = false;
}

void TvoFtp::ExchangeCommand(const std::string& ACommand, const TvoResponseCodes& ACodes)
{
  // Must come before the send: otherwise a line left from an earlier command could pass for the
  // reply to this one.
  ResetReplyScan();
  SendCommand(ACommand);
  WaitReplyFrom(ACodes);
}

std::string TvoFtp::GetCommandCharSet(const std::string& ACommand)
{
  std::string charSet = TvoTcpCommandClient::GetCommandCharSet(ACommand);
  // In auto-detect mode, too, commands go out as UTF-8 once the server announces it; only
  // feUseCharSet keeps the configured character set.
  if (FUtf8Supported && FFileNameEncoding != TvoFtpFileNameEncoding::feUseCharSet)
    charSet = "UTF-8";
  return charSet;
}

std::string TvoFtp::GetResponseCharSet(TMemoryStream& ABytes)
{
  std::string charSet = TvoTcpCommandClient::GetResponseCharSet(ABytes);
  if (!FUtf8Supported)
    return charSet;
  // Auto-detect goes by the bytes of this reply, so one that is not UTF-8 is still read in the
  // configured character set.
  if (FFileNameEncoding == TvoFtpFileNameEncoding::feUseUtf8 ||
      (FFileNameEncoding == TvoFtpFileNameEncoding::feAutoDetect && TvoTranslator::IsUtf8Stream(ABytes)))
    charSet = "UTF-8";
  return charSet;
}

void TvoFtp::ChangeDirectory(const std::string& APath)
{
  TOperationScope busy(*this);
  SendCommandCheckFmt("CWD %s", {200, 250}, APath);
}

void TvoFtp::ChangeToParentDirectory()
{
  TOperationScope busy(*this);
  SendCommandCheck("CDUP", {200, 250});
}

std::string TvoFtp::CurrentDirectory()
{
  TOperationScope busy(*this);
  SendCommandCheck("PWD", {257, 200});
  // The 257 that follows a 200 may have come in the same read already.
  if (LastResponseCode() == 200 && FindResponse(FReplyScanIndex, {257}) < 0)
    WaitResponse({257});
  return QuotedPathIn(ResponseLines().Text());
}

std::string TvoFtp::EnterDirectory(const std::string& APath)
{
  if (!FPipelineCommands || FPipeliningFailed) {
    ChangeDirectory(APath);
    return CurrentDirectory();
  }
  TOperationScope busy(*this);
  ResetReplyScan();
  SendPipelined({"CWD " + APath, "PWD"});
  try {
    WaitNextReply({200, 250});
  } catch (const EvoTcpClientError& error) {
    // The PWD is answered all the same: its answer must not be taken for the next command's.
    if (IsReplyError(error))
      PassPipelinedPwdReply();
    throw;
  }
  DropAnsweredLines();
  WaitNextReply({257, 200});
  // Some servers say 200 before their 257.
  if (LastResponseCode() == 200) {
    DropAnsweredLines();
    WaitNextReply({257});
  }
  std::string text;
  for (int32_t i = 0; i < FReplyScanIndex; ++i)
    text += ResponseLines()[i] + "\n";
  return QuotedPathIn(text);
}

void TvoFtp::PassPipelinedPwdReply() noexcept
{
  try {
    DropAnsweredLines();
    WaitNextReply({257, 200});
    if (LastResponseCode() == 200)
      WaitNextReply({257});
  } catch (const Exception&) {
    // The refused CWD is the error to report.
  }
}

void TvoFtp::CreateDirectory(const std::string& AName)
{
  TOperationScope busy(*this);
  SendCommandCheckFmt("MKD %s", {257, 250}, AName);
}

void TvoFtp::RemoveDirectory(const std::string& AName)
{
  TOperationScope busy(*this);
  SendCommandCheckFmt("RMD %s", {250}, AName);
}

void TvoFtp::DeleteFile(const std::string& AName)
{
  TOperationScope busy(*this);
  SendCommandCheckFmt("DELE %s", {250}, AName);
}

// Both commands share one scope, so no other operation can come between RNFR and the RNTO that
// completes it. A refused RNFR raises before RNTO is sent.
void TvoFtp::RenameFile(const std::string& AOldName, const std::string& ANewName)
{
  TOperationScope busy(*this);
  SendCommandCheckFmt("RNFR %s", {350}, AOldName);
  SendCommandCheckFmt("RNTO %s", {250}, ANewName);
}

namespace {

// Accepts both kinds of slash: "pub/a.txt" gives "a.txt", a name without a slash is returned
// whole, and a path ending in one gives an empty string.
std::string FileNameOfPath(const std::string& APath)
{
  const size_t slash = APath.find_last_of("/\\");
  return slash == std::string::npos ? APath : APath.substr(slash + 1);
}

} // namespace

bool TvoFtp::RemoteFileExists(const std::string& AName)
{
  TOperationScope busy(*this);
  try {
    TellTransferType();
    SendCommandCheckFmt("SIZE %s", {213, 550}, AName);
    return LastResponseCode() != 550;
  } catch (const EvoSocketError&) {
    // A server that does not know SIZE: see whether a name listing shows the file.
  }
  TStringList list;
  ReceiveList(list, AName, false);
  return SameText(Trim(FileNameOfPath(list.Text())), Trim(FileNameOfPath(AName)));
}

void TvoFtp::DoDirectoryListing(const TvoFtpFileInfo& AFileInfo, const std::string& ASource)
{
  if (const TvoDirectoryListingEvent handler = OnDirectoryListing)
    handler(this, AFileInfo, ASource);
}

void TvoFtp::ListDirectory(const std::string& APathMask)
{
  TOperationScope busy(*this);
  if (UsesMlsdFor(APathMask)) {
    ListMachineDirectory(APathMask);
    return;
  }
  // Entries reach the event while the data is still arriving. If ReceiveListing raises, Finish is
  // not reached, but the entries already reported stand.
  TvoFtpListingParser listing(ParserRegistry(), [this](const TvoFtpFileInfo& AFileInfo, const std::string& ASource) {
    DoDirectoryListing(AFileInfo, ASource);
  });
  ReceiveListing("LIST", APathMask, [&listing](std::string_view ALine) { listing.AddLine(ALine); });
  listing.Finish();
}

} // namespace vo
