/*
 * Runs the SOCKS4, SOCKS4a and SOCKS5 client streams through a real TCP connection against a
 * scripted proxy peer and compares the traffic byte for byte. A case names a protocol, a target
 * and the expected dialogue; the helpers wrap a network stream in the matching SOCKS stream and
 * hand it to a connection, whose Open carries out the negotiation. After that, reads and writes on
 * the same connection must carry tunnelled bytes only. The peer's records of requests and
 * tunnelled data are checked last. Further tests put small scripted streams inside or in place of
 * the SOCKS stream to force partial sends, held-back data and sessions nested in the tunnel.
 */
#include "net/voSocks.h"

#include "client/voFirewallUtils.h"
#include "net/voConnection.h"
#include "net/voNetTestUtils.h"
#include "platform/voSocketApi.h"
#include "platform/voStream.h"
#include "platform/voSystemError.h"
#include "support/voSocksPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::Bytes;
using test::net::StreamOf;
using test::TScriptedSocksPeer;
using test::TSocksStep;

// Bounds each wait of a connection built by SocksConnection. Tests that must prove a read ends
// without new socket data lower it after Open.
constexpr int32_t kTimeOut = 5000;
// Appended to the last reply piece, so it reaches the client together with the end of the
// negotiation.
const std::string kAfterReply = "hello";

// AInner is the stream that runs inside the tunnel, and the returned SOCKS stream takes ownership
// of it. A null AInner gets a plain network stream, which is what the table-driven tests use.
std::unique_ptr<TvoSocksNetworkStream> MakeSocksStream(TvoFirewallType AType,
                                                       std::unique_ptr<TvoNetworkStream> AInner = nullptr)
{
  if (!AInner)
    AInner = std::make_unique<TvoNetworkStream>();
  switch (AType) {
  case TvoFirewallType::ftSocks4:
    return std::make_unique<TvoSocks4NetworkStream>(std::move(AInner));
  case TvoFirewallType::ftSocks4a:
    return std::make_unique<TvoSocks4aNetworkStream>(std::move(AInner));
  // SOCKS5 leaves the switch for the return below it, so the function returns a stream on every
  // path.
  case TvoFirewallType::ftSocks5:
    break;
  }
  return std::make_unique<TvoSocks5NetworkStream>(std::move(AInner));
}

// What the proxy is asked to reach, as opposed to the peer's own address, which is passed to Open.
// The cases fill it by position: server, port, user name, password.
struct TTarget {
  std::string Server;
  // Wider than the 16 bits a SOCKS request has room for, so a case can pass 0x10000 + 8080 and see
  // what is left of it on the wire.
  int32_t Port = 21;
  std::string UserName;
  std::string Password;
};

// Returns a connection that is configured but not yet open, so a test can still set handlers,
// limits and close behaviour that have to be in force during the negotiation.
std::unique_ptr<TvoTcpClientConnection> SocksConnection(std::unique_ptr<TvoSocksNetworkStream> AStream,
                                                        const TTarget& ATarget)
{
  // The target goes in while AStream is still held here: the move into the connection below leaves
  // this pointer null.
  AStream->SetTargetServer(ATarget.Server);
  AStream->SetTargetPort(ATarget.Port);
  AStream->SetUserName(ATarget.UserName);
  AStream->SetPassword(ATarget.Password);
  auto connection = std::make_unique<TvoTcpClientConnection>();
  connection->SetTimeOut(kTimeOut);
  connection->SetNetworkStream(std::move(AStream));
  return connection;
}

// Reads (one batch at a time) until ACount bytes arrived or the connection ended.
std::string ReadAtLeast(TvoTcpClientConnection& AConnection, size_t ACount)
{
  std::string data;
  // The limit of 20 rounds ends the loop even if reads keep returning without data. The result can
  // be shorter than ACount when the connection ended, or longer when a batch brought more; callers
  // compare it for equality, so either shows up as a failure.
  for (int attempt = 0; attempt < 20 && data.size() < ACount && AConnection.Active(); ++attempt) {
    // A new stream per round, because its whole content is appended below; a reused one would add
    // the earlier bytes again.
    TMemoryStream chunk;
    AConnection.ReadData(&chunk);
    data += chunk.DataString();
  }
  return data;
}

// Takes the character first and the count second, the reverse of the std::string constructor it
// calls.
std::string Repeat(char AChar, size_t ACount)
{
  return std::string(ACount, AChar);
}

// The eight-byte SOCKS4 reply: a zero version byte, code 90 (0x5A) for granted, then two port and
// four address bytes.
const std::string kSocks4Granted = Bytes({0, 90, 0, 0, 0, 0, 0, 0});
// Version 5, code 0 for success, a reserved byte, address type 1 (IPv4), four address bytes and
// the port 0x0438 = 1080: ten bytes in all.
const std::string kSocks5Connected = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x04, 0x38});
// The same success with address type 4, whose address takes 16 bytes: 4 + 16 + 2 = 22. The
// non-zero 0x42 and port at the end would turn up in the tunnelled data if the reply were taken
// for a ten-byte one.
const std::string kSocks5ConnectedIPv6 =
  Bytes({5, 0, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x04, 0x38});

