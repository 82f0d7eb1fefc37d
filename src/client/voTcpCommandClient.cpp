#include "client/voTcpCommandClient.h"

#include "platform/voStream.h"
#include "platform/voTextCase.h"
#include "text/voTranslator.h"
#include "text/voUtils.h"
#include "tls/voSspi.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace vo {

namespace {

// The list that never raises: lines are collected until one reports code 1.
bool IsCollectAllList(const TvoResponseCodes& ACodes)
{
  return ACodes.size() == 1 && ACodes[0] == 1;
}

// Complete when empty, ending in LF, or ending in CR (the LF may follow in the next read).
bool EndsWithLineBreak(const std::string& AText)
{
  if (AText.empty() || AText.back() == '\n')
    return true;
  return AText.size() >= 2 && AText[AText.size() - 2] == '\r';
}

// NUL bytes read as spaces; most replies hold none, which one memchr finds out.
void ReplaceNulBytes(std::string& AText) noexcept
{
  char* next = AText.data();
  char* const end = next + AText.size();
  while ((next = static_cast<char*>(std::memchr(next, '\0', static_cast<size_t>(end - next)))))
    *next++ = ' ';
}

// Bytes one read of reply lines may take, so that a server pouring out bytes cannot
// fill memory before the reply limits are checked.
constexpr int64_t kReplyReadSlice = int64_t{256} * 1024;

// The connection's ExpectedSize, counted from now, for the scope's life.
class TReadSliceScope {
public:
  TReadSliceScope(TvoTcpConnection& AConnection, int64_t ASlice) noexcept
    : FConnection(AConnection), FSaved(AConnection.ExpectedSize())
  {
    // Resets the stream's count only; the connection's progress goes on.
    AConnection.InitProgress(AConnection.BytesProceed(), AConnection.TotalBytes());
    AConnection.SetExpectedSize(ASlice);
  }
  ~TReadSliceScope() { FConnection.SetExpectedSize(FSaved); }
  TReadSliceScope(const TReadSliceScope&) = delete;
  TReadSliceScope& operator=(const TReadSliceScope&) = delete;

private:
  TvoTcpConnection& FConnection;
  int64_t FSaved;
};

} // namespace

std::string CommandClientCheckMessage(int32_t ACode)
{
  switch (ACode) {
  case tceLineBreakInCommand:
    return "The command contains a line break";
  case tceReplyLineTooLong:
    return Format("The server's reply holds a line longer than %d bytes", kMaxReplyLineLength);
  case tceReplyTooLarge:
    return Format("The server's reply is longer than %d lines or %d bytes", kMaxReplyLines, kMaxReplySize);
  default:
    return {};
  }
}

TvoTcpCommandClient::TvoTcpCommandClient(TComponent* AOwner) : TvoTcpClientTls(AOwner) {}

TvoTcpCommandClient::~TvoTcpCommandClient()
{
  // The base destructor cannot reach this level's goodbye any more.
  CloseQuietly();
}

void TvoTcpCommandClient::CloseQuietly() noexcept
{
  try {
    Close();
  } catch (const std::exception&) {
    // Nothing can be reported from a destructor; the connection is released anyway.
  }
}

void TvoTcpCommandClient::SetUserName(const std::string& AValue)
{
  if (StoreIfChanged(FUserName, AValue))
    DoChanged();
}

void TvoTcpCommandClient::SetPassword(const std::string& AValue)
{
  if (StoreIfChanged(FPassword, AValue))
    DoChanged();
}

void TvoTcpCommandClient::SetAuthorization(const std::string& AValue)
{
  if (StoreIfChanged(FAuthorization, AValue))
    DoChanged();
}

void TvoTcpCommandClient::SetCharSet(const std::string& AValue)
{
  if (StoreIfChanged(FCharSet, AValue))
    DoChanged();
}

void TvoTcpCommandClient::SendCommand(const std::string& ACommand)
{
  CheckConnected();
  if (ACommand.find_first_of("\r\n") != std::string::npos)
    throw EvoTcpClientError(CommandClientCheckMessage(tceLineBreakInCommand), tceLineBreakInCommand);
  const std::string line = ACommand + "\r\n";
  TvoTcpClientConnection& connection = GetConnection();
  connection.InitProgress(0, 0);
  connection.WriteString(line, GetCommandCharSet(line));
  DoSendCommand(line);
}

void TvoTcpCommandClient::SendCommandCheck(const std::string& ACommand, const TvoResponseCodes& ACodes)
{
  TExchangeScope exchange(*this);
  RaiseIfServerHungUp();
  ExchangeCommand(ACommand, ACodes);
}

