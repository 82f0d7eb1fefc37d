#include "client/voHttpProxy.h"

#include "http/voHeaderFieldList.h"
#include "http/voHttpAuth.h"
#include "http/voUriUtils.h"
#include "platform/voFormat.h"
#include "platform/voStream.h"
#include "platform/voSystemError.h"
#include "platform/voTextCase.h"
#include "text/voStreams.h"
#include "text/voUtils.h"
#include "text/voZLibStreams.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>

namespace vo {

namespace {

constexpr const char* kDefaultUserAgent = "Mozilla/4.0 (compatible; Tessavarn)";
constexpr const char* kHttpPrefix = "http://";
constexpr const char* kAuthorizationField = "Proxy-Authorization";

/// Bytes of the status lines and headers (interim replies included) within which the
/// reply's header must end.
constexpr int32_t kMaxHeaderBytes = 1002;

/// Socket errors by which a kept connection shows that the proxy dropped it meanwhile.
bool IsDroppedConnectionError(int32_t ACode) noexcept
{
  return ACode == wsa::WSAECONNABORTED || ACode == wsa::WSAENOTSOCK || ACode == wsa::WSAECONNRESET;
}

/// Restores the connection's reading settings that the header and body reads change.
class TReadSettingsGuard {
public:
  explicit TReadSettingsGuard(TvoTcpClientConnection& AConnection) noexcept
    : FConnection(AConnection), FExpectedSize(AConnection.ExpectedSize()),
      FReadUntilClose(AConnection.ReadUntilClose()), FKeepOpenOnPeerClose(AConnection.KeepOpenOnPeerClose())
  {
  }
  ~TReadSettingsGuard()
  {
    FConnection.SetExpectedSize(FExpectedSize);
    FConnection.SetReadUntilClose(FReadUntilClose);
    FConnection.SetKeepOpenOnPeerClose(FKeepOpenOnPeerClose);
  }
  TReadSettingsGuard(const TReadSettingsGuard&) = delete;
  TReadSettingsGuard& operator=(const TReadSettingsGuard&) = delete;

private:
  TvoTcpClientConnection& FConnection;
  int64_t FExpectedSize;
  bool FReadUntilClose;
  bool FKeepOpenOnPeerClose;
};

/// Where the header terminator (CR LF CR LF, or LF LF) ends a header that began at
/// AStart, looking only at the last bytes received; AEnd is the terminator's position.
bool FindHeaderEnd(const TBytes& ABytes, int32_t AStart, int32_t& AEnd, int32_t& ALength)
{
  const int32_t size = static_cast<int32_t>(ABytes.size());
  for (const auto& [pattern, length] : {std::pair<const char*, int32_t>{"\r\n\r\n", 4}, {"\n\n", 2}}) {
    const int32_t from = std::max(AStart, size - length);
    const int32_t position = BytesPos(pattern, ABytes.data(), from, size);
    if (position > 0) {
      AEnd = position;
      ALength = length;
      return true;
    }
  }
  return false;
}

/// Where the first header terminator ("\r\n\r\n" or "\n\n") that AAhead completes ends,
/// in bytes of AAhead; 0 when it completes none. AReceived came before AAhead; a
/// terminator counts from AStart on, and never at the reply's very first byte, as
/// FindHeaderEnd has it.
int32_t TerminatorEndAhead(const TBytes& AReceived, int32_t AStart, const uint8_t* AAhead, int32_t ACount)
{
  const auto size = static_cast<int32_t>(AReceived.size());
  auto at = [&](int32_t AIndex) {
    return AIndex < size ? AReceived[static_cast<size_t>(AIndex)] : AAhead[AIndex - size];
  };
  const int32_t first = std::max(AStart, 1);
  const uint8_t* const stop = AAhead + ACount;
  // Every terminator ends in LF: only the LFs are looked at.
  for (const uint8_t* lf = AAhead;
       (lf = static_cast<const uint8_t*>(std::memchr(lf, '\n', static_cast<size_t>(stop - lf)))) != nullptr; ++lf) {
    const int32_t end = size + static_cast<int32_t>(lf - AAhead) + 1;
    if (end - 2 >= first && at(end - 2) == '\n')
      return end - size;
    if (end - 4 >= first && at(end - 2) == '\r' && at(end - 3) == '\n' && at(end - 4) == '\r')
      return end - size;
  }
  return 0;
}

/// What the next read of a reply header may take: the bytes that have arrived, up to the
/// end of a header among them, or one byte (the read waits for it) when none has. Never a
/// byte past the header, which belongs to the body or to the tunnel, nor past the limit.
int64_t HeaderReadSize(TvoTcpClientConnection& AConnection, const TMemoryStream& AReceived, int32_t AStart)
{
  uint8_t ahead[kMaxHeaderBytes];
  const int32_t room = kMaxHeaderBytes - static_cast<int32_t>(AReceived.Bytes().size());
  const int32_t peeked = AConnection.NetworkStream().PeekBuffer(ahead, room);
  if (peeked <= 0)
    return 1;
  const int32_t end = TerminatorEndAhead(AReceived.Bytes(), AStart, ahead, peeked);
  return end > 0 ? end : peeked;
}

} // namespace

TvoHttpProxy::TvoHttpProxy(TComponent* AOwner) : TvoTcpProxy(AOwner), FUserAgent(kDefaultUserAgent)
{
  SetPort(GetDefaultPort());
  FRequestHeader.SetAccept("");
}

TvoHttpProxy::~TvoHttpProxy() = default;

void TvoHttpProxy::SetRequestVersion(TvoHttpVersion AValue)
{
  if (StoreIfChanged(FRequestVersion, AValue))
    DoChanged();
}

void TvoHttpProxy::SetUserName(const std::string& AValue)
{
  if (StoreIfChanged(FUserName, AValue))
    DoChanged();
}

void TvoHttpProxy::SetPassword(const std::string& AValue)
{
  if (StoreIfChanged(FPassword, AValue))
    DoChanged();
}

void TvoHttpProxy::SetAuthorizationType(TvoAuthorizationType AValue)
{
  if (StoreIfChanged(FAuthorizationType, AValue))
    DoChanged();
}

void TvoHttpProxy::SetAllowedAuthorizationSchemes(TvoAuthorizationSchemes AValue)
{
  if (StoreIfChanged(FAllowedAuthorizationSchemes, AValue))
    DoChanged();
}

void TvoHttpProxy::SetUserAgent(const std::string& AValue)
{
  if (StoreIfChanged(FUserAgent, AValue))
    DoChanged();
}

void TvoHttpProxy::SetMaxAuthRetries(int32_t AValue)
{
  if (StoreIfChanged(FMaxAuthRetries, AValue))
    DoChanged();
}

TvoTcpClientConnection& TvoHttpProxy::GetConnection()
{
  if (FTunnelConnection)
    return *FTunnelConnection;
  return TvoTcpProxy::GetConnection();
}

int32_t TvoHttpProxy::GetDefaultPort()
{
  return 8080;
}

void TvoHttpProxy::OpenTunnel(const std::string& AHost, int32_t APort)
{
  OpenTunnelFor(nullptr, AHost, APort);
}

TvoTcpClientConnection& TvoHttpProxy::OpenTunnelFor(TvoTcpClientConnection* AConnection, const std::string& AHost,
                                                    int32_t APort)
{
  FTunnelConnection = AConnection;
  try {
    TStringList requestLines;
    FRequestHeader.WriteToLines(requestLines);
    TStringList replyLines;
    ConnectThroughProxy(AHost, APort, requestLines, replyLines);
    TvoTcpClientConnection& tunnel = GetConnection();
    FTunnelConnection = nullptr;
    return tunnel;
  } catch (...) {
    FTunnelConnection = nullptr;
    throw;
  }
}

void TvoHttpProxy::DoSendRequest(const std::string& AHost, int32_t APort, TStringList& AHeader)
{
  if (const TvoHttpProxyRequestEvent handler = OnSendRequest)
    handler(this, AHost, APort, AHeader);
}

void TvoHttpProxy::DoReceiveResponse(const std::string& AHost, int32_t APort, TStringList& AHeader, TStringList& ABody)
{
  if (const TvoHttpProxyResponseEvent handler = OnReceiveResponse)
    handler(this, AHost, APort, AHeader, ABody);
}

void TvoHttpProxy::ConnectThroughProxy(const std::string& AHost, int32_t APort, const TStringList& ARequestLines,
                                       TStringList& AReplyLines)
{
  FTargetServer = AHost;
  FTargetPort = APort;
  TStringList lines;
  lines.Assign(ARequestLines);
  TStringList body;
  if (FAuthorizationType == TvoAuthorizationType::atBasic &&
      FAllowedAuthorizationSchemes.Contains(TvoAuthorizationScheme::asBasic)) {
    TStringList basic;
    basic.Add("Basic");
    bool startNewConnection = false;
    AddAuthorization(basic, lines, startNewConnection);
  }

  bool closeAfter = false;
  int32_t retries = 0;
  for (;;) {
    const bool wasOpen = Active();
    try {
      if (!Exchange(AHost, APort, wasOpen, lines, AReplyLines, body))
        continue;
      closeAfter = !IsKeepAlive();
      const int32_t status = FStatusCode;
      if (status >= 300 && status < 400 && status != 304 && status != 305)
        RaiseProxyError(AReplyLines, body);
      if (status == 407) {
        ++retries;
        if (FMaxAuthRetries > 0 && retries > FMaxAuthRetries)
          RaiseProxyError(AReplyLines, body);
        const TStringList& challenges = FResponseHeader.ProxyAuthenticate();
        if (ChallengesOf(challenges, FAllowedAuthorizationSchemes).Empty() &&
            FAllowedAuthorizationSchemes != kAllAuthorizationSchemes)
          RaiseSchemeNotOffered(body);
        bool startNewConnection = false;
        if (!AddAuthorization(challenges, lines, startNewConnection))
          RaiseProxyError(AReplyLines, body);
        if (retries == 1 && startNewConnection)
          closeAfter = true;
      } else if (status >= 400) {
        RaiseProxyError(AReplyLines, body);
      } else {
        return;
      }
    } catch (const EvoHttpProxyError&) {
      if (closeAfter)
        Close();
      throw;
    } catch (...) {
      // The exchange broke off somewhere inside a reply: what is left of it on the
      // connection would be taken for the answer to the next request.
      Close();
      throw;
    }
    if (closeAfter)
      Close();
  }
}

bool TvoHttpProxy::Exchange(const std::string& AHost, int32_t APort, bool AWasOpen, TStringList& ALines,
                            TStringList& AReplyLines, TStringList& ABody)
{
  try {
    SendRequest(ALines);
    DoSendRequest(AHost, APort, ALines);
    switch (ReadResponseHeader(AReplyLines)) {
    case THeaderResult::hrComplete:
      break;
    case THeaderResult::hrNothingReceived:
      // Closed before a word: a kept connection the proxy had dropped meanwhile.
      if (AWasOpen)
        return false;
      RaiseInvalidResponse();
    case THeaderResult::hrInvalid:
      RaiseInvalidResponse();
    }
    ABody.Clear();
    ReadResponseBody(ABody);
    DoReceiveResponse(AHost, APort, AReplyLines, ABody);
  } catch (const EvoHttpProxyError&) {
    throw;
  } catch (const EvoSocketError& e) {
    if (!AWasOpen || !IsDroppedConnectionError(e.ErrorCode()))
      throw;
    Close();
    return false;
  }
  return true;
}

bool TvoHttpProxy::AddAuthorization(const TStringList& AChallenges, TStringList& ALines, bool& AStartNewConnection)
{
  TvoUrlParser url;
  url.ParseUrl(kHttpPrefix + FTargetServer + ":" + std::to_string(FTargetPort));
  std::string answer;
  if (!TvoHttpAuthorization::Authorize(url, "CONNECT", FUserName, FPassword, AChallenges, this,
                                       FAllowedAuthorizationSchemes, answer, AStartNewConnection))
    return false;
  TvoHttpUtils::SetHeaderField(kAuthorizationField, answer, ALines);
  return true;
}

void TvoHttpProxy::EnsureOpen()
{
  if (Server() != FLastServer || Port() != FLastPort)
    Close();
  FLastServer = Server();
  FLastPort = Port();
  Open();
}

void TvoHttpProxy::SendRequest(TStringList& ALines)
{
  EnsureOpen();
  BuildConnectRequest(ALines);
  std::string text;
  for (int32_t i = 0; i < ALines.Count(); ++i)
    text += ALines[i] + "\r\n";
  GetConnection().WriteString(text, "us-ascii");
}

std::string TvoHttpProxy::Authority() const
{
  const bool ipv6 = FTargetServer.find(':') != std::string::npos && FTargetServer.front() != '[';
  return Format(ipv6 ? "[%s]:%d" : "%s:%d", FTargetServer, FTargetPort);
}

void TvoHttpProxy::BuildConnectRequest(TStringList& ALines) const
{
  TvoHttpUtils::RemoveRequestLine(ALines);
  TvoHttpUtils::RemoveTrailingEmptyLines(ALines);
  const std::string authority = Authority();
  ALines.Insert(0, Format("%s %s %s", "CONNECT", authority, TvoHttpUtils::VersionText(FRequestVersion)));
  TvoHeaderFieldList fields;
  fields.Parse(1, ALines);
  fields.RemoveField("Host");
  fields.AddField("Host", authority);
  fields.AddFieldIfAbsent("User-Agent", FUserAgent);
  fields.AddFieldIfAbsent("Proxy-Connection", "Keep-Alive");
  fields.AddFieldIfAbsent("Connection", "Keep-Alive");
  fields.RemoveField("Content-Length");
  fields.RemoveField("Content-Type");
  ALines.Add("");
}

TvoHttpProxy::THeaderResult TvoHttpProxy::ReadResponseHeader(TStringList& AReplyLines)
{
  FStatusCode = 0;
  FStatusText.clear();
  FResponseVersion = FRequestVersion;
  TvoTcpClientConnection& connection = GetConnection();
  TMemoryStream received;
  int32_t start = 0;
  int32_t end = 0;
  int32_t terminatorLength = 0;
  THeaderResult result = THeaderResult::hrInvalid;
  {
    TReadSettingsGuard guard(connection);
    connection.SetReadUntilClose(false);
    connection.SetKeepOpenOnPeerClose(true);
    try {
      // Reads end at the header's end: whatever follows belongs to the body or the tunnel.
      for (;;) {
        connection.InitProgress(0, 0);
        connection.SetExpectedSize(HeaderReadSize(connection, received, start));
        connection.ReadData(&received);
        const TBytes& bytes = received.Bytes();
        if (FindHeaderEnd(bytes, start, end, terminatorLength)) {
          if (!ParseStatusLine(bytes, start, end))
            break;
          if (FStatusCode != 100) {
            result = THeaderResult::hrComplete;
            break;
          }
          // An interim reply: the real one follows it.
          start = end + terminatorLength;
        }
        if (received.Size() >= kMaxHeaderBytes)
          break;
        if (connection.IsEndOfData() || !connection.Active()) {
          if (received.Size() == 0)
            result = THeaderResult::hrNothingReceived;
          break;
        }
      }
    } catch (...) {
      connection.SetKeepOpenOnPeerClose(false);
      connection.CloseIfPeerClosed();
      throw;
    }
  }
  if (result != THeaderResult::hrComplete) {
    // A proxy that closed during its header, or sent something else, leaves nothing on
    // this connection worth keeping.
    Close();
    return result;
  }
  // The connection stays open even when the proxy has closed its side: its error text
  // and, after a 200, the first bytes of the tunnel are still to be read.
  received.SetPosition(start);
  TvoHttpUtils::BytesToLines(received, end + terminatorLength - start, AReplyLines);
  FResponseHeader.ReadFromLines(AReplyLines);
  return result;
}

bool TvoHttpProxy::ParseStatusLine(const TBytes& ABytes, int32_t AStart, int32_t AEnd)
{
  // Status line: "HTTP/" version SP three-digit code [SP reason] (CR) LF. The line is
  // looked at alone, with a space added, so that a reply without a reason phrase still
  // has an end to its code.
  static constexpr std::string_view kPrefix = "HTTP/";
  int32_t lineEnd = AStart;
  while (lineEnd < AEnd && ABytes[static_cast<size_t>(lineEnd)] != '\n')
    ++lineEnd;
  TBytes line(ABytes.begin() + AStart, ABytes.begin() + lineEnd);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  if (line.size() < kPrefix.size() || !std::equal(kPrefix.begin(), kPrefix.end(), line.begin()))
    return false;
  line.push_back(' ');
  int32_t position = 0;
  const TvoHttpVersion version = TvoHttpUtils::ParseVersion(line, position, FRequestVersion);
  ++position;
  const int32_t code = TvoHttpUtils::ParseStatusCode(line, position);
  ++position;
  if (code < 100 || code > 999)
    return false;
  FResponseVersion = version;
  FStatusCode = code;
  FStatusText = TvoHttpUtils::ParseReasonPhrase(line, position);
  return true;
}

int64_t TvoHttpProxy::GetBodyLength()
{
  const std::string length = Trim(FResponseHeader.ContentLength());
  if ((FStatusCode == 204 && length.empty()) || FStatusCode == 200 || FStatusCode == 304)
    return 0;
  if (length.empty()) {
    if (FRequestVersion == TvoHttpVersion::hvHttp1_0 || FResponseVersion == TvoHttpVersion::hvHttp1_0)
      return -1;
    return (FStatusCode & 200) == 200 ? -1 : 0;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), value);
  if (error != std::errc() || end != length.data() + length.size() || value < 0)
    return 0;
  return value;
}

