/*
 * Opens a tunnel through a SOCKS 4, 4a or 5 server and then hands the traffic to an inner stream,
 * which may run a protocol of its own. Until the tunnel is open, Write sends a request built by
 * the derived class and Read collects the reply for its ParseReply; each step asks the connection
 * for the next one through RequestAction. SOCKS 5 may repeat this round three times, SOCKS 4 needs
 * one. A granted reply leads through AcceptTunnel and NotifyReady to the inner stream's client
 * session. From then on calls are forwarded, and the inner stream's flags and pending action are
 * copied back, because the connection looks only at the outer stream.
 */
#include "net/voSocks.h"

#include "net/voConnection.h"
#include "net/voIpAddress.h"
#include "platform/voScopeGuard.h"
#include "platform/voSocketApi.h"
#include "platform/voStream.h"
#include "platform/voSystemError.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace vo {

namespace {

constexpr uint8_t kSocks4Version = 0x04;
constexpr uint8_t kSocks5Version = 0x05;
constexpr uint8_t kCommandConnect = 0x01;
constexpr uint8_t kSocks4Granted = 90;

constexpr uint8_t kMethodNone = 0x00;
constexpr uint8_t kMethodUserName = 0x02;
constexpr uint8_t kUserNameVersion = 0x01;

constexpr uint8_t kAddressIPv4 = 0x01;
constexpr uint8_t kAddressHostName = 0x03;
constexpr uint8_t kAddressIPv6 = 0x04;

constexpr int32_t kMethodReplyLength = 2;
constexpr int32_t kAuthenticationReplyLength = 2;
// Version, reply, reserved and type (4 bytes), an IPv4 address (4) and the port (2) make 10.
constexpr int32_t kConnectReplyLength = 10;
// Version, reply, reserved, type, 16 address bytes, port.
constexpr int32_t kConnectReplyLengthIPv6 = 22;

// SOCKS 5 states.
constexpr uint8_t kStateGreeting = 0;
constexpr uint8_t kStateAuthentication = 1;
constexpr uint8_t kStateConnect = 2;
constexpr uint8_t kStateAccepted = 3;
constexpr uint8_t kStateTunnel = 4;

// Requests stay within this size: every variable field is limited to 255 bytes.
constexpr size_t kRequestCapacity = 1024;

[[noreturn]] void RaiseFirewallError(const std::string& AMessage, int32_t ACode)
{
  throw EvoSocksFirewallError(AMessage, ACode);
}

// The connection's ExpectedSize for the scope's life; the caller's value comes back after.
auto ScopedExpectedSize(TvoConnection& AConnection, int64_t AExpectedSize) noexcept
{
  const int64_t saved = AConnection.ExpectedSize();
  AConnection.SetExpectedSize(AExpectedSize);
  return TScopeGuard([&AConnection, saved]() noexcept { AConnection.SetExpectedSize(saved); });
}

// The raw bytes (4 or 16, network order) of a numeric address text; raises
// "Invalid host address" (-2) for anything else.
TBytes AddressBytes(const std::string& AText, int32_t& AFamily)
{
  auto address = TvoIPAddress::CreateFromText(AText);
  AFamily = address->GetFamily();
  const auto* raw = static_cast<const sockaddr*>(address->GetSockAddr());
  // The family is read from the socket address itself, so the cast below matches the structure
  // that is really there.
  if (raw && raw->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(raw);
    return TBytes(in6->sin6_addr.s6_addr, in6->sin6_addr.s6_addr + 16);
  }
  if (raw && raw->sa_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(raw);
    // s_addr is already in network order, so its bytes are copied as they lie in memory, whatever
    // the byte order of the machine.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&in4->sin_addr.s_addr);
    return TBytes(bytes, bytes + 4);
  }
  RaiseSocketCheck(seInvalidHostAddress);
}

TvoConnection& LinkedConnection(TvoConnection* AConnection)
{
  if (!AConnection)
    RaiseSocketError(wsa::WSAENOTSOCK);
  return *AConnection;
}

} // namespace

std::string Socks4ReplyMessage(uint8_t ACode)
{
  switch (ACode) {
  case 90:
    return "Request granted";
  case 91:
    return "SOCKS error: request rejected or failed";
  case 92:
    return "SOCKS error: request rejected becasue SOCKS server cannot connect to identd on the client";
  case 93:
    return "SOCKS error: request rejected because the client program and identd report different user-ids";
  default:
    return "Unknown SOCKS error occured";
  }
}

