#pragma once

#include "platform/voExport.h"

#include <cstdint>

namespace vo VOFTP_EXPORT {

/// The overall time limit of one operation, shared by every connection that serves it
/// (a command connection and its data connections), so that a peer sending a byte now
/// and then cannot hold the operation longer than the caller allows. TimeOut, which
/// counts inactivity, knows nothing of it. Used by the thread of the operation.
class TvoOperationClock {
public:
  /// After the limit has passed, what is left of the operation (closing, reading the
  /// server's verdict) and a close of the session right after it may still wait this long
  /// in all, so that the session is left in order where the peer answers at once; a wait
  /// past it raises the error again.
  static constexpr uint32_t kAfterExpiryWait = 1000;

  /// Starts the clock with ALimit ms (0: no limit), unless it already runs; true when
  /// this call started it.
  bool Start(int32_t ALimit) noexcept;
  /// Start for the close of a session: when the operation before it ran out of time, the
  /// close has only what is left of kAfterExpiryWait (a server that kept that operation
  /// busy keeps the goodbye busy just as well).
  bool StartClosing(int32_t ALimit) noexcept;
  void Stop() noexcept;
  bool Running() const noexcept { return FRunning; }
  /// The time-out for a wait that would otherwise wait ATimeOut ms; ALimited tells whether
  /// the limit cut it. A limit already passed raises the error (see Expire).
  uint32_t WaitTime(uint32_t ATimeOut, bool& ALimited);
  /// What is left of the limit, at most ATimeOut ms (ATimeOut when none runs); raises
  /// nothing.
  uint32_t TimeLeft(uint32_t ATimeOut) const noexcept;
  /// Raises the error when the limit has passed (once: afterwards only waits are cut).
  void Check();
  /// Raises EvoSocketError with WSAETIMEDOUT (10060) "The operation did not finish within
  /// OperationTimeOut (N ms)"; the time after the limit counts from the first call.
  [[noreturn]] void Expire();

private:
  /// Milliseconds the operation may still take: of the limit, or after it.
  uint32_t Left() const noexcept;

  int32_t FLimit = 0;
  uint32_t FStart = 0;
  uint32_t FExpiredAt = 0;
  bool FRunning = false;
  bool FExpired = false;
  /// The last operation that ran ended after its limit.
  bool FLastExpired = false;
};

} // namespace VOFTP_EXPORT
