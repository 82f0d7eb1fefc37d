#pragma once

#include "net/voNetworkStream.h"
#include "net/voOperationClock.h"
#include "net/voReceiveLowWater.h"
#include "net/voSocketUtils.h"
#include "platform/voExport.h"
#include "platform/voScopeGuard.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vo VOFTP_EXPORT {

class TEvent;
class TNetworkEvent;
struct TNetworkEvents;
class TStream;

/// One socket handle and its address family (0 none, 2 IPv4, 23 IPv6).
class TvoSocket : public TObject {
public:
  TvoSocket() = default;
  ~TvoSocket() override;
  TvoSocket(const TvoSocket&) = delete;
  TvoSocket& operator=(const TvoSocket&) = delete;

  /// Shuts down both directions and closes the handle (forgotten even when closing fails).
  virtual void Close();
  /// Takes over AHandle (not closing a handle held before).
  virtual void Assign(int AHandle, int32_t AFamily);

  int Handle() const noexcept { return FHandle; }
  int32_t Family() const noexcept { return FFamily; }

private:
  int FHandle = -1;
  int32_t FFamily = 0;
};

/// A TCP connection: owns one socket and one network stream and turns the non-blocking
/// socket into blocking calls. Calls block the calling thread; while they wait they
/// dispatch the thread's message loop unless DisableGuiProcessing. Used by one thread;
/// only Abort may be called from a handler running inside a wait (or from another
/// thread). Any other operation started from such a handler raises EvoSocketError
/// "Another operation is in progress on this connection" (-8).
class TvoConnection : public TObject {
public:
  TvoConnection();
  ~TvoConnection() override;
  TvoConnection(const TvoConnection&) = delete;
  TvoConnection& operator=(const TvoConnection&) = delete;

  /// The peer closed (the stream's CloseRequired).
  virtual bool IsPeerClosed();
  /// Destruction hook: frees the socket and the stream.
  virtual void ReleaseResources();
  virtual void DoProgress(int64_t ABytesProceed, int64_t ATotalBytes);
  virtual void DoReady();
  virtual void SetActive(bool AValue);
  /// Ends the stream's session (sending its closing message when ANotifyPeer) and
  /// releases the socket, unless a notification is still pending to be sent.
  virtual void Close(bool ANotifyPeer);
  virtual void Shutdown(bool ANotifyPeer);
  /// Receives into ADestination; see TvoTcpConnection.
  virtual bool ReadData(TStream* ADestination) = 0;
  /// Sends the rest of ASource; see TvoTcpConnection.
  virtual bool WriteData(TStream* ASource) = 0;
  virtual void DispatchPendingAction();
  /// Ends the running (or next) wait; the loops stop at their next check. Always allowed.
  virtual void Abort();

  /// The installed stream; none raises "NetworkStream is required" (-5).
  TvoNetworkStream& NetworkStream() const;
  bool HasNetworkStream() const noexcept { return FNetworkStream != nullptr; }
  /// Installs AStream (owned from now on) in place of the current one, which passes on its
  /// addresses and buffered-data flag and is destroyed. nullptr just removes the stream.
  void SetNetworkStream(std::unique_ptr<TvoNetworkStream> AStream);

  void InitProgress(int64_t ABytesProceed, int64_t ATotalBytes);
  /// Counts ACount more bytes and reports them (OnProgress); unless DisableGuiProcessing,
  /// the thread's messages then get their turn if kMessagesInterval has passed since
  /// their last.
  void AddProgress(int64_t ACount);
  /// How often a transfer that never waits (a peer always ahead of the disk, or a disk
  /// always ahead of the peer) lets the thread's messages run: a window's Abort button
  /// among them.
  static constexpr uint32_t kMessagesInterval = 20;
  bool IsEndOfData() const;
  void CloseIfPeerClosed();

