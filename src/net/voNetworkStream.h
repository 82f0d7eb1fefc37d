#pragma once

#include "net/voBandwidthPacer.h"
#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vo VOFTP_EXPORT {

class TEvent;
class TMemoryStream;
class TSplicePipe;
class TStream;
class TvoConnection;
class TvoIPAddress;

/// What a stream that runs a protocol of its own needs before the caller's data can move.
enum class TvoPendingAction { paNone = 0, paRead = 1, paWrite = 2 };

/// The layer between a connection and its socket: performs the socket calls, cuts
/// transfers into chunks of the connection's BatchSize, applies its bandwidth limit and
/// counts progress. The base class moves bytes unchanged; TLS and SOCKS streams derive
/// from it, call the base Read/WriteBytes for their raw bytes and ask the connection to
/// drive their own protocol through RequestAction. Used by one thread at a time.
///
/// Destination and source streams: received bytes are written at the destination's
/// position; outgoing bytes are read from the source's position, which ends after the
/// last byte actually sent. A null destination or source asks a derived stream to advance
/// its own protocol only. Failures raise EvoSocketError.
class TvoNetworkStream : public TObject {
public:
  TvoNetworkStream();
  ~TvoNetworkStream() override;
  TvoNetworkStream(const TvoNetworkStream&) = delete;
  TvoNetworkStream& operator=(const TvoNetworkStream&) = delete;

  /// BatchSize, cut to what is left of ExpectedSize; BatchSize < 1 raises
  /// "Invalid Batch Size" (-4).
  virtual int32_t GetChunkSize();
  virtual void AttachConnection(TvoConnection* AConnection);
  /// Takes the addresses and the buffered-data flag of the stream it replaces.
  virtual void CopyStateFrom(TvoNetworkStream& ASource);
  /// Starts connecting the connection's socket; true when connected at once, false when
  /// the connect goes on (the connection waits for FD_CONNECT). A negative port raises
  /// "Invalid port number" (-3).
  virtual bool Connect(TvoIPAddress& AAddress, int32_t APort);
  virtual void AfterConnect();
  virtual void Bind(TvoIPAddress& AAddress, int32_t APort);
  /// Binds to the first free port of the range; AFirstPort < 1 or ALastPort < AFirstPort
  /// raises "Invalid port number" (-3); no free port raises the error of the last one.
  virtual void BindInRange(TvoIPAddress& AAddress, int32_t AFirstPort, int32_t ALastPort);
  /// IPv6 raises "Invalid address family" (-7).
  virtual void EnableBroadcast();
  virtual void Listen();
  /// Accepts into the connection's Socket (the listening handle is the caller's to close).
  virtual void Accept();
  virtual void AfterAccept();
  virtual void CloseSession(bool ANotifyPeer);
  virtual void BeforeDisconnect();
  virtual void NotifyReady();
  /// Receives until the socket has nothing more (false), or until the peer closed, the
  /// connection was aborted or ExpectedSize was reached (true). What one socket call
  /// brings goes to ADestination in one write; progress is reported per chunk.
  virtual bool Read(TStream* ADestination);
  /// Sends the rest of ASource; false when the socket accepts no more now.
  virtual bool Write(TStream* ASource);
  /// Sends ACount bytes of ASource (negative: all that is left); false as for Write.
  virtual bool WriteBytes(TStream* ASource, int64_t ACount);
  /// One datagram into ADestination; the sender goes into AAddress and APort.
  virtual bool ReadFrom(TStream* ADestination, TvoIPAddress& AAddress, int32_t& APort);
  /// At most one chunk of ASource as one datagram to AAddress:APort.
  virtual bool WriteTo(TStream* ASource, TvoIPAddress& AAddress, int32_t APort);
  /// One throttled receive; the socket call's result (-1: see LastSocketError).
  virtual int32_t ReceiveBuffer(void* ABuffer, int32_t ASize);
  /// Copies up to ASize bytes that have arrived and not been read yet, without taking them
  /// and without waiting: what the next Read brings first. 0 when none has arrived, when
  /// the peer closed, and always for a stream whose bytes are not the socket's as they
  /// stand (one that decrypts them, or keeps some of its own).
  virtual int32_t PeekBuffer(void* ABuffer, int32_t ASize);
  /// One throttled send; the socket call's result (-1: see LastSocketError).
  virtual int32_t SendBuffer(const void* ABuffer, int32_t ASize);
  virtual int32_t GetReadChunkSize();
  virtual int32_t GetWriteChunkSize();
  /// ExpectedSize is known and reached.
  virtual bool IsTransferComplete();
  virtual void ResetProgress();
  /// Counts ACount bytes here and reports them to the connection.
  virtual void AddProgress(int64_t ACount);
  virtual void BeginClientSession();
  virtual void BeginServerSession();

  void ClearPendingAction() noexcept { FPendingAction = TvoPendingAction::paNone; }
  /// Only the first request after a clear is kept.
  void RequestAction(TvoPendingAction AAction) noexcept;
  /// Reads the socket's local address into LocalIP/LocalPort (only while Active).
  void UpdateLocalAddress();
  void SetPeer(TvoIPAddress& AAddress);
  bool IsAbortedOrComplete();
  /// The bandwidth pause after a socket call that asked for AByteCount bytes, kept to the
  /// transfer's schedule (see TvoBandwidthPacer).
  void Throttle(int32_t AByteCount);

