#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <ctime>

namespace vo VOFTP_EXPORT {

/// What stands at a path on one side.
enum class TvoSyncEntryKind { ekMissing, ekFile, ekFolder, ekLink, ekOther };

/// How far a time can be trusted: not known, as a LIST line shows it (to the minute or
/// the day), or to the second (a local file, MLSD, MDTM).
enum class TvoSyncTimePrecision { tpNone, tpListing, tpExact };

/// One side of a comparison.
struct TvoSyncFileState {
  TvoSyncEntryKind Kind = TvoSyncEntryKind::ekMissing;
  int64_t Size = 0;
  std::time_t Time = 0;
  TvoSyncTimePrecision Precision = TvoSyncTimePrecision::tpNone;
};

/// When an existing target file is replaced: whenever it differs (default), only when
/// the source is newer, or never (the target is kept as it is).
enum class TvoSyncOverwrite { owChanged, owNewer, owNever };

/// What is done with one file.
enum class TvoSyncDecision {
  sdCopy,
  /// A symbolic link stands where the copy goes: it is replaced by the file, not followed.
  sdReplaceLink,
  /// Same size and a listing time too coarse to tell: ask the server for the exact time,
  /// then decide again.
  sdAskExactTime,
  sdUpToDate,
  /// owNever: the target exists.
  sdKeepExisting,
  /// owNewer: the source is not known to be newer.
  sdNotNewer,
  /// A folder, or something that is no file, holds the name.
  sdNotAFile,
};

/// The rule that turns the states of both sides of one file into a decision; pure, so
/// the command line and the window decide alike.
struct TvoSyncPolicy {
  TvoSyncOverwrite Overwrite = TvoSyncOverwrite::owChanged;
  /// Uploads: the server dates a copy when it arrives, so a target at least as new as
  /// the source is up to date.
  bool TargetDatedOnArrival = false;
  /// The exact time of a side known only from a listing can be asked for (MDTM).
  bool ExactTimeAvailable = false;

  TvoSyncDecision Decide(const TvoSyncFileState& ASource, const TvoSyncFileState& ATarget) const;
};

} // namespace VOFTP_EXPORT