void TvoHttpProxy::ReadResponseBody(TStringList& ABody)
{
  if (!Active())
    return;
  TMemoryStream memory;
  std::unique_ptr<TvoGZipInflateStream> gzip;
  TStream* destination = &memory;
  if (LowerCase(FResponseHeader.ContentEncoding()).find("gzip") != std::string::npos) {
    gzip = std::make_unique<TvoGZipInflateStream>(memory);
    destination = gzip.get();
  }
  ReadBodyInto(*destination);
  memory.SetPosition(0);
  StreamToStrings(memory, ABody, FResponseHeader.CharSet());
}

void TvoHttpProxy::ReadBodyInto(TStream& ADestination)
{
  TvoTcpClientConnection& connection = GetConnection();
  TReadSettingsGuard guard(connection);
  connection.SetReadUntilClose(false);
  connection.SetExpectedSize(-1);
  if (SameText(Trim(FResponseHeader.TransferEncoding()), "chunked")) {
    TvoChunkedStream chunked(ADestination);
    while (!chunked.Completed() && connection.Active())
      connection.ReadData(&chunked);
    return;
  }
  const int64_t length = GetBodyLength();
  if (length < 0) {
    connection.SetReadUntilClose(true);
    connection.ReadData(&ADestination);
    return;
  }
  // Reading stops at the end of the body, so a byte after it is never taken.
  connection.InitProgress(0, 0);
  connection.SetExpectedSize(length);
  while (connection.BytesProceed() < length && connection.Active())
    connection.ReadData(&ADestination);
}