  /// What one socket call should move at least, whatever the chunk size: every call costs
  /// a trip through the kernel, so small batches are moved several at a time.
  static constexpr int32_t kReceiveCallSize = 64 * 1024;
  static constexpr int32_t kSendCallSize = 256 * 1024;
  /// A source that must be read first (a file) goes in smaller calls: uploads measured
  /// faster with 64 KiB, read and sent while still in the cache, than with 256 KiB.
  static constexpr int32_t kReadAndSendCallSize = 64 * 1024;

  TvoConnection* Connection() const noexcept { return FConnection; }
  TvoPendingAction PendingAction() const noexcept { return FPendingAction; }
  const std::string& LocalIP() const noexcept { return FLocalIP; }
  int32_t LocalPort() const noexcept { return FLocalPort; }
  const std::string& PeerIP() const noexcept { return FPeerIP; }
  int32_t PeerPort() const noexcept { return FPeerPort; }
  bool HasBufferedData() const noexcept { return FHasBufferedData; }
  void SetHasBufferedData(bool AValue) noexcept { FHasBufferedData = AValue; }
  int64_t BytesTransferred() const noexcept { return FBytesTransferred; }
  bool CloseRequired() const noexcept { return FCloseRequired; }
  void SetCloseRequired(bool AValue) noexcept { FCloseRequired = AValue; }
  bool EndOfData() const noexcept { return FEndOfData; }
  /// Drops the bytes a send left unsent in the chunk buffer; the next send reads its
  /// source again (the source's position already stands before them).
  void ForgetUnsent() noexcept { FUnsent = {}; }

protected:
  /// The bytes one socket call moves for chunks of AChunk bytes: the most whole chunks
  /// that fit in ACallSize (at least one). Just AChunk under a bandwidth limit, whose pause
  /// follows each call, and under ExpectedSize, which a call must not overrun.
  int32_t SocketCallSize(int32_t AChunk, int32_t ACallSize);
  void SetBytesTransferred(int64_t AValue) noexcept { FBytesTransferred = AValue; }
  void SetEndOfData(bool AValue) noexcept { FEndOfData = AValue; }
  void SetLocalAddress(std::string AIP, int32_t APort);
  void SetPeerAddress(std::string AIP, int32_t APort);

private:
  TvoConnection& RequireConnection() const;
  int SocketHandle() const;
  /// The stream's chunk buffer, grown to at least ASize bytes; no memory raises
  /// EvoSocketError with the code of ENOMEM. Unsent bytes kept in it survive only with
  /// AKeepUnsent and while it does not grow.
  uint8_t* ChunkBuffer(int32_t ASize, bool AKeepUnsent);
  /// One socket call's received bytes for chunks of AWanted bytes, handed to ADestination
  /// in one write; returns the socket call's result.
  int32_t ReceiveInto(TStream& ADestination, int32_t AWanted);
  /// The pipe through which bytes for ADestination skip this process's memory, or nullptr
  /// when they go through the chunk buffer.
  TSplicePipe* PipeFor(TStream& ADestination);
  /// Up to AWanted bytes of ASource from its position: the kept unsent bytes when they
  /// begin there (moving the position past them), else a read into ABuffer.
  const uint8_t* TakeUnsentOrRead(TStream& ASource, uint8_t* ABuffer, int64_t AWanted, int32_t& ACount);
  /// Keeps the ACount bytes at AData (inside ABuffer) that ASource, now standing before
  /// them, still has to send.
  void KeepUnsent(TStream& ASource, const TMemoryStream* AMemory, const uint8_t* ABuffer, const uint8_t* AData,
                  int32_t ACount);

  TvoConnection* FConnection = nullptr;
  std::unique_ptr<TEvent> FThrottleEvent;
  TvoBandwidthPacer FPacer;
  TvoPendingAction FPendingAction = TvoPendingAction::paNone;
  std::string FLocalIP;
  int32_t FLocalPort = 0;
  std::string FPeerIP;
  int32_t FPeerPort = 0;
  bool FHasBufferedData = false;
  int64_t FBytesTransferred = 0;
  bool FCloseRequired = false;
  bool FEndOfData = false;
  std::unique_ptr<uint8_t[]> FChunk;
  int32_t FChunkCapacity = 0;
  /// Up to this much moves through the pipe in one call: more than the socket usually
  /// holds, so that one call takes all that waits.
  static constexpr int32_t kPipeCapacity = 1024 * 1024;
  std::unique_ptr<TSplicePipe> FPipe;
  bool FPipeUnavailable = false;
  /// Bytes of Source from Position on, read into the chunk buffer at Offset, that a send
  /// did not take yet.
  struct TUnsent {
    const TStream* Source = nullptr;
    int64_t Position = 0;
    int32_t Offset = 0;
    int32_t Count = 0;
  } FUnsent;
};

} // namespace VOFTP_EXPORT