// Success is 0 here, while SOCKS 4 reports it as 90, so the two code tables cannot be exchanged.
std::string Socks5ReplyMessage(uint8_t ACode)
{
  switch (ACode) {
  case 0:
    return "Succeeded";
  case 1:
    return "General SOCKS server failure";
  case 2:
    return "SOCKS error: connection not allowed by ruleset";
  case 3:
    return "SOCKS error: Network unreachable";
  case 4:
    return "SOCKS error: Host unreachable";
  case 5:
    return "SOCKS error: Connection refused";
  case 6:
    return "SOCKS error: TTL expired";
  case 7:
    return "SOCKS error: Command not supported";
  case 8:
    return "SOCKS error: Address type not supported";
  default:
    return "Unknown SOCKS error occured";
  }
}

// ---- TvoSocksNetworkStream ----

TvoSocksNetworkStream::TvoSocksNetworkStream(std::unique_ptr<TvoNetworkStream> AInnerStream)
  : FReplyBuffer(std::make_unique<TMemoryStream>()), FInnerStream(std::move(AInnerStream))
{
  // Without an inner protocol a plain stream takes its place, so the forwarding methods never have
  // to test for null.
  if (!FInnerStream)
    FInnerStream = std::make_unique<TvoNetworkStream>();
  // The client speaks first in SOCKS, so a new stream starts by asking for a write.
  RequestAction(TvoPendingAction::paWrite);
}

TvoSocksNetworkStream::~TvoSocksNetworkStream() = default;

void TvoSocksNetworkStream::AttachConnection(TvoConnection* AConnection)
{
  // Both layers need the connection: this one exchanges the negotiation bytes through the base
  // class, the inner one carries the data once the tunnel is open.
  TvoNetworkStream::AttachConnection(AConnection);
  FInnerStream->AttachConnection(AConnection);
}

void TvoSocksNetworkStream::CopyStateFrom(TvoNetworkStream& ASource)
{
  TvoNetworkStream::CopyStateFrom(ASource);
  // Target and credentials come along only from another SOCKS stream; from any other kind they
  // stay as set here. The negotiation state is not copied.
  if (const auto* socks = dynamic_cast<const TvoSocksNetworkStream*>(&ASource)) {
    FTargetServer = socks->FTargetServer;
    FTargetPort = socks->FTargetPort;
    FUserName = socks->FUserName;
    FPassword = socks->FPassword;
  }
}

bool TvoSocksNetworkStream::Connect(TvoIPAddress& AAddress, int32_t APort)
{
  // A new socket knows nothing of an earlier tunnel, so the negotiation starts over; a state left
  // at the tunnel would send the caller's data straight to the SOCKS server.
  FNegotiationState = kStateGreeting;
  return TvoNetworkStream::Connect(AAddress, APort);
}

void TvoSocksNetworkStream::AfterConnect()
{
  TvoNetworkStream::AfterConnect();
  FInnerStream->AfterConnect();
}

void TvoSocksNetworkStream::CloseSession(bool ANotifyPeer)
{
  // A request left over from the negotiation is dropped, so that after this call only an action of
  // the inner stream can be pending.
  ClearPendingAction();
  FInnerStream->CloseSession(ANotifyPeer);
  // Before the tunnel is open, the inner protocol has nothing it could send.
  if (IsTunnelOpen())
    CopyInnerPendingAction();
}

void TvoSocksNetworkStream::NotifyReady()
{
  // The state must change before BeginClientSession is called: that method starts the inner
  // session when the tunnel is open, but restarts the SOCKS negotiation when it is not.
  if (FNegotiationState == kStateAccepted) {
    FNegotiationState = kStateTunnel;
    BeginClientSession();
  } else if (IsTunnelOpen()) {
    FInnerStream->NotifyReady();
  }
}

bool TvoSocksNetworkStream::Read(TStream* ADestination)
{
  if (!IsTunnelOpen())
    return NegotiationRead();
  // RequestAction keeps only the first request after a clear, so an old one left here would hide
  // what the inner stream asks for during this call.
  ClearPendingAction();
  const bool result = FInnerStream->Read(ADestination);
  // The connection only looks at this stream: bytes the inner one holds back (decoded
  // but not yet delivered) must not wait for a socket notification.
  SetHasBufferedData(FInnerStream->HasBufferedData());
  TakeInnerEndState();
  CopyInnerPendingAction();
  return result;
}

