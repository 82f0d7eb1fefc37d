/*
 * Chooses how many bytes must arrive before a wait wakes: Prepare sets the mark before the wait,
 * NoteDrained judges the peer's speed after it, and PatienceLeft and GiveUp end a wait for a mark
 * not reached.
 */
#include "net/voReceiveLowWater.h"

#include "platform/voSocketApi.h"
#include "platform/voTickCount.h"

#include <algorithm>

namespace vo {

void TvoReceiveLowWater::Prepare(int ASocket, bool AWanted, int64_t ALeft) noexcept
{
  if (ASocket != FSocket) {
    Reset();
    FSocket = ASocket;
  }
  int32_t mark = 1;
  // With 5000 bytes left the mark is 5000 rather than 131072, which could not be reached; 0 left
  // gives 1.
  if (AWanted && FFastPeer)
    mark = static_cast<int32_t>(ALeft < 0 ? kMark : std::clamp<int64_t>(ALeft, 1, kMark));
  Apply(mark);
}

void TvoReceiveLowWater::NoteDrained(int64_t ABytes) noexcept
{
  if (ABytes > 0)
    FWaiting = false;
  if (ABytes >= kFastDrain)
    FFastPeer = true;
}

uint32_t TvoReceiveLowWater::PatienceLeft() noexcept
{
  if (!FWaiting) {
    FWaiting = true;
    FWaitStart = GetTickCount();
  }
  const uint32_t waited = TicksSince(FWaitStart);
  return waited >= kPatience ? 0 : kPatience - waited;
}

void TvoReceiveLowWater::GiveUp() noexcept
{
  FFastPeer = false;
  FWaiting = false;
  Apply(1);
}

void TvoReceiveLowWater::Reset() noexcept
{
  FSocket = -1;
  FMark = 1;
  FFastPeer = false;
  FWaiting = false;
}

void TvoReceiveLowWater::Apply(int32_t AMark) noexcept
{
  if (AMark == FMark || FSocket < 0)
    return;
  // Setting the option may overwrite the last socket error, which the caller may still need.
  const int32_t saved = LastSocketError();
  if (SocketSetReceiveLowWater(FSocket, AMark) == 0)
    FMark = AMark;
  else
    FFastPeer = false;
  SetLastSocketError(saved);
}

} // namespace vo
