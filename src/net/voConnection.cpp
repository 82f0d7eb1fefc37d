#include "net/voConnection.h"

#include "net/voIpAddress.h"
#include "platform/voEvent.h"
#include "platform/voMessageLoop.h"
#include "platform/voSocketApi.h"
#include "platform/voStream.h"
#include "platform/voSystemError.h"
#include "platform/voTextCase.h"
#include "platform/voTickCount.h"
#include "text/voTranslator.h"

#include <algorithm>

namespace vo {

namespace {

// How much of what was sent may wait in the system unsent: one socket call's worth.
constexpr int32_t kUnsentLowWater = 65536;

} // namespace

// ---- TvoSocket ----

TvoSocket::~TvoSocket()
{
  if (FHandle != kInvalidSocket)
    SocketClose(FHandle);
}

void TvoSocket::Close()
{
  if (FHandle != kInvalidSocket) {
    SocketShutdown(FHandle, kShutdownBoth);
    const TSocketHandle handle = FHandle;
    FHandle = kInvalidSocket;
    SocketClose(handle);
  }
  FFamily = kFamilyUnspecified;
}

void TvoSocket::Assign(int AHandle, int32_t AFamily)
{
  FHandle = AHandle;
  FFamily = AFamily;
}

// ---- TvoConnection ----

TvoConnection::TvoConnection() : FSocket(std::make_unique<TvoSocket>()) {}

TvoConnection::~TvoConnection()
{
  // Only this level's operations run here (the derived levels are gone already).
  try {
    Close(false);
    InternalClose();
  } catch (const Exception&) {
    // A connection that cannot close cleanly is still released below.
  }
  ReleaseResources();
}

bool TvoConnection::IsPeerClosed()
{
  return NetworkStream().CloseRequired();
}

void TvoConnection::ReleaseResources()
{
  FNetworkStream.reset();
  FSocket.reset();
}

void TvoConnection::DoProgress(int64_t ABytesProceed, int64_t ATotalBytes)
{
  if (const TvoProgressEvent handler = OnProgress)
    handler(this, ABytesProceed, ATotalBytes);
}

void TvoConnection::DoReady()
{
  if (const TvoNotifyEvent handler = OnReady)
    handler(this);
}

void TvoConnection::SetActive(bool AValue)
{
  FActive = AValue;
}

void TvoConnection::Close(bool ANotifyPeer)
{
  CheckNotBusy();
  TvoPendingAction pending = TvoPendingAction::paNone;
  try {
    Shutdown(ANotifyPeer);
    if (HasActiveStream())
      pending = FNetworkStream->PendingAction();
  } catch (const Exception&) {
    InternalClose();
    throw;
  }
  // A closing message that could not be sent yet keeps the socket open for it.
  if (!ANotifyPeer || pending == TvoPendingAction::paNone)
    InternalClose();
}

void TvoConnection::Shutdown(bool ANotifyPeer)
{
  if (!FActive)
    return;
  NetworkStream().CloseSession(ANotifyPeer);
  if (ANotifyPeer)
    DispatchPendingAction();
}

void TvoConnection::DispatchPendingAction() {}

void TvoConnection::Abort()
{
  FAborted = true;
}

TvoNetworkStream& TvoConnection::NetworkStream() const
{
  if (!FNetworkStream)
    RaiseSocketCheck(seNetworkStreamRequired);
  return *FNetworkStream;
}

void TvoConnection::SetNetworkStream(std::unique_ptr<TvoNetworkStream> AStream)
{
  CheckNotBusy();
  if (!AStream && !FNetworkStream)
    return;
  if (AStream && FNetworkStream)
    AStream->CopyStateFrom(*FNetworkStream);
  FNetworkStream = std::move(AStream);
  if (FNetworkStream)
    FNetworkStream->AttachConnection(this);
}

void TvoConnection::InitProgress(int64_t ABytesProceed, int64_t ATotalBytes)
{
  FBytesProceed = ABytesProceed;
  NetworkStream().ResetProgress();
  FTotalBytes = ATotalBytes;
}

void TvoConnection::AddProgress(int64_t ACount)
{
  FBytesProceed += ACount;
  DoProgress(FBytesProceed, FTotalBytes);
  if (FDisableGuiProcessing || TicksSince(FMessagesServed) < kMessagesInterval)
    return;
  FMessagesServed = GetTickCount();
  CurrentMessageLoop().ProcessMessages();
}

bool TvoConnection::IsEndOfData() const
{
  return NetworkStream().EndOfData();
}

void TvoConnection::CloseIfPeerClosed()
{
  if (IsPeerClosed())
    Close(false);
}

void TvoConnection::CheckNotBusy() const
{
  if (FWaiting)
    RaiseSocketCheck(seBusy);
}

void TvoConnection::InternalClose()
{
  if (FActive)
    NetworkStream().BeforeDisconnect();
  SetActive(false);
  FSocket->Close();
}

void TvoConnection::CreateSocket(int32_t AFamily, int32_t AType, int32_t AProtocol)
{
  FAborted = false;
  // A socket left from a failed open or listen would otherwise leak.
  FSocket->Close();
  const TSocketHandle handle = SocketCreate(AFamily, AType, AProtocol);
  if (handle == kInvalidSocket)
    RaiseSocketError(LastSocketError());
  FSocket->Assign(handle, AFamily);
  // Bytes queued far ahead of what the path takes gain nothing but kernel memory, and a
  // server on the same host spent more time receiving them: uploads to local servers ran
  // 5-15 % faster with one socket call's worth queued. Bytes on their way are not
  // limited, so a long path stays full. A system without the setting queues as before.
  if (AType == kSocketStream && AProtocol == kProtocolTcp)
    SocketSetUnsentLowWater(handle, kUnsentLowWater);
}

// ---- TvoSyncConnection ----

TvoSyncConnection::TvoSyncConnection()
  : FNetworkEvent(std::make_unique<TNetworkEvent>()), FAbortEvent(std::make_unique<TEvent>(true, false))
{
}

TvoSyncConnection::~TvoSyncConnection() = default;

void TvoSyncConnection::Abort()
{
  TvoConnection::Abort();
  FAbortEvent->Set();
}

void TvoSyncConnection::ResetTimer() noexcept
{
  FStartTick = GetTickCount();
}

void TvoSyncConnection::SelectEvents(int32_t AMask)
{
  if (FNetworkEvent->Select(Socket().Handle(), AMask) != 0)
    RaiseSocketError(LastSocketError());
}

int32_t TvoSyncConnection::Listen(int32_t APort)
{
  return StartListening(APort, APort, false);
}

int32_t TvoSyncConnection::ListenInRange(int32_t AFirstPort, int32_t ALastPort)
{
  return StartListening(AFirstPort, ALastPort, true);
}

int32_t TvoSyncConnection::StartListening(int32_t AFirstPort, int32_t ALastPort, bool AInRange)
{
  CheckNotBusy();
  TvoNetworkStream& stream = NetworkStream();
  auto address = TvoIPAddress::CreateBindAddress(Trim(FLocalBinding), UseIpV6());
  CreateSocket(address->GetFamily(), kSocketStream, kProtocolTcp);
  // A data port used by the last transfer must be available for the next one.
  if (SocketSetReuseAddress(Socket().Handle(), true) != 0)
    RaiseSocketError(LastSocketError());
  if (AInRange)
    stream.BindInRange(*address, AFirstPort, ALastPort);
  else
    stream.Bind(*address, AFirstPort);
  stream.Listen();
  return stream.LocalPort();
}

void TvoSyncConnection::WriteString(const std::string& AText, const std::string& ACharSet)
{
  const TBytes bytes = TvoTranslator::GetBytes(AText, ACharSet);
  TMemoryStream source;
  source.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  source.SetPosition(0);
  WriteData(&source);
}

bool TvoSyncConnection::WaitForEvents(uint32_t ATimeOut)
{
  const TWaitEnd end = WaitUpTo(ATimeOut, ATimeOut);
  if (end == TWaitEnd::weTimeOut)
    RaiseSocketCheck(seTimeout);
  return end == TWaitEnd::weNetwork;
}

TvoSyncConnection::TWaitEnd TvoSyncConnection::WaitUpTo(uint32_t AWaitTime, uint32_t ATimeOut)
{
  const auto waiting = WaitingScope();
  TMessageLoop& loop = CurrentMessageLoop();
  // A socket with nothing enabled is left out: no loop implementation has to cope
  // with a descriptor that must never be ready.
  TWaitHandle handles[2];
  size_t count = 0;
  int32_t networkIndex = -1;
  const TWaitHandle network = FNetworkEvent->WaitHandle();
  if (network.Fd >= 0) {
    networkIndex = 0;
    handles[count++] = network;
  }
  handles[count++] = FAbortEvent->WaitHandle();
  const bool messages = !DisableGuiProcessing();
  bool limited = false;
  const uint32_t waitTime = OperationClock().WaitTime(AWaitTime, limited);
  const TWaitOutcome outcome = loop.Wait(handles, count, waitTime, messages);
  switch (outcome.Result) {
  case TWaitResult::wrFailed:
    RaiseSocketError(outcome.ErrorCode);
  case TWaitResult::wrTimeOut:
    if (limited)
      OperationClock().Expire();
    return TWaitEnd::weTimeOut;
  case TWaitResult::wrHandle:
    if (outcome.Index != networkIndex)
      return TWaitEnd::weOther;
    FNetworkEvent->NoteReady(outcome.ReadyEvents);
    return TWaitEnd::weNetwork;
  case TWaitResult::wrMessage:
    break;
  }
  // Each message handler may take its time; the operation as a whole still answers to
  // the time-out counted from its last ResetTimer.
  auto checkElapsed = [this, ATimeOut] {
    if (ATimeOut != INFINITE && TicksSince(FStartTick) > ATimeOut)
      RaiseSocketCheck(seTimeout);
    OperationClock().Check();
  };
  while (loop.DispatchOne())
    checkElapsed();
  checkElapsed();
  return TWaitEnd::weOther;
}

void TvoSyncConnection::EnumerateEvents(TNetworkEvents& AEvents)
{
  if (FNetworkEvent->Enumerate(Socket().Handle(), AEvents) != 0)
    RaiseSocketError(LastSocketError());
}

// ---- TvoTcpConnection ----

namespace {

// A receive or send that failed with one of these found the connection gone for good: it
// cannot be used again, so it no longer counts as active.
bool IsConnectionLost(int32_t ACode) noexcept
{
  return ACode == wsa::WSAECONNABORTED || ACode == wsa::WSAECONNRESET || ACode == wsa::WSAENETRESET ||
         ACode == wsa::WSAESHUTDOWN || ACode == wsa::WSAENOTCONN;
}

// Raises the error the system reported with AEvent, if any.
void CheckEventError(const TNetworkEvents& AEvents, int32_t ABit)
{
  if (AEvents.ErrorCode[ABit] != 0)
    RaiseSocketError(AEvents.ErrorCode[ABit]);
}

} // namespace

bool TvoTcpConnection::IsPeerClosed()
{
  return FCloseReceived || NetworkStream().CloseRequired();
}

bool TvoTcpConnection::PeerHasHungUp()
{
  return Active() && (IsPeerClosed() || SocketPeerHasHungUp(Socket().Handle()));
}

void TvoTcpConnection::SetActive(bool AValue)
{
  TvoSyncConnection::SetActive(AValue);
  if (AValue) {
    FCloseReceived = false;
    FLowWater.Reset();
  }
}

bool TvoTcpConnection::ReadData(TStream* ADestination)
{
  CheckNotBusy();
  TOperationDeadline deadline(*this);
  ReadLoop(ADestination);
  // An abort ends the transfer even while the stream still wants to read on.
  while (!Aborted()) {
    switch (NetworkStream().PendingAction()) {
    case TvoPendingAction::paWrite:
      WriteData(nullptr);
      break;
    case TvoPendingAction::paRead:
      // The stream waits for bytes the peer, having closed, will never send.
      if (IsPeerClosed())
        RaiseSocketCheck(seClosedByServer);
      ReadLoop(ADestination);
      break;
    case TvoPendingAction::paNone:
      return true;
    }
  }
  return true;
}

bool TvoTcpConnection::WriteData(TStream* ASource)
{
  CheckNotBusy();
  TOperationDeadline deadline(*this);
  WriteLoop(ASource);
  for (;;) {
    switch (NetworkStream().PendingAction()) {
    case TvoPendingAction::paRead:
      // Data that follows a handshake must not keep an aborted connection reading.
      if (Aborted())
        return true;
      ReadData(nullptr);
      break;
    case TvoPendingAction::paWrite:
      WriteLoop(nullptr);
      break;
    case TvoPendingAction::paNone:
      return true;
    }
  }
}

void TvoTcpConnection::DispatchPendingAction()
{
  switch (NetworkStream().PendingAction()) {
  case TvoPendingAction::paRead:
    ReadData(nullptr);
    break;
  case TvoPendingAction::paWrite:
    WriteData(nullptr);
    break;
  case TvoPendingAction::paNone:
    break;
  }
}

void TvoTcpConnection::ReadLoop(TStream* ADestination)
{
  ResetTimer();
  try {
    ReadLoopBody(ADestination);
  } catch (const Exception& error) {
    if ((IsPeerClosed() && !FKeepOpenOnPeerClose) || IsConnectionLost(error.ErrorCode()))
      Close(false);
    throw;
  }
  if (IsPeerClosed() && !FKeepOpenOnPeerClose)
    Close(false);
}

void TvoTcpConnection::ReadLoopBody(TStream* ADestination)
{
  TvoNetworkStream& stream = NetworkStream();
  if (stream.HasBufferedData()) {
    stream.SetHasBufferedData(false);
    stream.Read(ADestination);
    if (stream.CloseRequired())
      return;
    if (!Active()) {
      stream.ClearPendingAction();
      return;
    }
    // Bytes kept from an earlier receive may complete the transfer by themselves.
    if (!FReadUntilClose || stream.IsAbortedOrComplete())
      return;
  }
  for (;;) {
    if (!Active())
      RaiseSocketError(wsa::WSAENOTSOCK);
    if (stream.CloseRequired())
      return;
    if (WaitForData(ADestination)) {
      TNetworkEvents events;
      EnumerateEvents(events);
      // The close is noted first and the data read after it, so that bytes announced
      // together with the close still arrive.
      if (events.NetworkEvents & FD_CLOSE) {
        CheckEventError(events, FD_CLOSE_BIT);
        FCloseReceived = true;
      }
      if (events.NetworkEvents & FD_READ) {
        CheckEventError(events, FD_READ_BIT);
        const int64_t before = stream.BytesTransferred();
        stream.Read(ADestination);
        FLowWater.NoteDrained(stream.BytesTransferred() - before);
        if (!FReadUntilClose)
          return;
        ResetTimer();
      }
      if (FCloseReceived)
        return;
    }
    if (stream.IsAbortedOrComplete())
      return;
  }
}

bool TvoTcpConnection::WaitForData(TStream* ADestination)
{
  const uint32_t timeOut = static_cast<uint32_t>(TimeOut());
  // Only the data of a transfer: protocol steps (handshakes, replies) come in small
  // pieces, and a bandwidth limit reads chunk by chunk anyway.
  const bool wanted = FReadUntilClose && ADestination && BitsPerSec() <= 0;
  const int64_t left = ExpectedSize() < 0 ? -1 : ExpectedSize() - NetworkStream().BytesTransferred();
  FLowWater.Prepare(Socket().Handle(), wanted, left);
  if (!FLowWater.Raised())
    return WaitForEvents(timeOut);
  // Counted from the first wait since bytes last came: messages may wake each wait early.
  const uint32_t patience = std::min(FLowWater.PatienceLeft(), timeOut);
  if (patience > 0) {
    const TWaitEnd end = WaitUpTo(patience, timeOut);
    if (end != TWaitEnd::weTimeOut)
      return end == TWaitEnd::weNetwork;
  }
  // The peer has slowed down: what it sent so far is read now, without the mark.
  FLowWater.GiveUp();
  return WaitForEvents(timeOut);
}

void TvoTcpConnection::WriteLoop(TStream* ASource)
{
  ResetTimer();
  if (!Active())
    RaiseSocketError(wsa::WSAENOTSOCK);
  TvoNetworkStream& stream = NetworkStream();
  if (stream.CloseRequired()) {
    CloseAfterPeerClose(ASource);
    return;
  }
  // Bytes the socket did not take are kept only while this loop sends the same source.
  const TScopeGuard forget([&stream]() noexcept { stream.ForgetUnsent(); });
  try {
    WriteLoopBody(ASource);
  } catch (const Exception& error) {
    if (stream.CloseRequired() || IsConnectionLost(error.ErrorCode()))
      Close(false);
    throw;
  }
}

void TvoTcpConnection::CloseAfterPeerClose(TStream* ASource)
{
  Close(false);
  // Data the peer never got must not pass for sent.
  if (ASource && ASource->Position() < ASource->Size())
    RaiseSocketError(wsa::WSAECONNABORTED);
}

void TvoTcpConnection::WriteLoopBody(TStream* ASource)
{
  TvoNetworkStream& stream = NetworkStream();
  if (stream.Write(ASource))
    return;
  for (;;) {
    if (WaitForEvents(static_cast<uint32_t>(TimeOut()))) {
      TNetworkEvents events;
      EnumerateEvents(events);
      if (events.NetworkEvents & FD_READ) {
        CheckEventError(events, FD_READ_BIT);
        // The notification is used up; the next receive must not wait for another.
        stream.SetHasBufferedData(true);
      }
      if (events.NetworkEvents & FD_WRITE) {
        CheckEventError(events, FD_WRITE_BIT);
        ResetTimer();
        if (stream.Write(ASource))
          return;
      }
      if (events.NetworkEvents & FD_CLOSE) {
        CheckEventError(events, FD_CLOSE_BIT);
        CloseAfterPeerClose(ASource);
        return;
      }
    }
    if (stream.CloseRequired()) {
      CloseAfterPeerClose(ASource);
      return;
    }
    if (stream.IsAbortedOrComplete())
      return;
  }
}

void TvoTcpConnection::AcceptConnection()
{
  CheckNotBusy();
  TOperationDeadline deadline(*this);
  const auto suspension = ReadUntilCloseSuspended();
  TvoNetworkStream& stream = NetworkStream();
  SelectEvents(FD_ACCEPT);
  ResetTimer();
  for (;;) {
    if (WaitForEvents(static_cast<uint32_t>(TimeOut()))) {
      TNetworkEvents events;
      EnumerateEvents(events);
      if (events.NetworkEvents & FD_ACCEPT) {
        CheckEventError(events, FD_ACCEPT_BIT);
        break;
      }
    }
    if (Aborted())
      break;
  }
  if (Aborted()) {
    Close(false);
    return;
  }
  const TSocketHandle listening = Socket().Handle();
  stream.Accept();
  SocketClose(listening);
  SelectEvents(FD_READ | FD_WRITE | FD_CLOSE);
  BecomeActive();
  NetworkStream().AfterAccept();
  NetworkStream().NotifyReady();
}

void TvoTcpConnection::ResumeSession()
{
  StartSession();
  if (Active())
    FinishSession();
}

void TvoTcpConnection::StartSession()
{
  CheckNotBusy();
  TOperationDeadline deadline(*this);
  if (!Active())
    RaiseSocketCheck(seNotActive);
  NetworkStream().BeginClientSession();
  if (Aborted()) {
    Close(false);
    return;
  }
  // Only the opening flight: its answer is read by FinishSession.
  if (NetworkStream().PendingAction() == TvoPendingAction::paWrite)
    WriteLoop(nullptr);
}

void TvoTcpConnection::FinishSession()
{
  CheckNotBusy();
  TOperationDeadline deadline(*this);
  const auto suspension = ReadUntilCloseSuspended();
  DispatchPendingAction();
  NetworkStream().NotifyReady();
}

void TvoTcpConnection::BecomeActive()
{
  SetActive(true);
  DispatchPendingAction();
  if (!Active())
    RaiseSocketCheck(Aborted() ? seNotActive : seClosedByServer);
}

// ---- TvoTcpClientConnection ----

void TvoTcpClientConnection::Open(const std::string& AIP, int32_t APort)
{
  CheckNotBusy();
  TOperationDeadline deadline(*this);
  auto address = TvoIPAddress::CreateFromText(AIP);
  const auto suspension = ReadUntilCloseSuspended();
  TvoNetworkStream& stream = NetworkStream();
  CreateSocket(address->GetFamily(), kSocketStream, kProtocolTcp);
  SelectEvents(FD_CONNECT);
  const std::string binding = Trim(LocalBinding());
  if (!binding.empty()) {
    auto local = TvoIPAddress::CreateBindAddress(binding, address->GetFamily());
    stream.Bind(*local, 0);
  }
  if (!stream.Connect(*address, APort))
    WaitForConnect();
  SelectEvents(FD_READ | FD_WRITE | FD_CLOSE);
  if (Aborted()) {
    Close(false);
    return;
  }
  BecomeActive();
  NetworkStream().AfterConnect();
  NetworkStream().NotifyReady();
}

void TvoTcpClientConnection::WaitForConnect()
{
  ResetTimer();
  const int32_t limit = FConnectTimeOut != 0 ? FConnectTimeOut : TimeOut();
  do {
    if (WaitForEvents(static_cast<uint32_t>(limit))) {
      TNetworkEvents events;
      EnumerateEvents(events);
      if (events.NetworkEvents & FD_CONNECT) {
        CheckEventError(events, FD_CONNECT_BIT);
        return;
      }
    }
  } while (!Aborted());
}

} // namespace vo