// ---- Requests, replies, and the tunnelled bytes right after the reply ----

struct TExchangeCase {
  // Becomes part of the GoogleTest test name, so it has to be unique within the table and made of
  // letters and digits.
  const char* Name;
  TvoFirewallType Type;
  TTarget Target;
  /// Expected request and the server's reply pieces, per step.
  std::vector<std::pair<std::string, std::vector<std::string>>> Steps;
};

// Names the case in test listings (instead of its raw bytes).
void PrintTo(const TExchangeCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class SocksExchange : public ::testing::TestWithParam<TExchangeCase> {};

// The peer is told only how long each request is and answers once it has that many bytes; the
// contents are compared after the connection is closed. The order of the reads matters: the
// greeting that came with the reply is fetched before anything is written, so it can only come
// from bytes the negotiation had already received.
TEST_P(SocksExchange, SendsTheRequestsAndKeepsTheBytesAfterTheReply)
{
  const TExchangeCase& testCase = GetParam();
  std::vector<TSocksStep> steps;
  for (const auto& [request, reply] : testCase.Steps)
    steps.push_back({request.size(), reply});
  // The server's first tunnelled bytes travel in the same piece as the end of its reply.
  steps.back().Reply.back() += kAfterReply;
  TScriptedSocksPeer peer(steps);

  auto connection = SocksConnection(MakeSocksStream(testCase.Type), testCase.Target);
  connection->Open(peer.Address(), peer.Port());
  // Fatal, because everything below needs an open connection.
  ASSERT_TRUE(connection->Active());
  // The cast holds because SocksConnection accepts nothing but a SOCKS stream as the connection's
  // network stream.
  const auto& stream = static_cast<TvoSocksNetworkStream&>(connection->NetworkStream());
  // The same final state is expected whether the case took one exchange (SOCKS4) or two or three
  // (SOCKS5).
  EXPECT_EQ(stream.NegotiationState(), 4);

  EXPECT_EQ(ReadAtLeast(*connection, kAfterReply.size()), kAfterReply);
  connection->WriteData(StreamOf("ping").get());
  // The peer echoes tunnelled bytes after its last step, so this covers both directions of the
  // tunnel.
  EXPECT_EQ(ReadAtLeast(*connection, 4), "ping");
  connection->Close(true);

  const std::vector<std::string> requests = peer.Requests();
  // Fatal, since the loop below indexes both lists with the same step.
  ASSERT_EQ(requests.size(), testCase.Steps.size());
  for (size_t step = 0; step < requests.size(); ++step)
    EXPECT_EQ(requests[step], testCase.Steps[step].first) << "request " << step;
  // The tunnel must hold the payload alone: a request byte sent twice or too late would appear
  // here.
  EXPECT_EQ(peer.Tunnelled(), "ping");
}

// Fifteen characters long; the SOCKS5 requests below spell that length out as the byte 15 before
// the name, so a different host needs a different byte there.
const std::string kHost = "ftp.example.com";

INSTANTIATE_TEST_SUITE_P(
  Requests, SocksExchange,
  ::testing::Values(
    TExchangeCase{"Socks4Address",
                  TvoFirewallType::ftSocks4,
                  {"127.0.0.1", 21, "joe", "unused"},
                  {{Bytes({4, 1, 0, 21, 127, 0, 0, 1, 'j', 'o', 'e', 0}), {kSocks4Granted}}}},
    // Only the low 16 bits of the port go on the wire.
    TExchangeCase{"Socks4PortAndNoUser",
                  TvoFirewallType::ftSocks4,
                  {"10.0.0.7", 0x10000 + 8080, "", ""},
                  {{Bytes({4, 1, 0x1F, 0x90, 10, 0, 0, 7, 0}), {kSocks4Granted}}}},
    // Short address forms are sent as the four bytes they stand for.
    TExchangeCase{"Socks4ShortAddressForm",
                  TvoFirewallType::ftSocks4,
                  {"127.1", 21, "", ""},
                  {{Bytes({4, 1, 0, 21, 127, 0, 0, 1, 0}), {kSocks4Granted}}}},
    TExchangeCase{"Socks4ReplyInPieces",
                  TvoFirewallType::ftSocks4,
                  {"127.0.0.1", 21, "", ""},
                  {{Bytes({4, 1, 0, 21, 127, 0, 0, 1, 0}), {Bytes({0, 90, 0}), Bytes({0, 0, 0, 0, 0})}}}},
    TExchangeCase{"Socks4aAddressWithoutName",
                  TvoFirewallType::ftSocks4a,
                  {"192.168.1.2", 21, "joe", ""},
                  {{Bytes({4, 1, 0, 21, 192, 168, 1, 2, 'j', 'o', 'e', 0}), {kSocks4Granted}}}},
    TExchangeCase{"Socks4aHostName",
                  TvoFirewallType::ftSocks4a,
                  {kHost, 21, "joe", ""},
                  {{Bytes({4, 1, 0, 21, 0, 0, 0, 1, 'j', 'o', 'e', 0}) + kHost + Bytes({0}), {kSocks4Granted}}}},
    TExchangeCase{
      "Socks5HostNameWithoutAuthentication",
      TvoFirewallType::ftSocks5,
      {kHost, 21, "", "ignored"},
      {{Bytes({5, 1, 0}), {Bytes({5, 0})}}, {Bytes({5, 1, 0, 3, 15}) + kHost + Bytes({0, 21}), {kSocks5Connected}}}},
    TExchangeCase{"Socks5UserNameAndAddress",
                  TvoFirewallType::ftSocks5,
                  {"10.1.2.3", 2121, "alice", "secret"},
                  {{Bytes({5, 1, 2}), {Bytes({5, 2})}},
                   {Bytes({1, 5}) + "alice" + Bytes({6}) + "secret", {Bytes({1, 0})}},
                   {Bytes({5, 1, 0, 1, 10, 1, 2, 3, 0x08, 0x49}), {kSocks5Connected}}}},
    // The server may waive authentication even when only user name/password was offered.
    TExchangeCase{"Socks5ServerWaivesAuthentication",
                  TvoFirewallType::ftSocks5,
                  {"10.1.2.3", 21, "alice", "secret"},
                  {{Bytes({5, 1, 2}), {Bytes({5, 0})}}, {Bytes({5, 1, 0, 1, 10, 1, 2, 3, 0, 21}), {kSocks5Connected}}}},
    TExchangeCase{"Socks5LongestCredentials",
                  TvoFirewallType::ftSocks5,
                  {"10.1.2.3", 21, Repeat('u', 255), Repeat('p', 255)},
                  {{Bytes({5, 1, 2}), {Bytes({5, 2})}},
                   {Bytes({1, 255}) + Repeat('u', 255) + Bytes({255}) + Repeat('p', 255), {Bytes({1, 0})}},
                   {Bytes({5, 1, 0, 1, 10, 1, 2, 3, 0, 21}), {kSocks5Connected}}}},
    TExchangeCase{
      "Socks5IPv6Destination",
      TvoFirewallType::ftSocks5,
      {"2001:db8::1", 21, "", ""},
      {{Bytes({5, 1, 0}), {Bytes({5, 0})}},
       {Bytes({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 21}), {kSocks5Connected}}}},
    TExchangeCase{"Socks5RepliesInPieces",
                  TvoFirewallType::ftSocks5,
                  {kHost, 21, "", ""},
                  {{Bytes({5, 1, 0}), {Bytes({5}), Bytes({0})}},
                   {Bytes({5, 1, 0, 3, 15}) + kHost + Bytes({0, 21}),
                    {kSocks5Connected.substr(0, 4), kSocks5Connected.substr(4)}}}},
    // All 22 bytes of an IPv6 bound address belong to the reply, none to the tunnel.
    TExchangeCase{"Socks5IPv6BoundAddress",
                  TvoFirewallType::ftSocks5,
                  {kHost, 21, "", ""},
                  {{Bytes({5, 1, 0}), {Bytes({5, 0})}},
                   {Bytes({5, 1, 0, 3, 15}) + kHost + Bytes({0, 21}), {kSocks5ConnectedIPv6}}}},
    TExchangeCase{
      "Socks5IPv6BoundAddressInPieces",
      TvoFirewallType::ftSocks5,
      {kHost, 21, "", ""},
      {{Bytes({5, 1, 0}), {Bytes({5, 0})}},
       {Bytes({5, 1, 0, 3, 15}) + kHost + Bytes({0, 21}),
        {kSocks5ConnectedIPv6.substr(0, 10), kSocks5ConnectedIPv6.substr(10, 5), kSocks5ConnectedIPv6.substr(15)}}}}),
  [](const ::testing::TestParamInfo<TExchangeCase>& AInfo) { return std::string(AInfo.param.Name); });

// ---- Refusals by the server ----

struct TRefusalCase {
  const char* Name;
  TvoFirewallType Type;
  // Also used as the password, which is why the SOCKS5 login request grows by two bytes per
  // character.
  std::string UserName;
  /// Reply per request; the last one is refused.
  std::vector<std::string> Replies;
  // The byte of the reply that ErrorCode() must return. For a wrong version it is still the code
  // byte: a SOCKS4 reply starting 4, 0x5A is refused with 90.
  int32_t Code;
  // Compared as a whole, so any change to the error texts has to be repeated in the table.
  const char* Message;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as the case type.
void PrintTo(const TRefusalCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class SocksRefusal : public ::testing::TestWithParam<TRefusalCase> {};

// Scripts one step per reply and expects Open to throw at the last of them. The request lengths
// are computed instead of listed, because the peer needs them to know when to answer.
TEST_P(SocksRefusal, RaisesTheFirewallErrorForTheOffendingByte)
{
  const TRefusalCase& testCase = GetParam();
  // The requests' lengths for target 10.1.2.3 with the case's user name.
  std::vector<size_t> requestLengths;
  // SOCKS5 sends a 3-byte greeting, a login of version, two length bytes, name and password (for
  // "alice" 3 + 2 * 5 = 13), and a 10-byte connect request for an IPv4 target. SOCKS4 sends 8
  // fixed bytes, the name and a zero, so "bob" gives 12.
  if (testCase.Type == TvoFirewallType::ftSocks5)
    requestLengths = {3, 3 + 2 * testCase.UserName.size(), 10};
  else
    requestLengths = {9 + testCase.UserName.size()};
  std::vector<TSocksStep> steps;
  for (size_t step = 0; step < testCase.Replies.size(); ++step) {
    // A server that waived authentication gets the connect request next.
    const bool waived = testCase.Type == TvoFirewallType::ftSocks5 && step == 1 && testCase.Replies[0] == Bytes({5, 0});
    // After a reply of 5, 0 the second request is the connect request, so its length is entry 2
    // (10 bytes) and not the login's entry 1. With "alice" the peer would otherwise wait for 13
    // bytes when only 10 come; with an empty name it would answer after 3.
    steps.push_back({requestLengths[waived ? 2 : step], {testCase.Replies[step]}});
  }
  TScriptedSocksPeer peer(steps, TScriptedSocksPeer::TAfterSteps::asHangUp);
  auto connection =
    SocksConnection(MakeSocksStream(testCase.Type), {"10.1.2.3", 21, testCase.UserName, testCase.UserName});
  try {
    connection->Open(peer.Address(), peer.Port());
    // Not fatal, so the connection is still torn down and the requests are still compared below.
    ADD_FAILURE() << "the refusal was taken for success";
  } catch (const EvoSocksFirewallError& error) {
    EXPECT_EQ(error.ErrorCode(), testCase.Code);
    EXPECT_EQ(error.Message(), testCase.Message);
  }
  // The client side is gone before the peer's records are read, so nothing more can be added to
  // them.
  connection.reset();
  // Every request went out whole before the refusal came.
  const std::vector<std::string> requests = peer.Requests();
  ASSERT_EQ(requests.size(), steps.size());
  // Only lengths are compared here; the contents of the requests are the business of
  // SocksExchange.
  for (size_t step = 0; step < steps.size(); ++step)
    EXPECT_EQ(requests[step].size(), steps[step].Receive) << "request " << step;
}

// AAddressType changes the type byte alone, and the address stays four bytes long. Socks5Reply(0,
// 3) therefore reports success with a host name as bound address, which the client must refuse
// with 3, the type byte, as the error code.
std::string Socks5Reply(int ACode, int AAddressType = 1)
{
  return Bytes({5, ACode, 0, AAddressType, 127, 0, 0, 1, 0, 21});
}

// Each case ends at its refused reply, so the number of replies tells how far the dialogue got:
// one for a refused greeting, two for a refused login or connect request. A wrong version byte is
// refused even if the code byte after it means success.
INSTANTIATE_TEST_SUITE_P(
  Replies, SocksRefusal,
  ::testing::Values(
    TRefusalCase{"Socks4Rejected",
                 TvoFirewallType::ftSocks4,
                 "",
                 {Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})},
                 91,
                 "SOCKS error: request rejected or failed"},
    TRefusalCase{"Socks4NoIdentd",
                 TvoFirewallType::ftSocks4,
                 "",
                 {Bytes({0, 0x5C, 0, 0, 0, 0, 0, 0})},
                 92,
                 "SOCKS error: request rejected becasue SOCKS server cannot connect to identd on the client"},
    TRefusalCase{"Socks4IdentdMismatch",
                 TvoFirewallType::ftSocks4a,
                 "bob",
                 {Bytes({0, 0x5D, 0, 0, 0, 0, 0, 0})},
                 93,
                 "SOCKS error: request rejected because the client program and identd report different user-ids"},
    TRefusalCase{"Socks4UnknownCode",
                 TvoFirewallType::ftSocks4,
                 "",
                 {Bytes({0, 0x42, 0, 0, 0, 0, 0, 0})},
                 0x42,
                 "Unknown SOCKS error occured"},
    TRefusalCase{
      "Socks4WrongVersion", TvoFirewallType::ftSocks4, "", {Bytes({4, 0x5A, 0, 0, 0, 0, 0, 0})}, 90, "Request granted"},
    TRefusalCase{"Socks5NoAcceptableMethod",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0xFF})},
                 255,
                 "SOCKS error: No acceptable authentication methods"},
    TRefusalCase{"Socks5MethodWrongVersion",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({4, 0})},
                 0,
                 "SOCKS error: No acceptable authentication methods"},
    TRefusalCase{"Socks5AuthenticationFailed",
                 TvoFirewallType::ftSocks5,
                 "alice",
                 {Bytes({5, 2}), Bytes({1, 1})},
                 1,
                 "SOCKS error: authentication failed"},
    TRefusalCase{"Socks5AuthenticationWrongVersion",
                 TvoFirewallType::ftSocks5,
                 "alice",
                 {Bytes({5, 2}), Bytes({5, 0})},
                 0,
                 "SOCKS error: authentication failed"},
    TRefusalCase{"Socks5GeneralFailure",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(1)},
                 1,
                 "General SOCKS server failure"},
    TRefusalCase{"Socks5NotAllowed",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(2)},
                 2,
                 "SOCKS error: connection not allowed by ruleset"},
    TRefusalCase{"Socks5NetworkUnreachable",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(3)},
                 3,
                 "SOCKS error: Network unreachable"},
    TRefusalCase{"Socks5HostUnreachable",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(4)},
                 4,
                 "SOCKS error: Host unreachable"},
    TRefusalCase{"Socks5ConnectionRefused",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(5)},
                 5,
                 "SOCKS error: Connection refused"},
    TRefusalCase{"Socks5TtlExpired",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(6)},
                 6,
                 "SOCKS error: TTL expired"},
    TRefusalCase{"Socks5CommandNotSupported",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(7)},
                 7,
                 "SOCKS error: Command not supported"},
    TRefusalCase{"Socks5AddressTypeNotSupported",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(8)},
                 8,
                 "SOCKS error: Address type not supported"},
    TRefusalCase{"Socks5UnknownCode",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(9)},
                 9,
                 "Unknown SOCKS error occured"},
    TRefusalCase{"Socks5WrongVersion",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0})},
                 0,
                 "Succeeded"},
    TRefusalCase{"Socks5HostNameBoundAddress",
                 TvoFirewallType::ftSocks5,
                 "",
                 {Bytes({5, 0}), Socks5Reply(0, 3)},
                 3,
                 "SOCKS error: Address type not supported"},
    TRefusalCase{"Socks5AfterWaivedAuthentication",
                 TvoFirewallType::ftSocks5,
                 "alice",
                 {Bytes({5, 0}), Socks5Reply(5)},
                 5,
                 "SOCKS error: Connection refused"}),
  [](const ::testing::TestParamInfo<TRefusalCase>& AInfo) { return std::string(AInfo.param.Name); });