bool TvoSocksNetworkStream::Write(TStream* ASource)
{
  if (!IsTunnelOpen())
    return NegotiationWrite();
  ClearPendingAction();
  const bool result = FInnerStream->Write(ASource);
  TakeInnerEndState();
  CopyInnerPendingAction();
  return result;
}

void TvoSocksNetworkStream::TakeInnerEndState() noexcept
{
  // A TLS peer's close-notify ends the stream while the socket stays open (the peer may
  // wait for ours); the connection only sees it here.
  if (FInnerStream->CloseRequired())
    SetCloseRequired(true);
  // The end-of-data flag follows the inner stream in both directions, whereas CloseRequired above
  // is only ever raised here and not taken back.
  SetEndOfData(FInnerStream->EndOfData());
}

int32_t TvoSocksNetworkStream::GetReadChunkSize()
{
  // The inner stream may need chunk sizes of its own, but it has no part in the negotiation, which
  // goes by the base class rules. IsTransferComplete is split in the same way.
  return IsTunnelOpen() ? FInnerStream->GetReadChunkSize() : TvoNetworkStream::GetReadChunkSize();
}

int32_t TvoSocksNetworkStream::GetWriteChunkSize()
{
  return IsTunnelOpen() ? FInnerStream->GetWriteChunkSize() : TvoNetworkStream::GetWriteChunkSize();
}

bool TvoSocksNetworkStream::IsTransferComplete()
{
  return IsTunnelOpen() ? FInnerStream->IsTransferComplete() : TvoNetworkStream::IsTransferComplete();
}

void TvoSocksNetworkStream::ResetProgress()
{
  // The own counter is reset in either state, since the negotiation measures each request and
  // reply with it; the inner one matters only once it carries data.
  TvoNetworkStream::ResetProgress();
  if (IsTunnelOpen())
    FInnerStream->ResetProgress();
}

// Does not call the base method, which would report to the connection: with the tunnel open the
// inner stream does the reporting, and before that nothing is reported.
void TvoSocksNetworkStream::AddProgress(int64_t ACount)
{
  // Negotiation bytes only count towards the reply being read; they are not the caller's.
  SetBytesTransferred(BytesTransferred() + ACount);
  if (IsTunnelOpen())
    FInnerStream->AddProgress(ACount);
}

void TvoSocksNetworkStream::BeginClientSession()
{
  // Called in two roles: with the tunnel open it starts the inner protocol, otherwise it prepares
  // a fresh negotiation.
  if (IsTunnelOpen()) {
    ClearPendingAction();
    FInnerStream->BeginClientSession();
    CopyInnerPendingAction();
    return;
  }
  FNegotiationState = kStateGreeting;
  // Half a reply or an unsent rest of a request from an earlier attempt would be mixed into the
  // new exchange.
  FReplyBuffer->Clear();
  FRequest.reset();
  RequestAction(TvoPendingAction::paWrite);
}

void TvoSocksNetworkStream::AcceptTunnel()
{
  // The accepted state lasts only until NotifyReady, which turns it into the open tunnel and
  // starts the inner session at once.
  FNegotiationState = kStateAccepted;
  NotifyReady();
}

bool TvoSocksNetworkStream::NegotiationWrite()
{
  // The request is built once per state. After a partial send FRequest still exists and its
  // position stands after the last byte sent, so the next call goes on from there.
  if (!FRequest) {
    TBytes request;
    // The longest request is that of SOCKS 4a: 8 fixed bytes plus a user name and a host name of
    // 255 bytes, each with its zero, make 520, so the buffer does not have to grow.
    request.reserve(kRequestCapacity);
    BuildRequest(request);
    FRequest = std::make_unique<TMemoryStream>();
    FRequest->WriteBuffer(request.data(), static_cast<int64_t>(request.size()));
    // Writing left the position at the end, and Write sends from the position on: without the
    // rewind nothing would go out.
    FRequest->SetPosition(0);
  }
  ResetProgress();
  bool sent;
  {
    // The caller's expected size belongs to its own data, not to the request.
    const auto unknown = ScopedExpectedSize(LinkedConnection(Connection()), -1);
    sent = TvoNetworkStream::Write(FRequest.get());
  }
  // The socket took only part of it: the rest goes with the next Write.
  if (!sent)
    return false;
  // Dropping the sent request makes the next NegotiationWrite build the one for the state reached
  // by then.
  FRequest.reset();
  RequestAction(TvoPendingAction::paRead);
  return true;
}