void TvoTcpCommandClient::RaiseIfServerHungUp()
{
  // A command sent now would meet a closed socket, and the error of the send would hide
  // the reason the server gave.
  if (!GetConnection().PeerHasHungUp())
    return;
  FResponseLines.Clear();
  try {
    bool appendToLast = false;
    // Ends when the connection, closed by the server, has given all it holds.
    for (;;)
      appendToLast = ReadResponseLines(appendToLast);
  } catch (const EvoSocketError& error) {
    if (error.ErrorCode() != seClosedByServer)
      throw;
  } catch (const EvoSSPIError&) {
    // A farewell whose protection is broken (vsftpd's to an idle session over TLS)
    // tells no more than that the server has gone.
    GetConnection().Close(false);
  }
  FLastResponseCode = 0;
  for (int32_t i = 0; i < FResponseLines.Count(); ++i)
    if (const int32_t code = GetResponseCode(FResponseLines[i]); code != 0)
      FLastResponseCode = code;
  if (FLastResponseCode == 0)
    RaiseSocketCheck(seClosedByServer);
  RaiseReplyError();
}

void TvoTcpCommandClient::SendSilentCommand(const std::string& ACommand, const TvoResponseCodes& ACodes)
{
  CheckConnected();
  try {
    SendCommandCheck(ACommand, ACodes);
  } catch (const EvoSocketError&) {
    // Commands sent this way may fail without consequence.
  } catch (const EvoSSPIError&) {
  }
}

void TvoTcpCommandClient::ExchangeCommand(const std::string& ACommand, const TvoResponseCodes& ACodes)
{
  SendCommand(ACommand);
  WaitResponse(ACodes);
}

void TvoTcpCommandClient::WaitResponse(const TvoResponseCodes& ACodes)
{
  FResponseLines.Clear();
  WaitForResponse(0, ACodes);
  ReportResponseLines();
}

void TvoTcpCommandClient::ReportResponseLines()
{
  FLinesUnreported = false;
  DoReceiveResponse(FResponseLines);
}

bool TvoTcpCommandClient::ReadResponseLines(bool AAppendToLast)
{
  TvoTcpClientConnection& connection = GetConnection();
  // An abort ends the wait it came in, and every wait after it: a reply read only in
  // part leaves the session out of step.
  if (connection.Aborted())
    RaiseAbortedWait();
  // The connection closes itself when the server closes it; reading on would only say
  // that the socket is gone.
  if (!connection.Active()) {
    // The last words of a server that hung up belong in the log too.
    if (FLinesUnreported)
      ReportResponseLines();
    RaiseSocketCheck(seClosedByServer);
  }
  FReceived.SetSize(0);
  {
    TReadSliceScope slice(connection, kReplyReadSlice);
    connection.ReadData(&FReceived);
  }
  FReceived.SetPosition(0);
  const std::string charSet = GetResponseCharSet(FReceived);
  std::string text = TvoTranslator::GetString(FReceived.Bytes(), charSet);
  ReplaceNulBytes(text);
  AddResponseText(text, AAppendToLast);
  return !EndsWithLineBreak(text);
}

void TvoTcpCommandClient::AddResponseText(const std::string& AText, bool AAppendToLast)
{
  if (FResponseLines.Empty())
    FReplySize = 0;
  FReplySize += static_cast<int64_t>(AText.size());
  FLinesUnreported = FLinesUnreported || !AText.empty();
  const bool appendToLast = AAppendToLast && !FResponseLines.Empty();
  const int32_t firstTouched = appendToLast ? FResponseLines.Count() - 1 : FResponseLines.Count();
  std::string_view rest = AText;
  if (appendToLast) {
    // In place: a line that arrives in many small pieces must not be copied for each.
    const size_t end = std::min(FindLineBreak(rest), rest.size());
    FResponseLines.AppendToString(firstTouched, rest.substr(0, end));
    rest.remove_prefix(end);
    if (rest.starts_with('\r'))
      rest.remove_prefix(1);
    if (rest.starts_with('\n'))
      rest.remove_prefix(1);
  }
  if (!rest.empty()) {
    TvoStringsUtils lines(FResponseLines);
    lines.AddTextStr(rest, false);
  }
  for (int32_t i = std::max(firstTouched, 0); i < FResponseLines.Count(); ++i)
    if (static_cast<int64_t>(FResponseLines[i].size()) > kMaxReplyLineLength)
      RaiseReplyLimit(tceReplyLineTooLong);
  if (FResponseLines.Count() > kMaxReplyLines || FReplySize > kMaxReplySize)
    RaiseReplyLimit(tceReplyTooLarge);
}

void TvoTcpCommandClient::RaiseAbortedWait()
{
  if (FLinesUnreported)
    ReportResponseLines();
  FResponseLines.Clear();
  GetConnection().Close(false);
  RaiseSocketCheck(seAborted);
}

void TvoTcpCommandClient::RaiseReplyLimit(int32_t ACode)
{
  // The rest of such a reply cannot be told from the next one: the session is over.
  FResponseLines.Clear();
  FLinesUnreported = false;
  GetConnection().Close(false);
  throw EvoTcpClientError(CommandClientCheckMessage(ACode), ACode);
}

