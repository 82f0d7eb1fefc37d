/*
 * Holds one operation to a single time limit: Start records the tick, WaitTime and Check raise
 * once when the limit is reached, and later waits are only capped until Stop. FExpired keeps those
 * two from raising the error again.
 */
#include "net/voOperationClock.h"

#include "net/voSocketUtils.h"
#include "platform/voFormat.h"
#include "platform/voSystemError.h"
#include "platform/voTickCount.h"

#include <algorithm>

namespace vo {

bool TvoOperationClock::Start(int32_t ALimit) noexcept
{
  // A nested Start leaves the running limit untouched; its false result tells the caller that the
  // clock is not its own to stop.
  if (FRunning)
    return false;
  FLimit = std::max<int32_t>(ALimit, 0);
  FStart = GetTickCount();
  FRunning = true;
  FExpired = false;
  return true;
}

void TvoOperationClock::Stop() noexcept
{
  FRunning = false;
  FExpired = false;
}

uint32_t TvoOperationClock::WaitTime(uint32_t ATimeOut, bool& ALimited)
{
  ALimited = false;
  if (!FRunning || FLimit == 0)
    return ATimeOut;
  if (FExpired) {
    ALimited = ATimeOut > kAfterExpiryWait;
    return std::min(ATimeOut, kAfterExpiryWait);
  }
  const uint32_t elapsed = TicksSince(FStart);
  // Expire throws, so the unsigned subtraction below cannot wrap.
  if (elapsed >= static_cast<uint32_t>(FLimit))
    Expire();
  const uint32_t left = static_cast<uint32_t>(FLimit) - elapsed;
  // Limit 5000, elapsed 4200, ATimeOut 3000: left is 800, so the wait is cut to 800 and ALimited
  // is true.
  ALimited = left < ATimeOut;
  return std::min(ATimeOut, left);
}

uint32_t TvoOperationClock::TimeLeft(uint32_t ATimeOut) const noexcept
{
  if (!FRunning || FLimit == 0 || FExpired)
    return ATimeOut;
  const uint32_t elapsed = TicksSince(FStart);
  return elapsed >= static_cast<uint32_t>(FLimit) ? 0 : std::min(ATimeOut, static_cast<uint32_t>(FLimit) - elapsed);
}

void TvoOperationClock::Check()
{
  if (FRunning && FLimit != 0 && !FExpired && TicksSince(FStart) >= static_cast<uint32_t>(FLimit))
    Expire();
}

void TvoOperationClock::Expire()
{
  FExpired = true;
  RaiseSocketError(Format("The operation did not finish within OperationTimeOut (%d ms)", FLimit), wsa::WSAETIMEDOUT);
}

} // namespace vo