bool TvoSocksNetworkStream::NegotiationRead()
{
  TvoConnection& connection = LinkedConnection(Connection());
  const int64_t expected = std::max(GetReplyLength(), 0);
  // Bytes kept from an earlier partial read count: with 10 expected and 4 in the buffer, 6 are
  // missing.
  const int64_t missing = std::max<int64_t>(expected - FReplyBuffer->Size(), 0);
  // The limit below is the missing part only, so counting has to start at zero for each read.
  ResetProgress();
  bool result;
  {
    // Reading stops at the end of the reply: what follows belongs to the tunnel.
    const auto limit = ScopedExpectedSize(connection, missing);
    // Read writes at the destination's position, so a continued reply must be appended after the
    // bytes already held.
    FReplyBuffer->Seek(0, TSeekOrigin::soEnd);
    result = TvoNetworkStream::Read(FReplyBuffer.get());
  }
  // True means that reading stopped at the limit, perhaps with more bytes waiting in the socket;
  // false means that the socket was drained.
  SetHasBufferedData(result);
  const int64_t available = std::min(expected, FReplyBuffer->Size());
  const TBytes reply(FReplyBuffer->Memory(), FReplyBuffer->Memory() + available);
  // A false result leaves the bytes in the buffer for the next round. After a complete reply they
  // must go, or the next state would take them for the start of its own reply.
  if (ParseReply(reply)) {
    FReplyBuffer->Clear();
  } else if (EndOfData()) {
    // The server hung up inside its reply and nothing more will come: waiting for the
    // rest would never end (a connection kept open on peer close would read forever).
    ClearPendingAction();
    SetHasBufferedData(false);
    RaiseSocketCheck(seClosedByServer);
  }
  return result;
}

void TvoSocksNetworkStream::AppendTargetPort(TBytes& ARequest) const
{
  // The port goes out high byte first: 443 is 0x01BB and becomes 01 BB.
  const auto port = static_cast<uint16_t>(FTargetPort & 0xFFFF);
  ARequest.push_back(static_cast<uint8_t>(port >> 8));
  ARequest.push_back(static_cast<uint8_t>(port & 0xFF));
}

void TvoSocksNetworkStream::AppendNullTerminated(TBytes& ARequest, const std::string& AText)
{
  ARequest.insert(ARequest.end(), AText.begin(), AText.end());
  ARequest.push_back(0);
}

void TvoSocksNetworkStream::AppendLengthPrefixed(TBytes& ARequest, const std::string& AText)
{
  // The length has a single byte, so a text of 256 bytes would be announced as 0. Callers
  // therefore run CheckFieldLength first.
  ARequest.push_back(static_cast<uint8_t>(AText.size()));
  ARequest.insert(ARequest.end(), AText.begin(), AText.end());
}

void TvoSocksNetworkStream::CheckFieldLength(const std::string& AText, int32_t ACode, const char* AMessage)
{
  if (AText.size() > kSocksMaxFieldLength)
    RaiseFirewallError(AMessage, ACode);
}

// ---- TvoSocks4NetworkStream ----

namespace {

constexpr const char* kUserNameTooLong = "SOCKS error: user name is longer than 255 bytes";
constexpr const char* kPasswordTooLong = "SOCKS error: password is longer than 255 bytes";
constexpr const char* kHostNameTooLong = "SOCKS error: host name is longer than 255 bytes";

} // namespace

// In SOCKS 4 the port comes before the address; SOCKS 5 sends them the other way round, so the two
// cannot share one header.
void TvoSocks4NetworkStream::AppendHeader(TBytes& ARequest) const
{
  ARequest.push_back(kSocks4Version);
  ARequest.push_back(kCommandConnect);
  AppendTargetPort(ARequest);
}

void TvoSocks4NetworkStream::AppendIPv4(TBytes& ARequest, const std::string& AAddress, const char* AVersion)
{
  int32_t family = 0;
  const TBytes bytes = AddressBytes(AAddress, family);
  // The request has room for four address bytes and no type field, so an IPv6 address cannot be
  // expressed and is refused before anything is sent.
  if (family != kFamilyIPv4)
    RaiseFirewallError(std::string("SOCKS error: ") + AVersion + " cannot connect to the IPv6 address " + AAddress,
                       sfeIPv6NotSupported);
  ARequest.insert(ARequest.end(), bytes.begin(), bytes.end());
}