  TvoSocket& Socket() const noexcept { return *FSocket; }
  int32_t BatchSize() const noexcept { return FBatchSize; }
  void SetBatchSize(int32_t AValue) noexcept { FBatchSize = AValue; }
  int32_t BitsPerSec() const noexcept { return FBitsPerSec; }
  void SetBitsPerSec(int32_t AValue) noexcept { FBitsPerSec = AValue; }
  bool Aborted() const noexcept { return FAborted; }
  /// Lets the connection be read again after an Abort ended a wait (to take in what the
  /// peer still sends before it closes).
  void ClearAborted() noexcept { FAborted = false; }
  bool Active() const noexcept { return FActive; }
  int64_t BytesProceed() const noexcept { return FBytesProceed; }
  int64_t TotalBytes() const noexcept { return FTotalBytes; }
  int64_t ExpectedSize() const noexcept { return FExpectedSize; }
  void SetExpectedSize(int64_t AValue) noexcept { FExpectedSize = AValue; }
  const std::string& LocalIP() const noexcept { return FLocalIP; }
  void SetLocalIP(std::string AValue) { FLocalIP = std::move(AValue); }
  int32_t LocalPort() const noexcept { return FLocalPort; }
  void SetLocalPort(int32_t AValue) noexcept { FLocalPort = AValue; }
  const std::string& PeerIP() const noexcept { return FPeerIP; }
  void SetPeerIP(std::string AValue) { FPeerIP = std::move(AValue); }
  int32_t PeerPort() const noexcept { return FPeerPort; }
  void SetPeerPort(int32_t AValue) noexcept { FPeerPort = AValue; }
  bool UseIpV6() const noexcept { return FUseIpV6; }
  void SetUseIpV6(bool AValue) noexcept { FUseIpV6 = AValue; }
  bool DisableGuiProcessing() const noexcept { return FDisableGuiProcessing; }
  void SetDisableGuiProcessing(bool AValue) noexcept { FDisableGuiProcessing = AValue; }
  /// Milliseconds one operation may take as a whole, however busy the peer keeps it
  /// (TimeOut counts only inactivity); 0 (default) = no limit. Every wait of the operation
  /// is cut to what is left; past it the operation fails with EvoSocketError 10060
  /// (WSAETIMEDOUT) "The operation did not finish within OperationTimeOut (N ms)". An
  /// operation is one public call here, or what a client component runs as one.
  int32_t OperationTimeOut() const noexcept { return FOperationTimeOut; }
  void SetOperationTimeOut(int32_t AValue) noexcept { FOperationTimeOut = AValue; }
  TvoOperationClock& OperationClock() const noexcept { return *FOperationClock; }
  /// From now on the waits of this connection count against the operation of AOther (a
  /// data connection serves the operation of its command connection).
  void ShareOperationClock(const TvoConnection& AOther) noexcept { FOperationClock = AOther.FOperationClock; }

  /// Runs the connection's operation clock for the scope's life, unless an operation of
  /// which this scope is a part already runs it. The close of a session (AClosing) right
  /// after an operation that ran out of time has only the time after the limit (see
  /// TvoOperationClock::StartClosing).
  class TOperationDeadline {
  public:
    explicit TOperationDeadline(TvoConnection& AConnection, bool AClosing = false) noexcept
      : FClock(AConnection.FOperationClock), FStarted(AClosing ? FClock->StartClosing(AConnection.FOperationTimeOut)
                                                               : FClock->Start(AConnection.FOperationTimeOut))
    {
    }
    ~TOperationDeadline()
    {
      if (FStarted)
        FClock->Stop();
    }
    TOperationDeadline(const TOperationDeadline&) = delete;
    TOperationDeadline& operator=(const TOperationDeadline&) = delete;

  private:
    std::shared_ptr<TvoOperationClock> FClock;
    bool FStarted;
  };

  /// Set for the duration of a transfer by the layers above; not owned.
  TvoProgressEvent OnProgress;
  TvoNotifyEvent OnReady;

