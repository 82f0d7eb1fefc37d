/*
 * Moves bytes between a connection's socket and the caller's streams, in rounds cut by the
 * connection's batch size, expected size and bandwidth limit. Read and WriteBytes loop until the
 * socket would block, the transfer is complete or the connection is aborted, while ReadFrom and
 * WriteTo move one datagram per call. The receive and send paths share one chunk buffer, and
 * FUnsent describes bytes in it that a send left over, so whatever refills or replaces that buffer
 * must drop FUnsent first. A connection must be attached before any socket work, and its progress
 * counter, addresses and clock are used throughout.
 */
#include "net/voNetworkStream.h"

#include "net/voConnection.h"
#include "net/voIpAddress.h"
#include "net/voSocketUtils.h"
#include "platform/voEvent.h"
#include "platform/voMessageLoop.h"
#include "platform/voSocketApi.h"
#include "platform/voSplicePipe.h"
#include "platform/voStream.h"
#include "platform/voSystemError.h"
#include "platform/voTickCount.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <typeinfo>

namespace vo {

namespace {

// Takes up to AWanted bytes of ASource as a read would: from AMemory's bytes in place when
// the source is held in memory, else read into ABuffer.
const uint8_t* TakeChunk(TStream& ASource, TMemoryStream* AMemory, uint8_t* ABuffer, int64_t AWanted, int32_t& ACount)
{
  if (!AMemory) {
    ACount = static_cast<int32_t>(ASource.Read(ABuffer, AWanted));
    return ABuffer;
  }
  const int64_t position = AMemory->Position();
  // Clamped at both ends: with 100 bytes held, position 90 and 64 wanted, the count is 10; a
  // position past the end gives 0 instead of a negative count.
  ACount = static_cast<int32_t>(std::max<int64_t>(0, std::min(AWanted, AMemory->Size() - position)));
  AMemory->Seek(ACount, TSeekOrigin::soCurrent);
  // With nothing to take, the start of the memory is returned, so no pointer beyond the held bytes
  // is formed.
  return AMemory->Memory() + (ACount > 0 ? position : 0);
}

// Send errors after which the link is gone and the connection must be closed.
bool IsLinkLost(int32_t ACode) noexcept
{
  // A range test, so it relies on the numeric order of the codes: everything from WSAENETDOWN to
  // WSAECONNRESET counts as lost.
  return ACode >= wsa::WSAENETDOWN && ACode <= wsa::WSAECONNRESET;
}

} // namespace

TvoNetworkStream::TvoNetworkStream() : FThrottleEvent(std::make_unique<TEvent>(true, false)) {}

// Defined here because the header only forward-declares TEvent and TSplicePipe, and their
// unique_ptr members need the complete types to be destroyed.
TvoNetworkStream::~TvoNetworkStream() = default;

uint8_t* TvoNetworkStream::ChunkBuffer(int32_t ASize, bool AKeepUnsent)
{
  // The caller is about to overwrite the buffer, so the leftover bytes that FUnsent points at
  // would no longer be there.
  if (!AKeepUnsent)
    FUnsent = {};
  // Kept from call to call: a fresh buffer per call costs an allocation and, for large
  // batches, page faults on every chunk.
  if (ASize > FChunkCapacity) {
    // Growing replaces the buffer without copying, so an offset into the old one must not survive.
    FUnsent = {};
    try {
      FChunk.reset(new uint8_t[static_cast<size_t>(ASize)]);
    } catch (const std::bad_alloc&) {
      // The failed new leaves the old buffer in place; pointer and capacity are dropped together
      // so that the next call allocates afresh.
      FChunk.reset();
      FChunkCapacity = 0;
      RaiseSocketError(ErrorCodeFromErrno(ENOMEM));
    }
    FChunkCapacity = ASize;
  }
  return FChunk.get();
}

TvoConnection& TvoNetworkStream::RequireConnection() const
{
  // Without a connection there is no socket, so the failure is reported as an operation on
  // something that is not a socket.
  if (!FConnection)
    RaiseSocketError(wsa::WSAENOTSOCK);
  return *FConnection;
}

int TvoNetworkStream::SocketHandle() const
{
  return RequireConnection().Socket().Handle();
}

int32_t TvoNetworkStream::GetChunkSize()
{
  const TvoConnection& connection = RequireConnection();
  const int32_t batchSize = connection.BatchSize();
  if (batchSize < 1)
    RaiseSocketCheck(seInvalidBatchSize);
  // A negative ExpectedSize means unknown. With a batch of 32768, 100000 expected and 98304
  // transferred, the chunk is 1696; at exactly 100000 it is 0, which Read and WriteBytes take as
  // nothing left to do.
  const int64_t expected = connection.ExpectedSize();
  if (expected >= 0 && expected >= FBytesTransferred)
    return static_cast<int32_t>(std::min<int64_t>(batchSize, expected - FBytesTransferred));
  return batchSize;
}

void TvoNetworkStream::AttachConnection(TvoConnection* AConnection)
{
  // A plain pointer that this class never deletes; null detaches the stream, after which
  // RequireConnection raises.
  FConnection = AConnection;
}

// Writes the fields directly, not through SetPeerAddress and SetLocalAddress, so the connection is
// not told again. Byte counts, pacing and unsent bytes are not carried over.
void TvoNetworkStream::CopyStateFrom(TvoNetworkStream& ASource)
{
  FPeerIP = ASource.FPeerIP;
  FPeerPort = ASource.FPeerPort;
  FLocalIP = ASource.FLocalIP;
  FLocalPort = ASource.FLocalPort;
  FHasBufferedData = ASource.FHasBufferedData;
}

bool TvoNetworkStream::Connect(TvoIPAddress& AAddress, int32_t APort)
{
  FCloseRequired = false;
  ClearPendingAction();
  BeginClientSession();
  AAddress.SetPort(APort);
  bool connected = true;
  if (SocketConnect(SocketHandle(), AAddress.GetSockAddr(), AAddress.GetSize()) != 0) {
    const int32_t error = LastSocketError();
    // On a non-blocking socket this code means the connect is under way, not that it failed; the
    // peer is recorded in both cases.
    if (error != wsa::WSAEWOULDBLOCK)
      RaiseSocketError(error);
    connected = false;
  }
  SetPeer(AAddress);
  return connected;
}

void TvoNetworkStream::AfterConnect()
{
  UpdateLocalAddress();
}

void TvoNetworkStream::Bind(TvoIPAddress& AAddress, int32_t APort)
{
  AAddress.SetPort(APort);
  if (SocketBind(SocketHandle(), AAddress.GetSockAddr(), AAddress.GetSize()) != 0)
    RaiseSocketError(LastSocketError());
}

void TvoNetworkStream::BindInRange(TvoIPAddress& AAddress, int32_t AFirstPort, int32_t ALastPort)
{
  if (AFirstPort < 1 || ALastPort < AFirstPort)
    RaiseSocketCheck(seInvalidPort);
  // The loop has no end condition of its own: it leaves by a successful bind or by raising. For
  // 5000 to 5002 with all three taken, the error of 5002 is raised, and the port is compared
  // before ++port, so it never steps beyond ALastPort.
  for (int32_t port = AFirstPort;; ++port) {
    AAddress.SetPort(port);
    if (SocketBind(SocketHandle(), AAddress.GetSockAddr(), AAddress.GetSize()) == 0)
      return;
    const int32_t error = LastSocketError();
    // Only a port that is in use or forbidden is worth passing over; another error is raised at
    // once instead of being repeated for each port.
    const bool taken = error == wsa::WSAEADDRINUSE || error == wsa::WSAEACCES;
    if (!taken || port >= ALastPort)
      RaiseSocketError(error);
  }
}

void TvoNetworkStream::EnableBroadcast()
{
  // IPv6 has no broadcast, so the option is refused before the socket is touched.
  if (RequireConnection().Socket().Family() == kFamilyIPv6)
    RaiseSocketCheck(seInvalidAddressFamily);
  if (SocketSetBroadcast(SocketHandle(), true) != 0)
    RaiseSocketError(LastSocketError());
}

void TvoNetworkStream::Listen()
{
  FCloseRequired = false;
  ClearPendingAction();
  const int handle = SocketHandle();
  if (SocketSetNonBlocking(handle, true) != 0 || SocketListen(handle, 1) != 0)
    RaiseSocketError(LastSocketError());
  // Read back from the system because a bind to port 0 lets it choose the port. Only FLocalPort is
  // set, and the connection is not informed here.
  auto address = TvoIPAddress::CreateForFamily(RequireConnection().Socket().Family());
  int32_t size = address->GetSize();
  if (SocketGetName(handle, address->GetSockAddr(), &size) != 0)
    RaiseSocketError(LastSocketError());
  FLocalPort = address->GetPort();
}

void TvoNetworkStream::Accept()
{
  FCloseRequired = false;
  ClearPendingAction();
  BeginServerSession();
  TvoSocket& socket = RequireConnection().Socket();
  // Taken before Assign replaces the listening handle with the accepted one, which gets the same
  // family.
  const int32_t family = socket.Family();
  auto peer = TvoIPAddress::CreateForFamily(family);
  int32_t size = peer->GetSize();
  const TSocketHandle accepted = SocketAccept(socket.Handle(), peer->GetSockAddr(), &size);
  if (accepted == kInvalidSocket)
    RaiseSocketError(LastSocketError());
  socket.Assign(accepted, family);
  SetPeer(*peer);
}

void TvoNetworkStream::AfterAccept()
{
  UpdateLocalAddress();
}

void TvoNetworkStream::CloseSession(bool /*ANotifyPeer*/)
{
  ClearPendingAction();
}

void TvoNetworkStream::BeforeDisconnect() {}

void TvoNetworkStream::NotifyReady()
{
  RequireConnection().DoReady();
}

// False means only that the socket is empty for now; the caller waits and calls again. The end of
// the peer's data returns true with FEndOfData and FCloseRequired set.
bool TvoNetworkStream::Read(TStream* ADestination)
{
  ClearPendingAction();
  FEndOfData = false;
  if (!ADestination)
    return true;
  TvoOperationClock& clock = RequireConnection().OperationClock();
  int32_t received;
  do {
    // A peer that keeps the socket full never lets the connection wait.
    clock.Check();
    const int32_t wanted = GetReadChunkSize();
    // ExpectedSize already reached: receiving nothing would look like the peer closing.
    if (wanted <= 0)
      return true;
    received = ReceiveInto(*ADestination, wanted);
    if (received < 0) {
      const int32_t error = LastSocketError();
      if (error == wsa::WSAEWOULDBLOCK)
        return false;
      RaiseSocketError(error);
    }
    if (received > 0) {
      // Progress goes chunk by chunk, however much one call brought.
      for (int32_t counted = 0; counted < received;) {
        // If one call brought 50000 bytes for chunks of 20000, progress is reported as 20000,
        // 20000 and 10000.
        const int32_t piece = std::min(wanted, received - counted);
        AddProgress(piece);
        counted += piece;
      }
    } else {
      // A receive of 0 bytes for a size above 0 means that the peer has closed its side.
      FCloseRequired = true;
      FEndOfData = true;
    }
  } while (received > 0 && !IsAbortedOrComplete());
  return true;
}

int32_t TvoNetworkStream::ReceiveInto(TStream& ADestination, int32_t AWanted)
{
  // The destination takes what the call brought in one write, as a disk likes it.
  if (TSplicePipe* pipe = PipeFor(ADestination)) {
    const int32_t received =
      SocketReceiveToPipe(SocketHandle(), pipe->WriteEnd(), SocketCallSize(AWanted, pipe->Capacity()));
    if (received < 0 && LastSocketError() == wsa::WSAEINVAL) {
      // This socket cannot splice: nothing was taken, so the usual way starts afresh.
      FPipe.reset();
      FPipeUnavailable = true;
      // PipeFor now returns nullptr, so this recursion is one level deep and ends in the buffer
      // path below.
      return ReceiveInto(ADestination, AWanted);
    }
    if (received > 0) {
      try {
        ADestination.WriteFromPipe(pipe->ReadEnd(), received);
      } catch (...) {
        // The pipe may still hold bytes that no later receive may see.
        FPipe.reset();
        throw;
      }
    }
    return received;
  }
  const int32_t callSize = SocketCallSize(AWanted, kReceiveCallSize);
  uint8_t* buffer = ChunkBuffer(callSize, false);
  const int32_t received = ReceiveBuffer(buffer, callSize);
  if (received > 0)
    ADestination.WriteBuffer(buffer, received);
  return received;
}

TSplicePipe* TvoNetworkStream::PipeFor(TStream& ADestination)
{
  // Only the plain stream's own receive (a derived one may decode what arrives), and not
  // under a bandwidth limit, which paces chunk by chunk.
  if (FPipeUnavailable || typeid(*this) != typeid(TvoNetworkStream) || RequireConnection().BitsPerSec() > 0 ||
      !ADestination.AcceptsPipe())
    return nullptr;
  // Opened at the first receive that can use it; a failed opening is remembered, so it is not
  // tried again for each call.
  if (!FPipe) {
    FPipe = TSplicePipe::Open(kPipeCapacity);
    FPipeUnavailable = !FPipe;
  }
  return FPipe.get();
}

bool TvoNetworkStream::Write(TStream* ASource)
{
  ClearPendingAction();
  if (!ASource || ASource->Position() >= ASource->Size())
    return true;
  return WriteBytes(ASource, -1);
}

// Returns true when there is nothing to send or the loop has ended, false when the socket is full.
// On false the source stands before the first unsent byte, so the caller can repeat the call once
// the socket is writable, with a count reduced by what went out.
bool TvoNetworkStream::WriteBytes(TStream* ASource, int64_t ACount)
{
  ClearPendingAction();
  if (ACount == 0 || !ASource)
    return true;
  const int64_t unread = ASource->Size() - ASource->Position();
  if (unread <= 0)
    return true;
  if (ACount < 0 || ACount > unread)
    ACount = unread;
  const int32_t chunk = GetWriteChunkSize();
  if (chunk <= 0)
    return true;
  // Bytes held in memory are sent from where they are, without a copy (only for the plain
  // class: a derived one may read differently).
  auto* memory = typeid(*ASource) == typeid(TMemoryStream) ? static_cast<TMemoryStream*>(ASource) : nullptr;
  const int32_t callSize = SocketCallSize(chunk, memory ? kSendCallSize : kReadAndSendCallSize);
  // Unsent bytes are kept here because this may be the repeated call that sends them.
  uint8_t* buffer = memory ? nullptr : ChunkBuffer(callSize, true);
  TvoOperationClock& clock = RequireConnection().OperationClock();
  int64_t sent = 0;
  do {
    clock.Check();
    // A chunk cut short by ExpectedSize goes alone; whole ones go several to a call.
    const int32_t current = std::min(GetWriteChunkSize(), chunk);
    // With a batch of 1000 and 2500 expected, the rounds are 1000, 1000 and 500: in the last,
    // current falls below chunk and limits the call.
    const int64_t wanted = std::min<int64_t>(current < chunk ? current : callSize, ACount - sent);
    if (wanted <= 0)
      break;
    int32_t count;
    const uint8_t* data =
      memory ? TakeChunk(*ASource, memory, buffer, wanted, count) : TakeUnsentOrRead(*ASource, buffer, wanted, count);
    if (count <= 0)
      break; // the source ended earlier than its size said
    const int32_t result = SendBuffer(data, count);
    if (result < 0) {
      // Fetched before the seek, which may make system calls that replace the error.
      const int32_t error = LastSocketError();
      // The unsent chunk stays unread, so the caller sees what reached the socket.
      ASource->Seek(-count, TSeekOrigin::soCurrent);
      if (error == wsa::WSAEWOULDBLOCK) {
        // Must follow the seek, because KeepUnsent records the source's present position as the
        // start of the bytes.
        KeepUnsent(*ASource, memory, buffer, data, count);
        return false;
      }
      FUnsent = {};
      if (IsLinkLost(error))
        FCloseRequired = true;
      RaiseSocketError(error);
    }
    sent += result;
    if (result < count) {
      // If 45000 of 60000 bytes went out, the source goes back 15000 and the buffer's tail from
      // offset 45000 is kept; the next round sends that tail before reading more.
      ASource->Seek(result - count, TSeekOrigin::soCurrent);
      KeepUnsent(*ASource, memory, buffer, data + result, count - result);
    }
    for (int32_t counted = 0; counted < result;) {
      const int32_t step = std::min(chunk, result - counted);
      AddProgress(step);
      counted += step;
    }
  } while (sent < ACount && !IsAbortedOrComplete());
  // Ended by completion, abort or a short source: a later call reads from the source again.
  FUnsent = {};
  return true;
}

const uint8_t* TvoNetworkStream::TakeUnsentOrRead(TStream& ASource, uint8_t* ABuffer, int64_t AWanted, int32_t& ACount)
{
  // Source and position must both match, so a caller that passes another stream or has moved this
  // one gets a fresh read. Kept bytes are handed out even when fewer than AWanted; the following
  // round reads on.
  if (FUnsent.Source == &ASource && FUnsent.Count > 0 && ASource.Position() == FUnsent.Position) {
    const uint8_t* data = ABuffer + FUnsent.Offset;
    ACount = static_cast<int32_t>(std::min<int64_t>(AWanted, FUnsent.Count));
    ASource.Seek(ACount, TSeekOrigin::soCurrent);
    // All three move together: from offset 45000 with 15000 left, taking 10000 leaves offset 55000
    // with 5000. If that send fails, KeepUnsent sets them back from the data pointer.
    FUnsent.Offset += ACount;
    FUnsent.Count -= ACount;
    FUnsent.Position += ACount;
    return data;
  }
  FUnsent = {};
  ACount = static_cast<int32_t>(ASource.Read(ABuffer, AWanted));
  return ABuffer;
}

void TvoNetworkStream::KeepUnsent(TStream& ASource, const TMemoryStream* AMemory, const uint8_t* ABuffer,
                                  const uint8_t* AData, int32_t ACount)
{
  // Bytes read from a source that the socket did not take yet: the next call sends them
  // from the buffer instead of reading them again, as long as the source stands where
  // they begin. (A memory source is sent in place anyway.)
  if (AMemory || ACount <= 0) {
    FUnsent = {};
    return;
  }
  FUnsent = {&ASource, ASource.Position(), static_cast<int32_t>(AData - ABuffer), ACount};
}

bool TvoNetworkStream::ReadFrom(TStream* ADestination, TvoIPAddress& AAddress, int32_t& APort)
{
  ClearPendingAction();
  if (!ADestination)
    return true;
  const int32_t wanted = GetReadChunkSize();
  // At least one byte, so that a valid buffer exists even when the chunk size is 0.
  uint8_t* buffer = ChunkBuffer(std::max(wanted, 1), false);
  int32_t addressSize = AAddress.GetSize();
  const int32_t received = SocketReceiveFrom(SocketHandle(), buffer, wanted, AAddress.GetSockAddr(), &addressSize);
  // Comes before the error is looked at, which works because Throttle restores the last socket
  // error.
  Throttle(wanted);
  if (received < 0) {
    const int32_t error = LastSocketError();
    if (error == wsa::WSAEWOULDBLOCK)
      return false;
    RaiseSocketError(error);
  }
  // An empty datagram is a valid message, not the end of data: it adds 0 bytes and the call still
  // returns true.
  ADestination->WriteBuffer(buffer, received);
  AddProgress(received);
  UpdateLocalAddress();
  SetPeer(AAddress);
  // SetPeer has just stored the sender's port in FPeerPort, so this line must come after it.
  APort = FPeerPort;
  return true;
}

bool TvoNetworkStream::WriteTo(TStream* ASource, TvoIPAddress& AAddress, int32_t APort)
{
  ClearPendingAction();
  if (!ASource)
    return true;
  const int64_t unread = ASource->Size() - ASource->Position();
  if (unread <= 0)
    return true;
  AAddress.SetPort(APort);
  const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(GetWriteChunkSize(), unread));
  uint8_t* buffer = ChunkBuffer(std::max(wanted, 1), false);
  const int32_t count = static_cast<int32_t>(ASource->Read(buffer, wanted));
  const int32_t sent = SocketSendTo(SocketHandle(), buffer, count, AAddress.GetSockAddr(), AAddress.GetSize());
  Throttle(wanted);
  if (sent < 0) {
    const int32_t error = LastSocketError();
    // The datagram did not go out, so its bytes are put back for the next attempt.
    ASource->Seek(-count, TSeekOrigin::soCurrent);
    if (error == wsa::WSAEWOULDBLOCK)
      return false;
    RaiseSocketError(error);
  }
  if (sent < count)
    ASource->Seek(sent - count, TSeekOrigin::soCurrent);
  AddProgress(sent);
  // Sending from an unbound socket makes the system bind it, so the local address is read after
  // the send.
  UpdateLocalAddress();
  SetPeer(AAddress);
  return true;
}

