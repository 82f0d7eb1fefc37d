#pragma once

#include "net/voNetworkStream.h"
#include "net/voSocketUtils.h"
#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vo VOFTP_EXPORT {

class TMemoryStream;

/// A SOCKS server refused the request, or a request cannot be expressed in the protocol.
/// ErrorCode: the offending reply byte, or one of the negative codes below.
class EvoSocksFirewallError : public EvoSocketError {
public:
  using EvoSocketError::EvoSocketError;
};

/// Our own refusals, raised before anything is sent to the SOCKS server (the numbers of
/// the library-wide table in the README: no other code uses them).
inline constexpr int32_t sfeUserNameTooLong = -131;
inline constexpr int32_t sfePasswordTooLong = -132;
inline constexpr int32_t sfeHostNameTooLong = -133;
inline constexpr int32_t sfeIPv6NotSupported = -134;

/// The longest user name, password or host name a request may carry (one length byte).
inline constexpr size_t kSocksMaxFieldLength = 255;

/// A network stream that first asks a SOCKS server to open a tunnel (CONNECT) and then
/// hands every operation to the stream it wraps, which it owns and attaches to the same
/// connection. The negotiation is driven by the connection through the pending action:
/// Connect leaves a Write pending, each request asks for a Read, each reply either asks
/// for the next request, for more bytes, or opens the tunnel. A reply is read exactly:
/// bytes the server sends after it stay in the socket for the tunnelled protocol.
/// Negotiation bytes are never reported as progress. Used by one thread at a time.
///
/// NegotiationState: 0..2 negotiating (SOCKS 5: greeting, user name/password, connect),
/// 3 reply accepted, 4 tunnel open (transparent from then on).
class TvoSocksNetworkStream : public TvoNetworkStream {
public:
  /// Wraps AInnerStream (a plain stream when null).
  explicit TvoSocksNetworkStream(std::unique_ptr<TvoNetworkStream> AInnerStream);
  ~TvoSocksNetworkStream() override;

  void AttachConnection(TvoConnection* AConnection) override;
  /// Also takes the target and the credentials of a SOCKS stream it replaces.
  void CopyStateFrom(TvoNetworkStream& ASource) override;
  /// Connects to the SOCKS server and restarts the negotiation.
  bool Connect(TvoIPAddress& AAddress, int32_t APort) override;
  void AfterConnect() override;
  void EnableBroadcast() override {}
  void Listen() override {}
  void Accept() override {}
  void CloseSession(bool ANotifyPeer) override;
  void NotifyReady() override;
  /// Tunnel open: the inner stream's Read. Before: collects the reply awaited.
  bool Read(TStream* ADestination) override;
  /// Tunnel open: the inner stream's Write. Before: sends the current request (ASource
  /// is not used then).
  bool Write(TStream* ASource) override;
  bool ReadFrom(TStream* /*ADestination*/, TvoIPAddress& /*AAddress*/, int32_t& /*APort*/) override { return false; }
  bool WriteTo(TStream* /*ASource*/, TvoIPAddress& /*AAddress*/, int32_t /*APort*/) override { return false; }
  int32_t GetReadChunkSize() override;
  /// 0: the negotiation may have kept bytes that a Read brings before the socket's.
  int32_t PeekBuffer(void* /*ABuffer*/, int32_t /*ASize*/) override { return 0; }
  int32_t GetWriteChunkSize() override;
  /// Tunnel open: the inner stream's view, so that a transfer of known size ends where
  /// the inner stream counted it.
  bool IsTransferComplete() override;
  void ResetProgress() override;
  void AddProgress(int64_t ACount) override;
  /// Tunnel open: starts the inner stream's session. Before: restarts the negotiation.
  void BeginClientSession() override;
  void BeginServerSession() override {}

  /// The request to send in the current state. Raises EvoSocksFirewallError when the
  /// target or the credentials cannot be expressed (negative codes above).
  virtual void BuildRequest(TBytes& ARequest) = 0;
  /// Judges the reply bytes received so far (at most GetReplyLength of them) and moves
  /// the negotiation on; false when more bytes are needed. A refusal raises
  /// EvoSocksFirewallError with the offending byte as ErrorCode.
  virtual bool ParseReply(const TBytes& AReply) = 0;
  /// The number of reply bytes awaited in the current state.
  virtual int32_t GetReplyLength() = 0;

