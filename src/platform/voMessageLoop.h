#pragma once

#include "platform/voExport.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vo VOFTP_EXPORT {

/// What a wait watches: a file descriptor and the poll events of interest.
struct TWaitHandle {
  int Fd = -1;
  int16_t Events = 0x001; // POLLIN
  /// The descriptor is an auto-reset event (eventfd): the wait that reports it consumes
  /// the signal, so one Set wakes exactly one wait.
  bool AutoReset = false;
};

inline constexpr int16_t kPollIn = 0x001;
inline constexpr int16_t kPollOut = 0x004;

enum class TWaitResult { wrHandle, wrMessage, wrTimeOut, wrFailed };

struct TWaitOutcome {
  TWaitResult Result = TWaitResult::wrTimeOut;
  /// The first ready handle (wrHandle).
  int32_t Index = -1;
  /// The poll events reported for it (wrHandle).
  int16_t ReadyEvents = 0;
  /// The mapped system code (wrFailed).
  int32_t ErrorCode = 0;
};

/// A thread's message loop: waits on handles while timers and posted calls (the thread's
/// "messages") are held or dispatched. One loop serves one thread; only Post may be called
/// from other threads.
class TMessageLoop {
public:
  using TTimerId = uint64_t;
  using TCallback = std::function<void()>;

  virtual ~TMessageLoop() = default;

  /// Waits until one of AHandles is ready, ATimeOut ms pass (INFINITE: never) or, when
  /// AWakeOnMessages, a message is pending. Handles are checked before messages.
  virtual TWaitOutcome Wait(const TWaitHandle* AHandles, size_t ACount, uint32_t ATimeOut, bool AWakeOnMessages) = 0;
  /// True when a posted call is queued or a timer is due.
  virtual bool HasPendingMessages() = 0;
  /// Runs one pending message; false when none was pending.
  virtual bool DispatchOne() = 0;
  /// Starts a periodic timer; its callback runs as a message of this loop.
  virtual TTimerId StartTimer(uint32_t AInterval, TCallback ACallback) = 0;
  virtual void StopTimer(TTimerId ATimer) = 0;
  /// Queues ACall to run as a message of this loop; wakes a waiting loop. Thread-safe.
  virtual void Post(TCallback ACall) = 0;

  /// Runs every pending message (also those that become due meanwhile).
  void ProcessMessages();
};

/// The default loop: poll(2) on the handles, timers and posted calls kept by the loop.
class TPollMessageLoop : public TMessageLoop {
public:
  TPollMessageLoop();
  ~TPollMessageLoop() override;
  TPollMessageLoop(const TPollMessageLoop&) = delete;
  TPollMessageLoop& operator=(const TPollMessageLoop&) = delete;

  TWaitOutcome Wait(const TWaitHandle* AHandles, size_t ACount, uint32_t ATimeOut, bool AWakeOnMessages) override;
  bool HasPendingMessages() override;
  bool DispatchOne() override;
  TTimerId StartTimer(uint32_t AInterval, TCallback ACallback) override;
  void StopTimer(TTimerId ATimer) override;
  void Post(TCallback ACall) override;

private:
  struct TImpl;
  TImpl* FImpl;
};

/// The calling thread's loop: the one installed with SetCurrentMessageLoop, else a poll
/// loop created for the thread on first use.
TMessageLoop& CurrentMessageLoop();
/// Installs ALoop (not owned) for the calling thread; nullptr goes back to the default.
void SetCurrentMessageLoop(TMessageLoop* ALoop) noexcept;

} // namespace VOFTP_EXPORT