int32_t TvoNetworkStream::ReceiveBuffer(void* ABuffer, int32_t ASize)
{
  const int32_t result = SocketReceive(SocketHandle(), ABuffer, ASize);
  // Paced by the size asked for, even when less arrived or the call failed.
  Throttle(ASize);
  return result;
}

int32_t TvoNetworkStream::PeekBuffer(void* ABuffer, int32_t ASize)
{
  // A failed peek is reported as 0, like an empty socket. Nothing is throttled or counted, since
  // the bytes are still to be read.
  return ASize > 0 ? std::max(SocketPeek(SocketHandle(), ABuffer, ASize), 0) : 0;
}

int32_t TvoNetworkStream::SendBuffer(const void* ABuffer, int32_t ASize)
{
  const int32_t result = SocketSend(SocketHandle(), ABuffer, ASize);
  Throttle(ASize);
  return result;
}

int32_t TvoNetworkStream::GetReadChunkSize()
{
  return GetChunkSize();
}

int32_t TvoNetworkStream::GetWriteChunkSize()
{
  return GetChunkSize();
}

bool TvoNetworkStream::IsTransferComplete()
{
  const int64_t expected = RequireConnection().ExpectedSize();
  // An expected size of 0 is known and therefore complete at once; a negative one never completes.
  return expected >= 0 && FBytesTransferred >= expected;
}