void TvoSocks4NetworkStream::BuildRequest(TBytes& ARequest)
{
  CheckFieldLength(UserName(), sfeUserNameTooLong, kUserNameTooLong);
  const bool preferIPv6 = LinkedConnection(Connection()).UseIpV6();
  // A SOCKS 4 request carries no host name, so the name is resolved on this side; SOCKS 4a and
  // SOCKS 5 leave that to the server.
  const std::string address = ResolveHost(TargetServer(), preferIPv6);
  AppendHeader(ARequest);
  AppendIPv4(ARequest, address, "SOCKS 4");
  AppendNullTerminated(ARequest, UserName());
}

bool TvoSocks4NetworkStream::ParseReply(const TBytes& AReply)
{
  // A partial reply is no error: one more read is requested, and NegotiationRead keeps what has
  // come so far.
  if (AReply.size() < static_cast<size_t>(GetReplyLength())) {
    RequestAction(TvoPendingAction::paRead);
    return false;
  }
  // A granted reply starts with 0, not with the version 4 of the request, followed by 90. The
  // server's code also becomes the error code.
  if (AReply[0] != 0 || AReply[1] != kSocks4Granted)
    RaiseFirewallError(Socks4ReplyMessage(AReply[1]), AReply[1]);
  AcceptTunnel();
  return true;
}

// ---- TvoSocks4aNetworkStream ----

void TvoSocks4aNetworkStream::BuildRequest(TBytes& ARequest)
{
  CheckFieldLength(UserName(), sfeUserNameTooLong, kUserNameTooLong);
  // A numeric target goes into the address field, so its text is not sent and its length needs no
  // check.
  const bool isAddress = IsIPAddress(TargetServer());
  if (!isAddress)
    CheckFieldLength(TargetServer(), sfeHostNameTooLong, kHostNameTooLong);
  AppendHeader(ARequest);
  if (isAddress) {
    AppendIPv4(ARequest, TargetServer(), "SOCKS 4a");
  } else {
    // 0.0.0.1: the SOCKS server resolves the name that follows the user id.
    ARequest.insert(ARequest.end(), {0, 0, 0, 1});
  }
  // The order is fixed: user id, zero, host name, zero. User "me" and host "host" give 8 + 3 + 5 =
  // 16 bytes. An empty user id still sends its zero, which marks where the name begins.
  AppendNullTerminated(ARequest, UserName());
  if (!isAddress)
    AppendNullTerminated(ARequest, TargetServer());
}

// ---- TvoSocks5NetworkStream ----

bool TvoSocks5NetworkStream::Connect(TvoIPAddress& AAddress, int32_t APort)
{
  // An earlier negotiation leaves 10 or 22 here; each request then sets the length of its own
  // reply.
  FReplyLength = 0;
  return TvoSocksNetworkStream::Connect(AAddress, APort);
}

void TvoSocks5NetworkStream::BuildRequest(TBytes& ARequest)
{
  switch (NegotiationState()) {
  case kStateGreeting:
    // Everything the later requests carry is checked before the first byte goes out.
    CheckFieldLength(UserName(), sfeUserNameTooLong, kUserNameTooLong);
    CheckFieldLength(Password(), sfePasswordTooLong, kPasswordTooLong);
    if (!IsIPAddress(TargetServer()))
      CheckFieldLength(TargetServer(), sfeHostNameTooLong, kHostNameTooLong);
    // Exactly one method is offered: 05 01 00 without a user name, 05 01 02 with one.
    ARequest.insert(ARequest.end(), {kSocks5Version, 1, UserName().empty() ? kMethodNone : kMethodUserName});
    FReplyLength = kMethodReplyLength;
    break;
  case kStateAuthentication:
    CheckFieldLength(UserName(), sfeUserNameTooLong, kUserNameTooLong);
    CheckFieldLength(Password(), sfePasswordTooLong, kPasswordTooLong);
    // This exchange has its own version number, 1 rather than 5, and ParseAuthenticationReply
    // expects the same number back.
    ARequest.push_back(kUserNameVersion);
    AppendLengthPrefixed(ARequest, UserName());
    AppendLengthPrefixed(ARequest, Password());
    FReplyLength = kAuthenticationReplyLength;
    break;
  case kStateConnect:
    ARequest.insert(ARequest.end(), {kSocks5Version, kCommandConnect, 0});
    AppendDestination(ARequest);
    AppendTargetPort(ARequest);
    // The length assumes an IPv4 address in the reply; ParseConnectReply raises it to 22 when the
    // type byte says IPv6.
    FReplyLength = kConnectReplyLength;
    break;
  default:
    break;
  }
}

