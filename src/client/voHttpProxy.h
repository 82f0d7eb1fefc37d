#pragma once

#include "client/voTcpClient.h"
#include "http/voHttpAuthSchemes.h"
#include "http/voHttpHeader.h"
#include "http/voHttpUtils.h"
#include "platform/voExport.h"
#include "platform/voStringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vo VOFTP_EXPORT {

/// A proxy refused the tunnel: the message is the reply's status line (empty when there is
/// none), ErrorCode its status code, ResponseText its body (lines joined by line ends).
/// A reply that cannot be read as HTTP has the message "Invalid proxy response" and code 0.
class EvoHttpProxyError : public EvoTcpClientError {
public:
  EvoHttpProxyError(std::string AMessage, int32_t AErrorCode, std::string AResponseText)
    : EvoTcpClientError(std::move(AMessage), AErrorCode), FResponseText(std::move(AResponseText))
  {
  }

  const std::string& ResponseText() const noexcept { return FResponseText; }

private:
  std::string FResponseText;
};

inline constexpr const char* kInvalidProxyResponse = "Invalid proxy response";
/// A 407 offers none of the allowed schemes: the allowed ones, then what it offers.
inline constexpr const char* kSchemeNotOffered = "The proxy does not offer %s authentication (it offers %s)";

/// When credentials are sent: Basic with the first request, or only in answer to a
/// challenge (any scheme the authorization registry knows).
enum class TvoAuthorizationType { atBasic, atAutoDetect };

using TvoHttpProxyRequestEvent =
  std::function<void(TObject* Sender, const std::string& AHost, int32_t APort, TStringList& AHeader)>;
using TvoHttpProxyResponseEvent = std::function<void(TObject* Sender, const std::string& AHost, int32_t APort,
                                                     TStringList& AHeader, TStringList& ABody)>;

/// An HTTP proxy reached with CONNECT: opens a tunnel to a host and port on its own
/// connection (for a client whose Proxy it is) or on another component's connection
/// (OpenTunnelFor), answering 407 challenges with Basic, Digest, NTLM or Negotiate.
///
/// The reply header is read in the pieces that have arrived, but never past its end
/// (received bytes are looked at before they are taken), so that after a successful open
/// the connection is positioned right after it: the first byte of the tunnelled protocol
/// is still unread. The connection is kept between tunnels when the proxy allows it; a kept
/// connection the proxy has dropped in the meantime is reopened once. Used from one
/// thread; the authorization schemes it calls are shared and locked by the registry.
class TvoHttpProxy : public TvoTcpProxy {
public:
  explicit TvoHttpProxy(TComponent* AOwner = nullptr);
  ~TvoHttpProxy() override;

  /// Version of the request line; also decides the keep-alive and body-length rules.
  TvoHttpVersion RequestVersion() const noexcept { return FRequestVersion; }
  void SetRequestVersion(TvoHttpVersion AValue);
  const std::string& UserName() const noexcept { return FUserName; }
  void SetUserName(const std::string& AValue);
  const std::string& Password() const noexcept { return FPassword; }
  void SetPassword(const std::string& AValue);
  TvoAuthorizationType AuthorizationType() const noexcept { return FAuthorizationType; }
  void SetAuthorizationType(TvoAuthorizationType AValue);
  /// The schemes credentials may be sent in (default: all four). A challenge in another
  /// scheme is never answered, and atBasic sends Basic up front only when Basic is among
  /// them. A 407 that offers none of them raises EvoHttpProxyError 407 "The proxy does not
  /// offer X authentication (it offers Y)".
  TvoAuthorizationSchemes AllowedAuthorizationSchemes() const noexcept { return FAllowedAuthorizationSchemes; }
  void SetAllowedAuthorizationSchemes(TvoAuthorizationSchemes AValue);
  /// Value of the User-Agent field; empty sends none.
  const std::string& UserAgent() const noexcept { return FUserAgent; }
  void SetUserAgent(const std::string& AValue);
  /// Number of 407 replies answered; 0 or less: no limit.
  int32_t MaxAuthRetries() const noexcept { return FMaxAuthRetries; }
  void SetMaxAuthRetries(int32_t AValue);

  /// Fired after each request has been written, with its lines (request line first,
  /// empty line last); changes reach only later attempts.
  TvoHttpProxyRequestEvent OnSendRequest;
  /// Fired after each reply has been read, before its status is judged.
  TvoHttpProxyResponseEvent OnReceiveResponse;