void TvoNetworkStream::ResetProgress()
{
  // Count, pacing schedule and leftover bytes belong to one transfer, so they are cleared
  // together.
  FBytesTransferred = 0;
  FPacer.Reset();
  FUnsent = {};
}

void TvoNetworkStream::AddProgress(int64_t ACount)
{
  FBytesTransferred += ACount;
  RequireConnection().AddProgress(ACount);
}

// Connect calls this before the socket call, and Accept does the same with BeginServerSession; the
// plain stream has no session to prepare.
void TvoNetworkStream::BeginClientSession() {}

void TvoNetworkStream::BeginServerSession() {}

void TvoNetworkStream::RequestAction(TvoPendingAction AAction) noexcept
{
  if (FPendingAction == TvoPendingAction::paNone)
    FPendingAction = AAction;
}

void TvoNetworkStream::UpdateLocalAddress()
{
  TvoConnection& connection = RequireConnection();
  // An inactive connection keeps the address stored earlier.
  if (!connection.Active())
    return;
  auto address = TvoIPAddress::CreateForFamily(connection.Socket().Family());
  int32_t size = address->GetSize();
  if (SocketGetName(connection.Socket().Handle(), address->GetSockAddr(), &size) != 0)
    RaiseSocketError(LastSocketError());
  SetLocalAddress(address->ToString(), address->GetPort());
}