void TvoSocks5NetworkStream::AppendDestination(TBytes& ARequest) const
{
  const std::string& target = TargetServer();
  // A host name is passed on unresolved, with its length in front, so that the server looks it up.
  // A numeric address needs no length, because its type fixes it at 4 or 16 bytes.
  if (!IsIPAddress(target)) {
    CheckFieldLength(target, sfeHostNameTooLong, kHostNameTooLong);
    ARequest.push_back(kAddressHostName);
    AppendLengthPrefixed(ARequest, target);
    return;
  }
  int32_t family = 0;
  const TBytes bytes = AddressBytes(target, family);
  ARequest.push_back(family == kFamilyIPv6 ? kAddressIPv6 : kAddressIPv4);
  ARequest.insert(ARequest.end(), bytes.begin(), bytes.end());
}

bool TvoSocks5NetworkStream::ParseReply(const TBytes& AReply)
{
  // Each parser has three outcomes: false after asking for more bytes, true after moving to the
  // next state, or an exception when the server refuses.
  switch (NegotiationState()) {
  case kStateGreeting:
    return ParseMethodReply(AReply);
  case kStateAuthentication:
    return ParseAuthenticationReply(AReply);
  case kStateConnect:
    return ParseConnectReply(AReply);
  default:
    return true;
  }
}

namespace {

// True when AReply holds the bytes awaited (and at least what the state's checks read);
// otherwise asks for more.
bool HasWholeReply(TvoNetworkStream& AStream, const TBytes& AReply, int32_t AReplyLength, int32_t AMinimum)
{
  // The minimum protects the parsers' indexing when the awaited length is still 0, as it is after
  // Connect.
  if (AReply.size() >= static_cast<size_t>(std::max(AReplyLength, AMinimum)))
    return true;
  AStream.RequestAction(TvoPendingAction::paRead);
  return false;
}

} // namespace

bool TvoSocks5NetworkStream::ParseMethodReply(const TBytes& AReply)
{
  if (!HasWholeReply(*this, AReply, FReplyLength, kMethodReplyLength))
    return false;
  // The server's choice of no authentication is taken even when a user name was offered.
  if (AReply[0] == kSocks5Version && AReply[1] == kMethodNone)
    SetNegotiationState(kStateConnect);
  else if (AReply[0] == kSocks5Version && AReply[1] == kMethodUserName)
    SetNegotiationState(kStateAuthentication);
  else
    RaiseFirewallError("SOCKS error: No acceptable authentication methods", AReply[1]);
  RequestAction(TvoPendingAction::paWrite);
  return true;
}

bool TvoSocks5NetworkStream::ParseAuthenticationReply(const TBytes& AReply)
{
  if (!HasWholeReply(*this, AReply, FReplyLength, kAuthenticationReplyLength))
    return false;
  // Any status other than 0 is a refusal; it ends the negotiation and is passed on as the error
  // code.
  if (AReply[0] != kUserNameVersion || AReply[1] != 0)
    RaiseFirewallError("SOCKS error: authentication failed", AReply[1]);
  SetNegotiationState(kStateConnect);
  RequestAction(TvoPendingAction::paWrite);
  return true;
}

bool TvoSocks5NetworkStream::ParseConnectReply(const TBytes& AReply)
{
  if (!HasWholeReply(*this, AReply, FReplyLength, kConnectReplyLength))
    return false;
  // The result is checked before the address type, so a refusal is reported with its own code
  // whatever the rest of the reply holds.
  if (AReply[0] != kSocks5Version || AReply[1] != 0)
    RaiseFirewallError(Socks5ReplyMessage(AReply[1]), AReply[1]);
  const uint8_t addressType = AReply[3];
  // Only the two types of fixed length are accepted, since the end of the reply is worked out from
  // the type alone.
  if (addressType != kAddressIPv4 && addressType != kAddressIPv6)
    RaiseFirewallError("SOCKS error: Address type not supported", addressType);
  // An IPv6 bound address is 12 bytes longer: read it whole, so that none of it is
  // taken for tunnelled data.
  if (addressType == kAddressIPv6 && FReplyLength < kConnectReplyLengthIPv6) {
    // The first 10 bytes stay in the buffer, so the next read fetches the missing 12. On that
    // second pass the length is already 22 and this block is skipped.
    FReplyLength = kConnectReplyLengthIPv6;
    if (!HasWholeReply(*this, AReply, FReplyLength, kConnectReplyLengthIPv6))
      return false;
  }
  // The bound address and port in the reply are not used; they are read only so that the tunnel's
  // data starts at the right byte.
  AcceptTunnel();
  return true;
}

} // namespace vo