  const std::string& LastServer() const noexcept { return FLastServer; }
  int32_t LastPort() const noexcept { return FLastPort; }
  const std::string& TargetServer() const noexcept { return FTargetServer; }
  int32_t TargetPort() const noexcept { return FTargetPort; }
  TvoHttpVersion ResponseVersion() const noexcept { return FResponseVersion; }
  /// Fields written into every request (none by default).
  TvoHttpRequestHeader& RequestHeader() noexcept { return FRequestHeader; }
  const std::string& StatusText() const noexcept { return FStatusText; }
  int32_t StatusCode() const noexcept { return FStatusCode; }
  /// The fields of the last reply.
  TvoHttpResponseHeader& ResponseHeader() noexcept { return FResponseHeader; }
  /// The connection being tunnelled for another component; nullptr otherwise.
  TvoTcpClientConnection* TunnelConnection() const noexcept { return FTunnelConnection; }

  /// TunnelConnection while one is set, else the inherited connection.
  TvoTcpClientConnection& GetConnection() override;
  /// 8080.
  int32_t GetDefaultPort() override;
  /// OpenTunnelFor(nullptr, AHost, APort).
  void OpenTunnel(const std::string& AHost, int32_t APort) override;
  /// Opens a tunnel to AHost:APort on AConnection (nullptr: the own connection), which is
  /// connected to Server:Port first unless it is active already. Returns the connection
  /// that carries the tunnel. A refusal raises EvoHttpProxyError (code: the status; 0 for
  /// a reply that is not HTTP or whose header does not end within 1002 bytes); socket
  /// errors and the authorization schemes' errors pass out.
  TvoTcpClientConnection& OpenTunnelFor(TvoTcpClientConnection* AConnection, const std::string& AHost,
                                        int32_t APort) override;

  virtual void DoSendRequest(const std::string& AHost, int32_t APort, TStringList& AHeader);
  virtual void DoReceiveResponse(const std::string& AHost, int32_t APort, TStringList& AHeader, TStringList& ABody);

private:
  /// How far the reading of a reply header got.
  enum class THeaderResult { hrComplete, hrNothingReceived, hrInvalid };

  void ConnectThroughProxy(const std::string& AHost, int32_t APort, const TStringList& ARequestLines,
                           TStringList& AReplyLines);
  /// One request and its reply; false when a connection kept from before turned out to
  /// be dropped by the proxy (it is closed then, and the request must be sent again).
  bool Exchange(const std::string& AHost, int32_t APort, bool AWasOpen, TStringList& ALines, TStringList& AReplyLines,
                TStringList& ABody);
  /// Puts the answer to AChallenges into ALines as Proxy-Authorization; false when no
  /// scheme answers. AStartNewConnection tells whether the answer may go on a new
  /// connection.
  bool AddAuthorization(const TStringList& AChallenges, TStringList& ALines, bool& AStartNewConnection);
  void EnsureOpen();
  void SendRequest(TStringList& ALines);
  void BuildConnectRequest(TStringList& ALines) const;
  /// TargetServer:TargetPort, an IPv6 address in brackets.
  std::string Authority() const;
  THeaderResult ReadResponseHeader(TStringList& AReplyLines);
  /// Parses the status line that starts at AStart; false when it is not one.
  bool ParseStatusLine(const TBytes& ABytes, int32_t AStart, int32_t AEnd);
  /// -1: the body runs until the proxy closes the connection.
  int64_t GetBodyLength();
  void ReadResponseBody(TStringList& ABody);
  void ReadBodyInto(TStream& ADestination);
  bool IsKeepAlive();
  [[noreturn]] void RaiseProxyError(const TStringList& AReplyLines, const TStringList& ABody) const;
  /// A 407 without a challenge in an allowed scheme: names both sides.
  [[noreturn]] void RaiseSchemeNotOffered(const TStringList& ABody) const;
  [[noreturn]] void RaiseInvalidResponse();

  TvoHttpVersion FRequestVersion = TvoHttpVersion::hvHttp1_0;
  std::string FUserName;
  std::string FPassword;
  TvoAuthorizationType FAuthorizationType = TvoAuthorizationType::atAutoDetect;
  TvoAuthorizationSchemes FAllowedAuthorizationSchemes = kAllAuthorizationSchemes;
  std::string FUserAgent;
  int32_t FMaxAuthRetries = 5;

  std::string FLastServer;
  int32_t FLastPort = 0;
  std::string FTargetServer;
  int32_t FTargetPort = 0;
  TvoHttpVersion FResponseVersion = TvoHttpVersion::hvHttp1_0;
  TvoHttpRequestHeader FRequestHeader;
  std::string FStatusText;
  int32_t FStatusCode = 0;
  TvoHttpResponseHeader FResponseHeader;
  TvoTcpClientConnection* FTunnelConnection = nullptr;
};

} // namespace VOFTP_EXPORT