  /// Marks the connection as waiting (messages may be dispatched) for the life of the
  /// returned scope; the waits of the connection and of its stream use it.
  [[nodiscard]] TScopedValue<bool> WaitingScope() noexcept { return ScopedValue(FWaiting, true); }

protected:
  /// Raises "Another operation is in progress on this connection" (-8) when called from a
  /// handler that runs inside one of this connection's waits.
  void CheckNotBusy() const;
  void InternalClose();
  /// Clears Aborted, creates a socket and hands it to Socket.
  void CreateSocket(int32_t AFamily, int32_t AType, int32_t AProtocol);
  bool HasActiveStream() const noexcept { return FActive && FNetworkStream; }

private:
  std::unique_ptr<TvoSocket> FSocket;
  int32_t FBatchSize = 8192;
  int32_t FBitsPerSec = 0;
  bool FAborted = false;
  std::unique_ptr<TvoNetworkStream> FNetworkStream;
  bool FActive = false;
  int64_t FBytesProceed = 0;
  int64_t FTotalBytes = 0;
  int64_t FExpectedSize = -1;
  std::string FLocalIP;
  int32_t FLocalPort = 0;
  std::string FPeerIP;
  int32_t FPeerPort = 0;
  bool FUseIpV6 = false;
  bool FDisableGuiProcessing = false;
  /// When AddProgress last let the messages run.
  uint32_t FMessagesServed = 0;
  int32_t FOperationTimeOut = 0;
  std::shared_ptr<TvoOperationClock> FOperationClock = std::make_shared<TvoOperationClock>();
  bool FWaiting = false;
};

/// A connection that waits for its socket's network events on the thread's message loop.
class TvoSyncConnection : public TvoConnection {
public:
  TvoSyncConnection();
  ~TvoSyncConnection() override;

  void Abort() override;

  /// StartTick := now.
  void ResetTimer() noexcept;
  /// Watches AMask (FD_* bits) of the socket; failure raises the socket error.
  void SelectEvents(int32_t AMask);
  /// Creates a listening socket on LocalBinding (else the wildcard address, IPv6 when
  /// UseIpV6) and APort (0: the system picks); returns the port bound.
  int32_t Listen(int32_t APort);
  /// The same on the first free port from AFirstPort to ALastPort.
  int32_t ListenInRange(int32_t AFirstPort, int32_t ALastPort);
  /// Sends AText converted to the character set ACharSet (see TvoTranslator) with
  /// WriteData; an empty text sends an empty stream.
  void WriteString(const std::string& AText, const std::string& ACharSet);

  int32_t TimeOut() const noexcept { return FTimeOut; }
  void SetTimeOut(int32_t AValue) noexcept { FTimeOut = AValue; }
  uint32_t StartTick() const noexcept { return FStartTick; }
  const std::string& LocalBinding() const noexcept { return FLocalBinding; }
  void SetLocalBinding(std::string AValue) { FLocalBinding = std::move(AValue); }
  TNetworkEvent& NetworkEvent() const noexcept { return *FNetworkEvent; }
  TEvent& AbortEvent() const noexcept { return *FAbortEvent; }

protected:
  /// How a wait of WaitUpTo ended: the network event, something else (the abort event,
  /// dispatched messages), or its time passing.
  enum class TWaitEnd { weNetwork, weOther, weTimeOut };

  /// Waits for the network event, the abort event or (unless DisableGuiProcessing) a
  /// message, which it dispatches. True only when the network event is signalled.
  /// No event within ATimeOut ms, or more than ATimeOut ms since StartTick while
  /// dispatching messages, raises "Timeout error occured" (-1); the end of the running
  /// operation's time limit raises its error (see OperationTimeOut).
  bool WaitForEvents(uint32_t ATimeOut);
  /// The same wait for at most AWaitTime ms, which passing returns weTimeOut; messages
  /// still answer to ATimeOut since StartTick, and the operation's limit to itself.
  TWaitEnd WaitUpTo(uint32_t AWaitTime, uint32_t ATimeOut);
  /// Reads the events that ended a wait; failure raises the socket error.
  void EnumerateEvents(TNetworkEvents& AEvents);

private:
  int32_t StartListening(int32_t AFirstPort, int32_t ALastPort, bool AInRange);