bool TvoHttpProxy::IsKeepAlive()
{
  // The standard Connection field counts as well as Proxy-Connection: squid, for one,
  // keeps a connection open with "Connection: keep-alive" alone.
  const std::string& proxyConnection = FResponseHeader.ProxyConnection();
  const std::string& connection = FResponseHeader.Connection();
  if (FRequestVersion == TvoHttpVersion::hvHttp1_1 && FResponseVersion == TvoHttpVersion::hvHttp1_1)
    return !SameText(proxyConnection, "close") && !SameText(connection, "close");
  return SameText(proxyConnection, "Keep-Alive") || SameText(connection, "Keep-Alive");
}

void TvoHttpProxy::RaiseProxyError(const TStringList& AReplyLines, const TStringList& ABody) const
{
  throw EvoHttpProxyError(AReplyLines.Count() > 0 ? AReplyLines[0] : std::string(), FStatusCode, ABody.Text());
}

void TvoHttpProxy::RaiseSchemeNotOffered(const TStringList& ABody) const
{
  throw EvoHttpProxyError(Format(kSchemeNotOffered, AuthorizationSchemeNames(FAllowedAuthorizationSchemes),
                                 OfferedSchemeNames(FResponseHeader.ProxyAuthenticate())),
                          FStatusCode, ABody.Text());
}

void TvoHttpProxy::RaiseInvalidResponse()
{
  throw EvoHttpProxyError(kInvalidProxyResponse, 0, "");
}

} // namespace vo