void TvoNetworkStream::SetPeer(TvoIPAddress& AAddress)
{
  SetPeerAddress(AAddress.ToString(), AAddress.GetPort());
}

void TvoNetworkStream::SetLocalAddress(std::string AIP, int32_t APort)
{
  FLocalIP = std::move(AIP);
  FLocalPort = APort;
  // The values are mirrored into the connection when there is one; without it they stay in the
  // stream alone.
  if (FConnection) {
    FConnection->SetLocalIP(FLocalIP);
    FConnection->SetLocalPort(FLocalPort);
  }
}

void TvoNetworkStream::SetPeerAddress(std::string AIP, int32_t APort)
{
  FPeerIP = std::move(AIP);
  FPeerPort = APort;
  if (FConnection) {
    FConnection->SetPeerIP(FPeerIP);
    FConnection->SetPeerPort(FPeerPort);
  }
}

int32_t TvoNetworkStream::SocketCallSize(int32_t AChunk, int32_t ACallSize)
{
  const TvoConnection& connection = RequireConnection();
  // Chunks of 20000 under a call size of 65536 give 60000, three whole chunks; a chunk of 100000
  // stays as it is. AChunk must be above 0 because it divides below, and Read and WriteBytes
  // return before calling with less.
  if (AChunk >= ACallSize || connection.BitsPerSec() > 0 || connection.ExpectedSize() >= 0)
    return AChunk;
  return ACallSize / AChunk * AChunk;
}