  int32_t TargetPort() const noexcept { return FTargetPort; }
  void SetTargetPort(int32_t AValue) noexcept { FTargetPort = AValue; }
  /// Host name or address text of the destination.
  const std::string& TargetServer() const noexcept { return FTargetServer; }
  void SetTargetServer(std::string AValue) { FTargetServer = std::move(AValue); }
  const std::string& UserName() const noexcept { return FUserName; }
  void SetUserName(std::string AValue) { FUserName = std::move(AValue); }
  /// Used by SOCKS 5 only.
  const std::string& Password() const noexcept { return FPassword; }
  void SetPassword(std::string AValue) { FPassword = std::move(AValue); }
  uint8_t NegotiationState() const noexcept { return FNegotiationState; }
  TvoNetworkStream& InnerStream() const noexcept { return *FInnerStream; }

protected:
  void SetNegotiationState(uint8_t AValue) noexcept { FNegotiationState = AValue; }
  /// The reply opened the tunnel: state 3, then NotifyReady (which opens it: state 4).
  void AcceptTunnel();
  bool IsTunnelOpen() const noexcept { return FNegotiationState == 4; }

  // Byte encodings of the requests.
  /// Two bytes, high byte first, of the low 16 bits of TargetPort.
  void AppendTargetPort(TBytes& ARequest) const;
  /// The text and one 0 byte.
  static void AppendNullTerminated(TBytes& ARequest, const std::string& AText);
  /// One length byte and the text; callers check the length first (CheckFieldLength).
  static void AppendLengthPrefixed(TBytes& ARequest, const std::string& AText);
  /// Raises EvoSocksFirewallError ACode with AMessage when AText is longer than a
  /// request may carry.
  static void CheckFieldLength(const std::string& AText, int32_t ACode, const char* AMessage);

private:
  bool NegotiationRead();
  bool NegotiationWrite();
  void CopyInnerPendingAction() noexcept { RequestAction(FInnerStream->PendingAction()); }
  /// The inner stream's end of data and close request, once the tunnel is open.
  void TakeInnerEndState() noexcept;

  int32_t FTargetPort = 0;
  std::string FTargetServer;
  std::unique_ptr<TMemoryStream> FReplyBuffer;
  std::string FUserName;
  std::string FPassword;
  uint8_t FNegotiationState = 0;
  std::unique_ptr<TvoNetworkStream> FInnerStream;
  /// The request being sent; what the socket did not take yet stays here for the next
  /// Write, so that a request is never cut or sent twice.
  std::unique_ptr<TMemoryStream> FRequest;
};

/// SOCKS 4: the destination as an IPv4 address (resolved here) and the user id.
/// An IPv6 destination is refused (sfeIPv6NotSupported).
class TvoSocks4NetworkStream : public TvoSocksNetworkStream {
public:
  using TvoSocksNetworkStream::TvoSocksNetworkStream;

  void BuildRequest(TBytes& ARequest) override;
  /// 8 bytes: 0, 90 (granted), port and address (not used).
  bool ParseReply(const TBytes& AReply) override;
  int32_t GetReplyLength() override { return 8; }

protected:
  /// Version, command, port; the rest is the version's own.
  void AppendHeader(TBytes& ARequest) const;
  /// The four bytes of an IPv4 address text; an IPv6 address is refused.
  static void AppendIPv4(TBytes& ARequest, const std::string& AAddress, const char* AVersion);
};

/// SOCKS 4a: a host name is resolved by the SOCKS server (address 0.0.0.1 and the name
/// after the user id); an IPv4 address text is sent as the address.
class TvoSocks4aNetworkStream : public TvoSocks4NetworkStream {
public:
  using TvoSocks4NetworkStream::TvoSocks4NetworkStream;

  void BuildRequest(TBytes& ARequest) override;
};

/// SOCKS 5 with no authentication or user name/password: greeting, optional
/// sub-negotiation, connect request with an IPv4 (0x01), host name (0x03) or IPv6 (0x04)
/// destination. A connect reply with an IPv6 bound address is read whole (22 bytes).
class TvoSocks5NetworkStream : public TvoSocksNetworkStream {
public:
  using TvoSocksNetworkStream::TvoSocksNetworkStream;

  bool Connect(TvoIPAddress& AAddress, int32_t APort) override;
  void BuildRequest(TBytes& ARequest) override;
  bool ParseReply(const TBytes& AReply) override;
  int32_t GetReplyLength() override { return FReplyLength; }

  int32_t ReplyLength() const noexcept { return FReplyLength; }

private:
  bool ParseMethodReply(const TBytes& AReply);
  bool ParseAuthenticationReply(const TBytes& AReply);
  bool ParseConnectReply(const TBytes& AReply);
  void AppendDestination(TBytes& ARequest) const;

  int32_t FReplyLength = 0;
};

/// The text for a SOCKS 4 result code ("Request granted", ...).
std::string Socks4ReplyMessage(uint8_t ACode);
/// The text for a SOCKS 5 reply code ("Succeeded", ...).
std::string Socks5ReplyMessage(uint8_t ACode);

} // namespace VOFTP_EXPORT
