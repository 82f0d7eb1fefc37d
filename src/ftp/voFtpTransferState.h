#pragma once

#include "net/voConnection.h"
#include "platform/voExport.h"

#include <cstdint>
#include <memory>

namespace vo VOFTP_EXPORT {

/// One running transfer of the FTP component, from the first command of the operation to
/// its final reply: the stage it is in, its data connection, where it starts in the
/// caller's stream, its count limit, an abort asked for and the bytes moved. The component
/// holds one only while a transfer runs; the data connection goes with it. Used from one
/// thread.
class TvoFtpTransferState {
public:
  /// Where the transfer is, as far as an abort is concerned.
  enum class TStage {
    /// The control connection is in an exchange: an abort waits until it is over.
    tsControlWait,
    /// The data connection connects, accepts or moves data: an abort acts at once.
    tsDataWait,
    /// The data has been moved; only the final replies are awaited.
    tsFinal
  };

  /// A transfer from AStartPosition of the caller's stream, ACount bytes at most (all
  /// when negative).
  TvoFtpTransferState(int64_t AStartPosition, int64_t ACount) noexcept : FStartPosition(AStartPosition), FCount(ACount)
  {
  }
  TvoFtpTransferState(const TvoFtpTransferState&) = delete;
  TvoFtpTransferState& operator=(const TvoFtpTransferState&) = delete;

  TStage Stage() const noexcept { return FStage; }
  void SetStage(TStage AValue) noexcept { FStage = AValue; }

  int64_t StartPosition() const noexcept { return FStartPosition; }
  /// Bytes at most; negative: all.
  int64_t Count() const noexcept { return FCount; }
  bool Limited() const noexcept { return FCount >= 0; }
  int64_t BytesMoved() const noexcept { return FBytesMoved; }
  /// Where the transfer stands in the caller's stream: the start plus the bytes moved.
  int64_t Position() const noexcept { return FStartPosition + FBytesMoved; }
  /// Records where the data phase ended in the caller's stream.
  void SetEndPosition(int64_t APosition) noexcept { FBytesMoved = APosition - FStartPosition; }

  /// nullptr until AdoptDataConnection.
  TvoTcpConnection* DataConnection() const noexcept { return FDataConnection.get(); }
  /// Owns AConnection from now on, for the rest of the transfer.
  void AdoptDataConnection(std::unique_ptr<TvoTcpConnection> AConnection) noexcept
  {
    FDataConnection = std::move(AConnection);
  }
  /// Closes the data connection (with the stream's closing message) when it is open.
  void CloseDataConnection();

  /// An abort asked for while the control connection was in an exchange, not carried
  /// out yet.
  bool AbortRequested() const noexcept { return FAbortRequested; }
  void RequestAbort() noexcept { FAbortRequested = true; }
  /// True once when an abort was asked for; the request is then consumed.
  bool TakeAbortRequest() noexcept;
  /// ABOR has been sent for this transfer (by the user's abort or by the count limit).
  bool AborSent() const noexcept { return FAborSent; }
  void SetAborSent() noexcept { FAborSent = true; }

private:
  TStage FStage = TStage::tsControlWait;
  int64_t FStartPosition;
  int64_t FCount;
  int64_t FBytesMoved = 0;
  std::unique_ptr<TvoTcpConnection> FDataConnection;
  bool FAbortRequested = false;
  bool FAborSent = false;
};

} // namespace VOFTP_EXPORT
