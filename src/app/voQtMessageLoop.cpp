#include "app/voQtMessageLoop.h"

#include "platform/voPollWait_p.h"
#include "platform/voSystemError.h"
#include "platform/voTickCount.h"
#include "platform/voTypes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace vo {

namespace {

// The first ready handle after polling for up to ATimeOut ms (0: just look), or nothing.
// An auto-reset handle counts only when this wait consumed its signal.
std::optional<TWaitOutcome> PollHandles(const TWaitHandle* AHandles, size_t ACount, int ATimeOut)
{
  std::vector<pollfd> fds(ACount);
  for (size_t i = 0; i < ACount; ++i)
    fds[i] = {AHandles[i].Fd, AHandles[i].Events, 0};
  int rc;
  do
    rc = ::poll(fds.data(), fds.size(), ATimeOut);
  while (rc < 0 && errno == EINTR);
  if (rc < 0)
    return detail::WaitFailure();
  return detail::FirstReadyHandle(fds.data(), AHandles, ACount);
}

uint32_t Remaining(uint32_t AStart, uint32_t ATimeOut)
{
  if (ATimeOut == INFINITE)
    return INFINITE;
  const uint32_t elapsed = TicksSince(AStart);
  return elapsed >= ATimeOut ? 0 : ATimeOut - elapsed;
}

int PollTimeOut(uint32_t ARemaining)
{
  return ARemaining == INFINITE ? -1 : static_cast<int>(std::min<uint32_t>(ARemaining, 0x7FFFFFFF));
}

// Socket notifiers that wake the Qt event loop when a handle may be ready. A notifier
// switches itself off when it fires: the wait checks the handles itself, and a handle
// that stays ready must not keep waking a modal dialog that a handler opened meanwhile.
class TWakeNotifiers {
public:
  TWakeNotifiers(const TWaitHandle* AHandles, size_t ACount)
  {
    for (size_t i = 0; i < ACount; ++i) {
      if (AHandles[i].Events & (POLLIN | POLLPRI | POLLRDHUP))
        Add(AHandles[i].Fd, QSocketNotifier::Read);
      if (AHandles[i].Events & POLLOUT)
        Add(AHandles[i].Fd, QSocketNotifier::Write);
    }
  }

  void Arm()
  {
    for (auto& notifier : FNotifiers)
      notifier->setEnabled(true);
  }

private:
  void Add(int AFd, QSocketNotifier::Type AType)
  {
    auto notifier = std::make_unique<QSocketNotifier>(AFd, AType);
    QSocketNotifier* raw = notifier.get();
    QObject::connect(raw, &QSocketNotifier::activated, raw, [raw] { raw->setEnabled(false); });
    FNotifiers.push_back(std::move(notifier));
  }

  std::vector<std::unique_ptr<QSocketNotifier>> FNotifiers;
};

} // namespace

TQtMessageLoop::TQtMessageLoop() : FContext(std::make_unique<QObject>()) {}

// The timers are children of the context and go with it.
TQtMessageLoop::~TQtMessageLoop() = default;

TWaitOutcome TQtMessageLoop::Wait(const TWaitHandle* AHandles, size_t ACount, uint32_t ATimeOut, bool AWakeOnMessages)
{
  if (AWakeOnMessages)
    return WaitDispatching(AHandles, ACount, ATimeOut);
  const uint32_t start = GetTickCount();
  for (;;) {
    const uint32_t remaining = Remaining(start, ATimeOut);
    if (auto outcome = PollHandles(AHandles, ACount, PollTimeOut(remaining)))
      return *outcome;
    if (Remaining(start, ATimeOut) == 0)
      return {TWaitResult::wrTimeOut};
  }
}

TWaitOutcome TQtMessageLoop::WaitDispatching(const TWaitHandle* AHandles, size_t ACount, uint32_t ATimeOut)
{
  const uint32_t start = GetTickCount();
  const uint64_t dispatchedBefore = FDispatched;
  // A transfer whose socket is always ready would never let the window's events through:
  // they get their turn every few milliseconds whatever the handles say.
  if (TicksSince(FEventsProcessed) >= kEventsInterval)
    ProcessQtEvents(QEventLoop::AllEvents);
  TWakeNotifiers notifiers(AHandles, ACount);
  QTimer timeOut;
  timeOut.setSingleShot(true);
  timeOut.setTimerType(Qt::PreciseTimer);
  for (;;) {
    if (auto outcome = PollHandles(AHandles, ACount, 0))
      return *outcome;
    if (FDispatched != dispatchedBefore || HasPendingMessages())
      return {TWaitResult::wrMessage};
    const uint32_t remaining = Remaining(start, ATimeOut);
    if (remaining == 0)
      return {TWaitResult::wrTimeOut};
    if (remaining != INFINITE)
      timeOut.start(static_cast<int>(std::min<uint32_t>(remaining, 0x7FFFFFFF)));
    notifiers.Arm();
    ProcessQtEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

void TQtMessageLoop::ProcessQtEvents(QEventLoop::ProcessEventsFlags AFlags)
{
  QCoreApplication::processEvents(AFlags);
  FEventsProcessed = GetTickCount();
}

bool TQtMessageLoop::HasPendingMessages()
{
  std::lock_guard lock(FPostLock);
  return !FPosted.empty();
}

bool TQtMessageLoop::DispatchOne()
{
  if (RunOnePosted())
    return true;
  ProcessQtEvents(QEventLoop::AllEvents);
  return false;
}

bool TQtMessageLoop::RunOnePosted()
{
  TCallback call;
  {
    std::lock_guard lock(FPostLock);
    if (FPosted.empty())
      return false;
    call = std::move(FPosted.front());
    FPosted.pop_front();
  }
  ++FDispatched;
  call();
  return true;
}

TMessageLoop::TTimerId TQtMessageLoop::StartTimer(uint32_t AInterval, TCallback ACallback)
{
  const TTimerId id = FNextTimer++;
  auto* timer = new QTimer(FContext.get());
  timer->setInterval(static_cast<int>(std::clamp<uint32_t>(AInterval, 1, 0x7FFFFFFF)));
  QObject::connect(timer, &QTimer::timeout, FContext.get(), [this, id] { RunTimer(id); });
  FTimers[id] = {timer, std::move(ACallback)};
  timer->start();
  return id;
}

void TQtMessageLoop::RunTimer(TTimerId ATimer)
{
  const auto found = FTimers.find(ATimer);
  if (found == FTimers.end())
    return;
  // The callback may stop or start timers, so run a copy.
  TCallback callback = found->second.second;
  ++FDispatched;
  callback();
}

void TQtMessageLoop::StopTimer(TTimerId ATimer)
{
  const auto found = FTimers.find(ATimer);
  if (found == FTimers.end())
    return;
  // The timer may be the one whose callback is running right now.
  found->second.first->stop();
  found->second.first->deleteLater();
  FTimers.erase(found);
}

void TQtMessageLoop::Post(TCallback ACall)
{
  {
    std::lock_guard lock(FPostLock);
    FPosted.push_back(std::move(ACall));
  }
  // One queued call per posted one; it finds nothing to do when a wait's dispatching ran
  // the call first.
  QMetaObject::invokeMethod(
    FContext.get(), [this] { RunOnePosted(); }, Qt::QueuedConnection);
}

} // namespace vo