  int32_t FTimeOut = 5000;
  std::unique_ptr<TNetworkEvent> FNetworkEvent;
  std::unique_ptr<TEvent> FAbortEvent;
  uint32_t FStartTick = 0;
  std::string FLocalBinding;
};

/// The receive and send loops.
class TvoTcpConnection : public TvoSyncConnection {
public:
  bool IsPeerClosed() override;
  void SetActive(bool AValue) override;
  /// ReadLoop, then whatever the stream asks for until it asks for nothing. Returns true.
  bool ReadData(TStream* ADestination) override;
  /// WriteLoop, then whatever the stream asks for until it asks for nothing. Returns true.
  bool WriteData(TStream* ASource) override;
  void DispatchPendingAction() override;

  /// Receives into ADestination: one batch (ReadUntilClose false) or until the peer
  /// closes, Abort or ExpectedSize. Not Active raises WSAENOTSOCK (10038). Closes the
  /// connection afterwards when the peer closed, unless KeepOpenOnPeerClose.
  void ReadLoop(TStream* ADestination);
  /// Sends the rest of ASource, waiting whenever the socket is full.
  void WriteLoop(TStream* ASource);
  /// Waits for and accepts one connection on the listening socket, which is then closed.
  void AcceptConnection();
  /// Starts the installed stream's session on an open connection (after a proxy tunnel).
  void ResumeSession();
  /// The first half of ResumeSession: begins the stream's client session and sends what
  /// it has to say first, without waiting for the answer (which may then arrive while
  /// the caller waits for something else).
  void StartSession();
  /// The second half: completes the session StartSession began.
  void FinishSession();

  /// Active, and the peer has closed its side already (what it sent before may still
  /// wait to be read); asks without waiting.
  bool PeerHasHungUp();

  bool ReadUntilClose() const noexcept { return FReadUntilClose; }
  void SetReadUntilClose(bool AValue) noexcept { FReadUntilClose = AValue; }
  bool KeepOpenOnPeerClose() const noexcept { return FKeepOpenOnPeerClose; }
  void SetKeepOpenOnPeerClose(bool AValue) noexcept { FKeepOpenOnPeerClose = AValue; }
  bool CloseReceived() const noexcept { return FCloseReceived; }

protected:
  /// Completes an open or accept: active, the stream's negotiation, -6 when it closed.
  void BecomeActive();
  /// Keeps ReadUntilClose false for the life of the returned scope.
  [[nodiscard]] TScopedValue<bool> ReadUntilCloseSuspended() noexcept { return ScopedValue(FReadUntilClose, false); }

private:
  void ReadLoopBody(TStream* ADestination);
  /// The wait of the receive loop: for the low-water mark while the peer is fast, and for
  /// any byte once it has kept the reader waiting for the mark too long.
  bool WaitForData(TStream* ADestination);
  void WriteLoopBody(TStream* ASource);
  /// Closes after the peer closed; raises WSAECONNABORTED (10053) when ASource still held
  /// bytes that were not sent.
  void CloseAfterPeerClose(TStream* ASource);

  bool FReadUntilClose = false;
  bool FKeepOpenOnPeerClose = false;
  bool FCloseReceived = false;
  TvoReceiveLowWater FLowWater;
};

/// The connecting side.
class TvoTcpClientConnection : public TvoTcpConnection {
public:
  /// Connects to the numeric address AIP (resolved by the caller) and APort, then runs
  /// the stream's negotiation. Bad text raises "Invalid host address" (-2); a refused or
  /// failed connect the socket error; Abort during the wait returns closed, without error.
  void Open(const std::string& AIP, int32_t APort);

  /// When not 0, the time-out of the connect wait in place of TimeOut.
  int32_t ConnectTimeOut() const noexcept { return FConnectTimeOut; }
  void SetConnectTimeOut(int32_t AValue) noexcept { FConnectTimeOut = AValue; }

private:
  void WaitForConnect();

  int32_t FConnectTimeOut = 0;
};

/// The listening side.
class TvoTcpServerConnection : public TvoTcpConnection {};

} // namespace VOFTP_EXPORT
