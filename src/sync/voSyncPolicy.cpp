/*
 * Decides from kind, size and time what happens to one file, without any input or output. The
 * target's kind is settled first, then the overwrite rule, and times are compared only if those
 * leave the question open.
 */
#include "sync/voSyncPolicy.h"

namespace vo {
namespace {

// A listing time of a whole minute stands for any second of that minute.
std::time_t Spread(const TvoSyncFileState& AState)
{
  return AState.Precision == TvoSyncTimePrecision::tpListing && AState.Time % 60 == 0 ? 59 : 0;
}

/// -1 when ASource is older than ATarget, 1 when newer, 0 when the two times may be the same.
int CompareTimes(const TvoSyncFileState& ASource, const TvoSyncFileState& ATarget)
{
  // A listing time of 1200 covers 1200 to 1259, so against an exact 1230 neither side is older and
  // the result is 0.
  if (ASource.Time + Spread(ASource) < ATarget.Time)
    return -1;
  if (ASource.Time > ATarget.Time + Spread(ATarget))
    return 1;
  return 0;
}

bool Coarse(const TvoSyncFileState& AState)
{
  return AState.Precision == TvoSyncTimePrecision::tpListing;
}

} // namespace

TvoSyncDecision TvoSyncPolicy::Decide(const TvoSyncFileState& ASource, const TvoSyncFileState& ATarget) const
{
  // Kind comes before the overwrite rule, so a link is replaced even under owNever. ASource.Kind
  // is not looked at.
  switch (ATarget.Kind) {
  case TvoSyncEntryKind::ekMissing:
    return TvoSyncDecision::sdCopy;
  case TvoSyncEntryKind::ekLink:
    return TvoSyncDecision::sdReplaceLink;
  case TvoSyncEntryKind::ekFolder:
  case TvoSyncEntryKind::ekOther:
    return TvoSyncDecision::sdNotAFile;
  case TvoSyncEntryKind::ekFile:
    break;
  }
  if (Overwrite == TvoSyncOverwrite::owNever)
    return TvoSyncDecision::sdKeepExisting;
  const bool sameSize = ASource.Size == ATarget.Size;
  if (Overwrite == TvoSyncOverwrite::owChanged && !sameSize)
    return TvoSyncDecision::sdCopy;
  const bool timesKnown =
    ASource.Precision != TvoSyncTimePrecision::tpNone && ATarget.Precision != TvoSyncTimePrecision::tpNone;
  if (!timesKnown)
    return Overwrite == TvoSyncOverwrite::owNewer ? TvoSyncDecision::sdNotNewer : TvoSyncDecision::sdUpToDate;
  // The caller must supply exact times or clear ExactTimeAvailable before deciding again, or the
  // same answer comes back.
  if (ExactTimeAvailable && (Coarse(ASource) || Coarse(ATarget)))
    return TvoSyncDecision::sdAskExactTime;
  const int order = CompareTimes(ASource, ATarget);
  if (Overwrite == TvoSyncOverwrite::owNewer)
    return order > 0 ? TvoSyncDecision::sdCopy : TvoSyncDecision::sdNotNewer;
  // Without TargetDatedOnArrival, a source older than its target is still copied, as the two
  // differ.
  if (order == 0 || (TargetDatedOnArrival && order < 0))
    return TvoSyncDecision::sdUpToDate;
  return TvoSyncDecision::sdCopy;
}

} // namespace vo