// ---- Requests that cannot be expressed fail before anything is sent ----

struct TLimitCase {
  const char* Name;
  TvoFirewallType Type;
  TTarget Target;
  // One of the client's own error codes, since no server reply is involved in these cases.
  int32_t Code;
};

void PrintTo(const TLimitCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

class SocksLimit : public ::testing::TestWithParam<TLimitCase> {};

// The peer has no steps, so no byte counts as part of a request and anything the client sent would
// show up as tunnelled data. The check must therefore happen inside Open, before the first request
// goes out; for SOCKS5 that means before the greeting, although the name or password would only be
// needed later.
TEST_P(SocksLimit, FailsBeforeSendingAnything)
{
  const TLimitCase& testCase = GetParam();
  TScriptedSocksPeer peer({});
  auto connection = SocksConnection(MakeSocksStream(testCase.Type), testCase.Target);
  try {
    connection->Open(peer.Address(), peer.Port());
    ADD_FAILURE() << "the request was sent";
  } catch (const EvoSocksFirewallError& error) {
    EXPECT_EQ(error.ErrorCode(), testCase.Code) << error.Message();
    // Only the common prefix is checked, so the rest of these texts can change without touching
    // the table.
    EXPECT_NE(error.Message().find("SOCKS error: "), std::string::npos) << error.Message();
  }
  connection.reset();
  EXPECT_EQ(peer.Tunnelled(), "");
}

// 256 is the first length that fails: a SOCKS5 length byte ends at 255, and the exchange table
// sends 255 successfully. The SOCKS4 cases hold the same limit although their fields end in a zero
// instead of carrying a length. IPv6 targets fail for SOCKS4 and SOCKS4a, whose address field has
// four bytes; SOCKS4a does not fall back to sending the address as a host name.
INSTANTIATE_TEST_SUITE_P(
  Requests, SocksLimit,
  ::testing::Values(
    TLimitCase{"Socks4UserName", TvoFirewallType::ftSocks4, {"10.1.2.3", 21, Repeat('u', 256), ""}, sfeUserNameTooLong},
    TLimitCase{"Socks4aHostName", TvoFirewallType::ftSocks4a, {Repeat('h', 256), 21, "", ""}, sfeHostNameTooLong},
    TLimitCase{
      "Socks5UserName", TvoFirewallType::ftSocks5, {"10.1.2.3", 21, Repeat('u', 256), "pw"}, sfeUserNameTooLong},
    TLimitCase{
      "Socks5Password", TvoFirewallType::ftSocks5, {"10.1.2.3", 21, "user", Repeat('p', 256)}, sfePasswordTooLong},
    TLimitCase{"Socks5HostName", TvoFirewallType::ftSocks5, {Repeat('h', 256), 21, "", ""}, sfeHostNameTooLong},
    TLimitCase{"Socks4IPv6", TvoFirewallType::ftSocks4, {"::1", 21, "", ""}, sfeIPv6NotSupported},
    TLimitCase{"Socks4aIPv6", TvoFirewallType::ftSocks4a, {"2001:db8::1", 21, "", ""}, sfeIPv6NotSupported}),
  [](const ::testing::TestParamInfo<TLimitCase>& AInfo) { return std::string(AInfo.param.Name); });

// ---- The negotiation inside the connection ----

TEST(SocksStream, ServerHangingUpInsideTheReplyEndsTheOpen)
{
  // Also when the connection stays open after the peer's close, as data connections do.
  for (const bool keepOpen : {false, true}) {
    // The request is 9 bytes (8 fixed, an empty user name, its zero), and the peer hangs up after
    // 3 of the 8 reply bytes.
    TScriptedSocksPeer peer({{9, {Bytes({0, 90, 0})}}}, TScriptedSocksPeer::TAfterSteps::asHangUp);
    auto connection = SocksConnection(MakeSocksStream(TvoFirewallType::ftSocks4), {"10.1.2.3", 21, "", ""});
    // Has to be set before Open, because the peer's close arrives while Open is still negotiating.
    connection->SetKeepOpenOnPeerClose(keepOpen);
    test::net::ExpectSocketError([&] { connection->Open(peer.Address(), peer.Port()); }, seClosedByServer,
                                 "The server closed the connection");
    // The error is raised either way; the setting decides only whether the connection still counts
    // as open afterwards.
    EXPECT_EQ(connection->Active(), keepOpen);
  }
}

TEST(SocksStream, NegotiationBytesAreNotProgressAndTheCallersExpectedSizeSurvives)
{
  // The login is 13 bytes because "alice" and "bobby" have five characters each. The last reply
  // carries the first tunnelled bytes behind it.
  TScriptedSocksPeer peer({{3, {Bytes({5, 2})}}, {3 + 2 * 5, {Bytes({1, 0})}}, {10, {kSocks5Connected + kAfterReply}}});
  auto connection = SocksConnection(MakeSocksStream(TvoFirewallType::ftSocks5), {"10.1.2.3", 21, "alice", "bobby"});
  std::vector<int64_t> progress;
  // Installed before Open, so that a progress event caused by the negotiation would be recorded.
  connection->OnProgress = [&](TObject*, int64_t ABytesProceed, int64_t) { progress.push_back(ABytesProceed); };
  // An expected size shorter than every request must not cut the requests short.
  connection->SetExpectedSize(2);
  connection->Open(peer.Address(), peer.Port());
  ASSERT_TRUE(connection->Active());
  // The negotiation may lift the limit for its own requests but has to put the caller's value
  // back.
  EXPECT_EQ(connection->ExpectedSize(), 2);
  EXPECT_TRUE(progress.empty());

  // Removes the limit of 2, which would otherwise cut "hello" short.
  connection->SetExpectedSize(-1);
  connection->InitProgress(0, 0);
  EXPECT_EQ(ReadAtLeast(*connection, kAfterReply.size()), kAfterReply);
  ASSERT_FALSE(progress.empty());
  // Exactly 5: the 14 reply bytes of the negotiation (2 + 2 + 10) must not be counted in.
  EXPECT_EQ(progress.back(), static_cast<int64_t>(kAfterReply.size()));
}

TEST(SocksStream, TunnelledTransferOfKnownSizeEndsAtTheExpectedSize)
{
  TScriptedSocksPeer peer({{9, {kSocks4Granted}}});
  auto connection = SocksConnection(MakeSocksStream(TvoFirewallType::ftSocks4), {"10.1.2.3", 21, "", ""});
  connection->Open(peer.Address(), peer.Port());
  // Makes ReadData go on past a single batch, so that reaching the expected size is what stops it.
  connection->SetReadUntilClose(true);
  connection->SetKeepOpenOnPeerClose(true);
  // Two transfers in a row: the count of the first must not stay with the second. The
  // echo server keeps the connection open, so only the expected size can end them.
  for (const std::string data : {"abcdefgh", "xyz"}) {
    // The expected size limits writes as well. Without this line the 3 left to apply to a later
    // write, or the 8 left from the first round, would still be in force while sending.
    connection->SetExpectedSize(-1);
    connection->WriteData(StreamOf(data).get());
    connection->SetExpectedSize(static_cast<int64_t>(data.size()));
    connection->InitProgress(0, 0);
    TMemoryStream received;
    connection->ReadData(&received);
    EXPECT_EQ(received.DataString(), data);
    // Reaching the expected size ends the read but not the connection, which the next round needs.
    EXPECT_TRUE(connection->Active());
  }
  connection->Close(false);
  EXPECT_EQ(peer.Tunnelled(), "abcdefghxyz");
}

// Takes the first two bytes of the first request only, then reports a full socket once.
class TStutteringSocks5Stream : public TvoSocks5NetworkStream {
public:
  using TvoSocks5NetworkStream::TvoSocks5NetworkStream;

  // Replaces the SOCKS stream's own sending. For the greeting 5, 1, 0 the first call takes 5, 1,
  // the second reports a full socket, and the third must be asked for the remaining 0 only.
  int32_t SendBuffer(const void* ABuffer, int32_t ASize) override
  {
    ++FCalls;
    if (FCalls == 1)
      return TvoSocks5NetworkStream::SendBuffer(ABuffer, std::min(ASize, 2));
    if (FCalls == 2) {
      // The return value says only that the call failed; the error code set here is what marks it
      // as a full socket, to be tried again later.
      SetLastSocketError(wsa::WSAEWOULDBLOCK);
      return kSocketError;
    }
    return TvoSocks5NetworkStream::SendBuffer(ABuffer, ASize);
  }

private:
  // Counts over the stream's whole life, so the connect request that follows goes out undisturbed.
  int FCalls = 0;
};

TEST(SocksStream, RequestThatTheSocketTakesInPartsIsSentOnce)
{
  TScriptedSocksPeer peer({{3, {Bytes({5, 0})}}, {10, {kSocks5Connected}}});
  // Built directly, because MakeSocksStream only creates the stock streams.
  auto connection = SocksConnection(std::make_unique<TStutteringSocks5Stream>(std::make_unique<TvoNetworkStream>()),
                                    {"10.1.2.3", 21, "", ""});
  connection->Open(peer.Address(), peer.Port());
  EXPECT_TRUE(connection->Active());
  connection->Close(false);
  const std::vector<std::string> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Starting over after the partial send would make the peer read 5, 1, 5 as its first three
  // bytes.
  EXPECT_EQ(requests[0], Bytes({5, 1, 0}));
  EXPECT_EQ(requests[1], Bytes({5, 1, 0, 1, 10, 1, 2, 3, 0, 21}));
}

// An inner protocol with a greeting of its own and a goodbye, as a TLS stream has.
class TGreetingStream : public TvoNetworkStream {
public:
  // Sends nothing itself: it stores the text and asks for a write, and the text leaves when Write
  // is called without a source.
  void BeginClientSession() override
  {
    FOutgoing = "HELLO";
    RequestAction(TvoPendingAction::paWrite);
  }
  void CloseSession(bool ANotifyPeer) override
  {
    // Drops whatever the session was still waiting for, so that after a close without notice
    // nothing is pending and after one with notice only the goodbye is.
    ClearPendingAction();
    if (ANotifyPeer) {
      FOutgoing = "BYE";
      RequestAction(TvoPendingAction::paWrite);
    }
  }
  bool Write(TStream* ASource) override
  {
    // A source means the caller's data, which passes through unchanged; a null source means the
    // session's own text is due.
    if (ASource)
      return TvoNetworkStream::Write(ASource);
    // Cleared before the base class writes, so that a request made by that call is not wiped out.
    ClearPendingAction();
    auto message = StreamOf(FOutgoing);
    FOutgoing.clear();
    return TvoNetworkStream::Write(message.get());
  }

private:
  std::string FOutgoing;
};

TEST(SocksStream, InnerSessionStartsInsideTheTunnelAndSaysGoodbyeThroughIt)
{
  // The connect request is 5 + 15 + 2 = 22 bytes. Since the peer counts bytes, a greeting sent
  // before the tunnel stands would be swallowed into a request and spoil the comparison.
  TScriptedSocksPeer peer({{3, {Bytes({5, 0})}}, {5 + kHost.size() + 2, {kSocks5Connected}}},
                          TScriptedSocksPeer::TAfterSteps::asRecord);
  auto connection = SocksConnection(MakeSocksStream(TvoFirewallType::ftSocks5, std::make_unique<TGreetingStream>()),
                                    {kHost, 21, "", ""});
  int ready = 0;
  connection->OnReady = [&](TObject*) { ++ready; };
  connection->Open(peer.Address(), peer.Port());
  ASSERT_TRUE(connection->Active());
  // Two sessions start one inside the other, yet the caller must hear only once that the
  // connection is ready.
  EXPECT_EQ(ready, 1);
  // Asks for the peer to be notified, which makes the inner stream queue its goodbye; that still
  // has to be sent before the socket closes.
  connection->Close(true);
  EXPECT_FALSE(connection->Active());
  EXPECT_EQ(peer.Requests()[1], Bytes({5, 1, 0, 3, 15}) + kHost + Bytes({0, 21}));
  EXPECT_EQ(peer.Tunnelled(), "HELLOBYE");
}

// Receives everything there is but hands it out three bytes at a time, as a stream that
// decodes more than the caller takes at once (TLS) does.
class THoldingStream : public TvoNetworkStream {
public:
  bool Read(TStream* ADestination) override
  {
    // Reads from the socket only when nothing is held, so bytes already received are handed out
    // first and in order.
    if (FHeld.empty()) {
      TMemoryStream raw;
      TvoNetworkStream::Read(&raw);
      FHeld = raw.DataString();
    }
    ClearPendingAction();
    // Without a destination the bytes stay held for a later call instead of being lost.
    if (ADestination && !FHeld.empty()) {
      const size_t count = std::min<size_t>(3, FHeld.size());
      ADestination->WriteBuffer(FHeld.data(), static_cast<int64_t>(count));
      FHeld.erase(0, count);
    }
    // Tells the connection that more can be read although the socket will not signal anything; it
    // must be cleared with the last byte, or the connection would go on expecting data.
    SetHasBufferedData(!FHeld.empty());
    return true;
  }

private:
  std::string FHeld;
};

TEST(SocksStream, BytesHeldBackByTheInnerStreamArriveWithoutANewNotification)
{
  TScriptedSocksPeer peer({{9, {kSocks4Granted + "abcdefg"}}}, TScriptedSocksPeer::TAfterSteps::asRecord);
  auto connection = SocksConnection(MakeSocksStream(TvoFirewallType::ftSocks4, std::make_unique<THoldingStream>()),
                                    {"10.1.2.3", 21, "", ""});
  connection->Open(peer.Address(), peer.Port());
  // Nothing more comes from the socket: waiting for it would end in the time-out.
  connection->SetTimeOut(1000);
  std::string data;
  // Seven bytes in portions of three take exactly three reads: "abc", "def", "g".
  for (int read = 0; read < 3; ++read) {
    TMemoryStream chunk;
    connection->ReadData(&chunk);
    data += chunk.DataString();
  }
  EXPECT_EQ(data, "abcdefg");
  connection->Close(false);
}

// Ends its data at an in-band marker while the socket stays open, as a TLS stream does
// at the peer's close-notify.
class TMarkerEndStream : public TvoNetworkStream {
public:
  bool Read(TStream* ADestination) override
  {
    TMemoryStream raw;
    const bool result = TvoNetworkStream::Read(&raw);
    std::string data = raw.DataString();
    // Looks at the bytes of one read only, which is why the test sends data and marker in a single
    // piece.
    const size_t marker = data.find("END");
    if (marker != std::string::npos) {
      // Cuts off the marker and anything behind it: in "abcEND" it is found at 3, which leaves
      // "abc".
      data.resize(marker);
      // Set in the same call that delivers the last data, so the reader has to take those bytes
      // before acting on the end.
      SetCloseRequired(true);
    }
    if (ADestination)
      ADestination->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    return result;
  }
};

TEST(SocksStream, AnEndSignalledInsideTheTunnelEndsAReadUntilClose)
{
  TScriptedSocksPeer peer({{9, {kSocks4Granted + "abcEND"}}}, TScriptedSocksPeer::TAfterSteps::asRecord);
  auto connection = SocksConnection(MakeSocksStream(TvoFirewallType::ftSocks4, std::make_unique<TMarkerEndStream>()),
                                    {"10.1.2.3", 21, "", ""});
  // Both settings together make the read go on until an end is signalled and leave the connection
  // open after it.
  connection->SetReadUntilClose(true);
  connection->SetKeepOpenOnPeerClose(true);
  connection->Open(peer.Address(), peer.Port());
  // The peer keeps its socket open: only the inner stream's end can finish the read.
  connection->SetTimeOut(2000);
  TMemoryStream data;
  connection->ReadData(&data);
  EXPECT_EQ(data.DataString(), "abc");
  // The flag was set on the inner stream, while this asks the outer SOCKS stream, which therefore
  // has to pass it on.
  EXPECT_TRUE(connection->NetworkStream().CloseRequired());
  connection->Close(false);
}

// Source and copy speak different SOCKS versions, so what is copied has to be the state they
// share. Neither has an inner stream, as nothing is sent.
TEST(SocksStream, CopyStateFromTakesTheTargetOfAnotherSocksStream)
{
  TvoSocks5NetworkStream source(nullptr);
  source.SetTargetServer(kHost);
  source.SetTargetPort(990);
  source.SetUserName("alice");
  source.SetPassword("secret");
  TvoSocks4aNetworkStream copy(nullptr);
  copy.CopyStateFrom(source);
  EXPECT_EQ(copy.TargetServer(), kHost);
  EXPECT_EQ(copy.TargetPort(), 990);
  EXPECT_EQ(copy.UserName(), "alice");
  EXPECT_EQ(copy.Password(), "secret");
  // The copy has to be ready to start its own negotiation, in which the client writes first.
  EXPECT_EQ(copy.PendingAction(), TvoPendingAction::paWrite);
}

} // namespace
} // namespace vo
