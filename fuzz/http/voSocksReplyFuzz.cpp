// Feeds arbitrary SOCKS server replies, in arbitrary pieces, to the negotiation of the
// SOCKS 4, 4a and 5 streams, the way the stream's own read hands them over: the bytes
// accumulate up to the length the current state awaits, each request is built when the
// stream asks to send one, and a refusal ends the run.
//
// Input: one byte choosing the version, the credentials and the kind of target, then
// pieces, each a length byte followed by that many reply bytes.
#include "net/voConnection.h"
#include "net/voSocks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace vo;

std::unique_ptr<TvoSocksNetworkStream> MakeStream(uint8_t AChoice)
{
  auto inner = std::make_unique<TvoNetworkStream>();
  std::unique_ptr<TvoSocksNetworkStream> stream;
  switch (AChoice % 3) {
  case 0:
    stream = std::make_unique<TvoSocks4NetworkStream>(std::move(inner));
    break;
  case 1:
    stream = std::make_unique<TvoSocks4aNetworkStream>(std::move(inner));
    break;
  default:
    stream = std::make_unique<TvoSocks5NetworkStream>(std::move(inner));
    break;
  }
  // SOCKS 4 would look a host name up itself: it gets addresses only, so that the fuzzer
  // never asks a name server.
  static const char* const kTargets[] = {"127.0.0.1", "ftp.example.com", "2001:db8::1"};
  const bool resolvesLocally = AChoice % 3 == 0;
  const char* target = kTargets[(AChoice / 3) % 3];
  stream->SetTargetServer(resolvesLocally && target == kTargets[1] ? "10.1.2.3" : target);
  stream->SetTargetPort(21);
  if (AChoice & 0x80) {
    stream->SetUserName("user");
    stream->SetPassword("password");
  }
  return stream;
}

void Negotiate(TvoSocksNetworkStream& AStream, const uint8_t* AData, size_t ASize)
{
  TBytes request;
  AStream.BuildRequest(request);
  TBytes reply;
  size_t position = 0;
  while (position < ASize && AStream.NegotiationState() < 4) {
    const size_t announced = AData[position];
    ++position;
    const size_t length = std::min(announced, ASize - position);
    const size_t awaited = static_cast<size_t>(std::max(AStream.GetReplyLength(), 0));
    // The stream never reads past the reply it awaits.
    const size_t taken = std::min(length, awaited > reply.size() ? awaited - reply.size() : 0);
    reply.insert(reply.end(), AData + position, AData + position + taken);
    position += length;
    if (!AStream.ParseReply(reply))
      continue;
    reply.clear();
    if (AStream.PendingAction() == TvoPendingAction::paWrite) {
      AStream.ClearPendingAction();
      request.clear();
      AStream.BuildRequest(request);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize == 0)
    return 0;
  TvoTcpClientConnection connection;
  connection.SetNetworkStream(MakeStream(AData[0]));
  auto& stream = static_cast<TvoSocksNetworkStream&>(connection.NetworkStream());
  try {
    Negotiate(stream, AData + 1, ASize - 1);
  } catch (const EvoSocketError&) {
    // A refused or malformed reply: the error is the expected outcome.
  }
  return 0;
}