bool TvoNetworkStream::IsAbortedOrComplete()
{
  return RequireConnection().Aborted() || IsTransferComplete();
}

void TvoNetworkStream::Throttle(int32_t AByteCount)
{
  TvoConnection& connection = RequireConnection();
  const int32_t bitsPerSec = connection.BitsPerSec();
  if (bitsPerSec <= 0 || AByteCount <= 0)
    return;
  // The pause ends with the operation's time limit; the next step raises its error, once
  // the bytes of this call are where they belong.
  const uint32_t delay =
    connection.OperationClock().TimeLeft(FPacer.PauseAfter(AByteCount, bitsPerSec, TvoBandwidthPacer::TClock::now()));
  // Waiting and dispatching can replace the last socket error, which the callers read only after
  // this method returns.
  const int32_t savedError = LastSocketError();
  const bool dispatch = !connection.DisableGuiProcessing();
  const auto waiting = connection.WaitingScope();
  TMessageLoop& loop = CurrentMessageLoop();
  const TWaitHandle handle = FThrottleEvent->WaitHandle();
  const uint32_t start = GetTickCount();
  for (;;) {
    // Measured from the start in each round, so messages do not lengthen the pause: with a delay
    // of 200 and a message after 50, the next wait is for at most 150.
    const uint32_t elapsed = TicksSince(start);
    if (elapsed >= delay)
      break;
    const TWaitOutcome outcome = loop.Wait(&handle, 1, delay - elapsed, dispatch);
    if (outcome.Result == TWaitResult::wrTimeOut || outcome.Result == TWaitResult::wrFailed)
      break;
    // Handles queued messages until none is left or the pause is over, then the outer loop waits
    // for the rest.
    if (outcome.Result == TWaitResult::wrMessage)
      while (TicksSince(start) <= delay && loop.DispatchOne()) {
      }
  }
  SetLastSocketError(savedError);
}

} // namespace vo
