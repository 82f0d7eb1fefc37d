/*
 * Keeps one deadline in two phases: the limit counted from FStart, then, once Expire has set
 * FExpired, a grace period of kAfterExpiryWait counted from FExpiredAt. Left picks the phase, and
 * waits are cut to its result. A limit of 0 cuts nothing.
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
  if (FRunning)
    return false;
  FLimit = std::max<int32_t>(ALimit, 0);
  FStart = GetTickCount();
  FRunning = true;
  FExpired = false;
  return true;
}

bool TvoOperationClock::StartClosing(int32_t ALimit) noexcept
{
  const bool late = FLastExpired;
  // Start clears FExpired but leaves FExpiredAt, so setting the flag afterwards resumes the old
  // grace period: 300 ms after expiry, 700 remain.
  if (!Start(ALimit))
    return false;
  // What is left of the time after the limit is the close's.
  FExpired = late && FLimit != 0;
  return true;
}

void TvoOperationClock::Stop() noexcept
{
  FLastExpired = FRunning && FExpired;
  FRunning = false;
  FExpired = false;
}

uint32_t TvoOperationClock::Left() const noexcept
{
  const uint32_t allowed = FExpired ? kAfterExpiryWait : static_cast<uint32_t>(FLimit);
  const uint32_t elapsed = TicksSince(FExpired ? FExpiredAt : FStart);
  return elapsed >= allowed ? 0 : allowed - elapsed;
}

uint32_t TvoOperationClock::WaitTime(uint32_t ATimeOut, bool& ALimited)
{
  ALimited = false;
  if (!FRunning || FLimit == 0)
    return ATimeOut;
  const uint32_t left = Left();
  if (left == 0)
    Expire();
  // With 200 ms left, a 1000 ms wait returns 200 and sets ALimited.
  ALimited = left < ATimeOut;
  return std::min(ATimeOut, left);
}

uint32_t TvoOperationClock::TimeLeft(uint32_t ATimeOut) const noexcept
{
  if (!FRunning || FLimit == 0)
    return ATimeOut;
  return std::min(ATimeOut, Left());
}

void TvoOperationClock::Check()
{
  if (FRunning && FLimit != 0 && !FExpired && Left() == 0)
    Expire();
}

void TvoOperationClock::Expire()
{
  // A repeated call throws again but keeps FExpiredAt, so the grace period is not extended.
  if (!FExpired) {
    FExpired = true;
    FExpiredAt = GetTickCount();
  }
  RaiseSocketError(Format("The operation did not finish within OperationTimeOut (%d ms)", FLimit), wsa::WSAETIMEDOUT);
}

} // namespace vo
