/*
 * Builds an event on an eventfd counter, which is nonzero while the event is set; the descriptor
 * is non-blocking, so setting, resetting and testing all return at once.
 */
#include "platform/voEvent.h"

#include "platform/voException.h"
#include "platform/voSystemError.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vo {

TEvent::TEvent(bool AAutoReset, bool AInitiallySet) : FAutoReset(AAutoReset)
{
  FFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FFd < 0) {
    const int32_t code = GetLastErrorCode();
    throw EOSError(FormatSystemMessage(code), code);
  }
  if (AInitiallySet)
    Set();
}

TEvent::~TEvent()
{
  ::close(FFd);
}

void TEvent::Set() noexcept
{
  const uint64_t one = 1;
  // Only fails when the counter would overflow, and then the event is already set.
  [[maybe_unused]] const ssize_t n = ::write(FFd, &one, sizeof one);
}

void TEvent::Reset() noexcept
{
  uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = ::read(FFd, &value, sizeof value);
}

bool TEvent::TryWait() noexcept
{
  if (FAutoReset) {
    uint64_t value = 0;
    // Reading zeroes the whole counter, so several Set calls satisfy one TryWait.
    return ::read(FFd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
  }
  // Polling leaves the counter as it is, so the event stays set until Reset.
  pollfd pfd{FFd, POLLIN, 0};
  return ::poll(&pfd, 1, 0) == 1;
}

} // namespace vo