int32_t TvoTcpCommandClient::WaitForResponse(int32_t AStartIndex, const TvoResponseCodes& ACodes)
{
  bool appendToLast = false;
  // Lines found complete and not answering are not scanned again after the next read.
  int32_t scanFrom = AStartIndex;
  for (;;) {
    do
      appendToLast = ReadResponseLines(appendToLast);
    while (appendToLast);
    FLastResponseCode = 0;
    if (FResponseLines.Count() == AStartIndex && ACodes.empty())
      return -1;
    const int32_t index = FindResponse(scanFrom, ACodes);
    if (index >= 0)
      return index;
    if (FLastResponseCode != 0 && !IsCollectAllList(ACodes))
      RaiseReplyError();
    scanFrom = std::max(scanFrom, FResponseLines.Count());
  }
}

int32_t TvoTcpCommandClient::FindResponse(int32_t AStartIndex, const TvoResponseCodes& ACodes)
{
  for (int32_t i = std::max(AStartIndex, 0); i < FResponseLines.Count(); ++i) {
    const int32_t code = GetResponseCode(FResponseLines[i]);
    if (code == 0)
      continue;
    FLastResponseCode = code;
    if (IsCodeInList(code, ACodes))
      return i;
  }
  return -1;
}

bool TvoTcpCommandClient::IsCodeInList(int32_t ACode, const TvoResponseCodes& ACodes)
{
  for (int32_t code : ACodes) {
    if (code == 0)
      return false;
    if (code == ACode)
      return true;
  }
  return false;
}

void TvoTcpCommandClient::RaiseReplyError()
{
  // A refused reply reaches the handler as an accepted one does, and only once when it
  // was accepted by one wait and is refused by the caller afterwards.
  if (FLinesUnreported)
    ReportResponseLines();
  std::string text;
  for (int32_t i = 0; i < FResponseLines.Count(); ++i)
    text += FResponseLines[i] + "\r\n";
  throw EvoTcpClientError(Trim(text), FLastResponseCode);
}

void TvoTcpCommandClient::ReceiveTextBlock(int64_t ATotalBytes)
{
  TvoTcpClientConnection& connection = GetConnection();
  connection.OnProgress = [this](TObject*, int64_t ABytesProceed, int64_t ATotal) {
    if (ABytesProceed <= ATotal)
      DoProgress(ABytesProceed, ATotal);
  };
  try {
    TExchangeScope exchange(*this);
    connection.InitProgress(ATotalBytes > 0 ? TextSize(FResponseLines) : 0, ATotalBytes > 0 ? ATotalBytes : 0);
    if (!FResponseLines.Empty())
      FResponseLines.Delete(0);
    if (FResponseLines.Empty() || FResponseLines[FResponseLines.Count() - 1] != ".")
      WaitForResponse(0, {1});
    for (int32_t i = 0; i < FResponseLines.Count(); ++i)
      if (FResponseLines[i].starts_with(".."))
        FResponseLines.SetStrings(i, FResponseLines[i].substr(1));
    if (!FResponseLines.Empty())
      FResponseLines.Delete(FResponseLines.Count() - 1);
  } catch (...) {
    connection.OnProgress = nullptr;
    throw;
  }
  connection.OnProgress = nullptr;
  if (ATotalBytes > 0)
    DoProgress(ATotalBytes, ATotalBytes);
}

void TvoTcpCommandClient::OpenSession() {}

void TvoTcpCommandClient::CloseSession() {}

int32_t TvoTcpCommandClient::GetResponseCode(const std::string& ALine)
{
  int32_t code = 0;
  DoGetResponseCode(ALine, code);
  return code;
}

std::string TvoTcpCommandClient::GetCommandCharSet(const std::string&)
{
  return FCharSet;
}

std::string TvoTcpCommandClient::GetResponseCharSet(TMemoryStream&)
{
  return FCharSet;
}

void TvoTcpCommandClient::InternalOpen()
{
  TvoTcpClientTls::InternalOpen();
  OpenSession();
}

void TvoTcpCommandClient::CloseConnection(bool ANotifyPeer)
{
  if (Active() && !InExchange()) {
    try {
      CloseSession();
    } catch (...) {
      TvoTcpClientTls::CloseConnection(ANotifyPeer);
      throw;
    }
  }
  TvoTcpClientTls::CloseConnection(ANotifyPeer);
}

void TvoTcpCommandClient::CleanUp()
{
  FResponseLines.Clear();
  FReceived.Clear();
  TvoTcpClientTls::CleanUp();
}

void TvoTcpCommandClient::DoSendCommand(const std::string& AText)
{
  if (const TvoTcpTextEvent handler = OnSendCommand)
    handler(this, AText);
}

void TvoTcpCommandClient::DoReceiveResponse(TStringList& AList)
{
  if (const TvoTcpListEvent handler = OnReceiveResponse)
    handler(this, AList);
}

void TvoTcpCommandClient::DoProgress(int64_t ABytesProceed, int64_t ATotalBytes)
{
  if (const TvoProgressEvent handler = OnProgress)
    handler(this, ABytesProceed, ATotalBytes);
}

void TvoTcpCommandClient::DoGetResponseCode(const std::string& ALine, int32_t& ACode)
{
  if (const TvoTcpResponseCodeEvent handler = OnGetResponseCode)
    handler(this, ALine, ACode);
}

} // namespace vo
