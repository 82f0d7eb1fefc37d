#pragma once

#include "platform/voExport.h"
#include "platform/voMessageLoop.h"

namespace vo VOFTP_EXPORT {

/// A signalable event on an eventfd. Auto-reset events are consumed by the wait that
/// reports them; manual-reset events stay signalled until Reset. Set may be called from
/// any thread.
class TEvent {
public:
  /// Throws EOSError when the system has no descriptor left.
  explicit TEvent(bool AAutoReset = true, bool AInitiallySet = false);
  ~TEvent();
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set() noexcept;
  void Reset() noexcept;
  /// Consumes the signal when set (auto-reset) or only tests it (manual-reset).
  bool TryWait() noexcept;
  bool AutoReset() const noexcept { return FAutoReset; }

  int Handle() const noexcept { return FFd; }
  TWaitHandle WaitHandle() const noexcept { return {FFd, kPollIn, FAutoReset}; }

private:
  int FFd = -1;
  bool FAutoReset;
};

} // namespace VOFTP_EXPORT
