/*
 * Runs a thread's timers and posted calls while it waits with poll(2) on the caller's handles.
 * Other threads hand over work through a locked queue and a wake event, which the wait watches in
 * an extra slot; the wait also cuts its timeout to the next due timer. It only reports that a
 * message is pending, and the caller then runs it through DispatchOne or ProcessMessages. The
 * timers have no lock, so starting, stopping and dispatching belong to the loop's own thread.
 */
#include "platform/voMessageLoop.h"

#include "platform/voEvent.h"
#include "platform/voPollWait_p.h"
#include "platform/voSystemError.h"
#include "platform/voTickCount.h"
#include "platform/voTypes.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace vo {

namespace detail {

std::optional<TWaitOutcome> FirstReadyHandle(const pollfd* AFds, const TWaitHandle* AHandles, size_t ACount)
{
  for (size_t i = 0; i < ACount; ++i) {
    if (AFds[i].revents == 0)
      continue;
    if (AHandles[i].AutoReset) {
      uint64_t value = 0;
      // A full eight-byte read takes the eventfd's signal; after any other result this handle does
      // not count and the search goes on.
      if (::read(AFds[i].fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
        continue; // another wait took the signal
    }
    TWaitOutcome ready;
    ready.Result = TWaitResult::wrHandle;
    ready.Index = static_cast<int32_t>(i);
    ready.ReadyEvents = AFds[i].revents;
    return ready;
  }
  return std::nullopt;
}

TWaitOutcome WaitFailure()
{
  TWaitOutcome failed;
  failed.Result = TWaitResult::wrFailed;
  failed.ErrorCode = GetLastErrorCode();
  return failed;
}

} // namespace detail

void TMessageLoop::ProcessMessages()
{
  while (DispatchOne()) {
  }
}

struct TPollMessageLoop::TImpl {
  struct TTimer {
    uint32_t Interval = 0;
    uint32_t Started = 0; // tick the current period began
    TCallback Callback;
  };

  TEvent Wake{true};
  std::mutex PostLock;
  std::deque<TCallback> Posted;
  std::map<TTimerId, TTimer> Timers;
  TTimerId NextTimer = 1;

  bool HasPosted()
  {
    std::lock_guard lock(PostLock);
    return !Posted.empty();
  }

  // Milliseconds until the first timer is due (0 when one is due now), INFINITE without timers.
  uint32_t TimeToNextTimer() const
  {
    uint32_t best = INFINITE;
    const uint32_t now = GetTickCount();
    for (const auto& [id, timer] : Timers) {
      // Unsigned subtraction stays right when the tick counter wraps: started at 0xFFFFFFF0 and
      // now 0x10 gives 32 ms.
      const uint32_t elapsed = now - timer.Started;
      best = std::min(best, elapsed >= timer.Interval ? 0u : timer.Interval - elapsed);
    }
    return best;
  }
};

TPollMessageLoop::TPollMessageLoop() : FImpl(new TImpl) {}

TPollMessageLoop::~TPollMessageLoop()
{
  delete FImpl;
}

bool TPollMessageLoop::HasPendingMessages()
{
  return FImpl->HasPosted() || FImpl->TimeToNextTimer() == 0;
}

bool TPollMessageLoop::DispatchOne()
{
  TCallback call;
  {
    std::lock_guard lock(FImpl->PostLock);
    if (!FImpl->Posted.empty()) {
      // Taken out under the lock but run after its release, so the callback may itself call Post.
      call = std::move(FImpl->Posted.front());
      FImpl->Posted.pop_front();
    }
  }
  if (call) {
    call();
    return true;
  }
  const uint32_t now = GetTickCount();
  for (auto& [id, timer] : FImpl->Timers) {
    if (now - timer.Started >= timer.Interval) {
      // The new period starts before the callback runs, so a nested dispatch does not fire the
      // timer again at once. Missed periods are dropped: interval 100, started 1000, now 1350
      // gives one call, and the next is due at 1450.
      timer.Started = now;
      // The callback may stop or start timers, so run a copy outside the map.
      TCallback callback = timer.Callback;
      callback();
      // Leaves at once, since the callback may have erased the entry the iterator stands on.
      return true;
    }
  }
  return false;
}

TMessageLoop::TTimerId TPollMessageLoop::StartTimer(uint32_t AInterval, TCallback ACallback)
{
  const TTimerId id = FImpl->NextTimer++;
  // An interval of 0 becomes 1; otherwise the timer would be due at every check and
  // ProcessMessages would not end.
  FImpl->Timers[id] = {std::max<uint32_t>(AInterval, 1), GetTickCount(), std::move(ACallback)};
  return id;
}

void TPollMessageLoop::StopTimer(TTimerId ATimer)
{
  FImpl->Timers.erase(ATimer);
}

void TPollMessageLoop::Post(TCallback ACall)
{
  {
    std::lock_guard lock(FImpl->PostLock);
    FImpl->Posted.push_back(std::move(ACall));
  }
  // Set after the push, so a loop woken by it finds the call queued.
  FImpl->Wake.Set();
}

TWaitOutcome TPollMessageLoop::Wait(const TWaitHandle* AHandles, size_t ACount, uint32_t ATimeOut, bool AWakeOnMessages)
{
  // The wake event takes the last slot, so that indexes into fds and AHandles agree.
  std::vector<pollfd> fds(ACount + 1);
  for (size_t i = 0; i < ACount; ++i)
    fds[i] = {AHandles[i].Fd, AHandles[i].Events, 0};
  fds[ACount] = {FImpl->Wake.Handle(), POLLIN, 0};
  const size_t watched = AWakeOnMessages ? ACount + 1 : ACount;

  const uint32_t start = GetTickCount();
  for (;;) {
    // Worked out from the start in each round, so interruptions do not lengthen the wait: 500 ms
    // broken off after 200 go on for 300.
    const uint32_t elapsed = TicksSince(start);
    uint32_t remaining = ATimeOut == INFINITE ? INFINITE : (elapsed >= ATimeOut ? 0 : ATimeOut - elapsed);
    // True when the poll's end belongs to a timer and must not be taken for the caller's timeout.
    bool timerFirst = false;
    if (AWakeOnMessages) {
      if (FImpl->HasPosted())
        remaining = 0;
      const uint32_t toTimer = FImpl->TimeToNextTimer();
      if (toTimer < remaining || toTimer == 0) {
        remaining = toTimer;
        timerFirst = true;
      }
    }
    const int timeout = remaining == INFINITE ? -1 : static_cast<int>(std::min<uint32_t>(remaining, 0x7FFFFFFF));
    const int rc = ::poll(fds.data(), watched, timeout);
    if (rc < 0) {
      if (errno == EINTR)
        continue;
      return detail::WaitFailure();
    }
    if (const auto ready = detail::FirstReadyHandle(fds.data(), AHandles, ACount))
      return *ready;
    if (AWakeOnMessages) {
      // Reset comes before the queue is checked: a call posted in between is either seen by the
      // check or leaves the event set for the next wait.
      if (fds[ACount].revents != 0)
        FImpl->Wake.Reset();
      if (HasPendingMessages())
        return {TWaitResult::wrMessage};
    }
    if (rc == 0 && !timerFirst && remaining != INFINITE && TicksSince(start) >= ATimeOut)
      return {TWaitResult::wrTimeOut};
  }
}

namespace {
thread_local TMessageLoop* gInstalledLoop = nullptr;
} // namespace

TMessageLoop& CurrentMessageLoop()
{
  if (gInstalledLoop)
    return *gInstalledLoop;
  // Lives until the thread ends, so its timers and queue are kept while another loop is installed.
  thread_local std::unique_ptr<TPollMessageLoop> defaultLoop;
  if (!defaultLoop)
    defaultLoop = std::make_unique<TPollMessageLoop>();
  return *defaultLoop;
}

void SetCurrentMessageLoop(TMessageLoop* ALoop) noexcept
{
  gInstalledLoop = ALoop;
}

} // namespace vo
