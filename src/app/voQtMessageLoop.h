#pragma once

#include "platform/voMessageLoop.h"

#include <QEventLoop>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

class QTimer;

namespace vo {

/// The message loop of the desktop client: a wait that dispatches runs the Qt event loop
/// (clicks, repaints, Qt timers) until a handle is ready, a message of this loop ran or
/// the time-out passes, and lets the window's events through every few milliseconds even
/// while a handle is always ready; a wait that does not dispatch polls the handles alone. Timers and
/// posted calls are Qt timers and queued calls, so they also run while the application is
/// idle in its main event loop. Needs a QCoreApplication; used from its thread, except
/// Post, which any thread may call.
class TQtMessageLoop : public TMessageLoop {
public:
  TQtMessageLoop();
  ~TQtMessageLoop() override;
  TQtMessageLoop(const TQtMessageLoop&) = delete;
  TQtMessageLoop& operator=(const TQtMessageLoop&) = delete;

  TWaitOutcome Wait(const TWaitHandle* AHandles, size_t ACount, uint32_t ATimeOut, bool AWakeOnMessages) override;
  bool HasPendingMessages() override;
  /// Runs one posted call when one is queued; otherwise lets Qt process the events that
  /// are pending and returns false.
  bool DispatchOne() override;
  TTimerId StartTimer(uint32_t AInterval, TCallback ACallback) override;
  void StopTimer(TTimerId ATimer) override;
  void Post(TCallback ACall) override;

private:
  TWaitOutcome WaitDispatching(const TWaitHandle* AHandles, size_t ACount, uint32_t ATimeOut);
  void ProcessQtEvents(QEventLoop::ProcessEventsFlags AFlags);
  bool RunOnePosted();
  void RunTimer(TTimerId ATimer);

  /// Receiver of the queued calls and parent of the timers; lives in the loop's thread.
  std::unique_ptr<QObject> FContext;
  std::mutex FPostLock;
  std::deque<TCallback> FPosted;
  std::map<TTimerId, std::pair<QTimer*, TCallback>> FTimers;
  TTimerId FNextTimer = 1;
  /// Counts the messages of this loop that ran; a dispatching wait ends when it changes.
  uint64_t FDispatched = 0;
  /// When the Qt events were last processed (tick count).
  uint32_t FEventsProcessed = 0;
  static constexpr uint32_t kEventsInterval = 20;
};

} // namespace vo
