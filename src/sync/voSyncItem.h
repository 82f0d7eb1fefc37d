#pragma once

#include "ftp/voFtpCopyCheck.h"
#include "platform/voExport.h"
#include "sync/voSyncPolicy.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace vo VOFTP_EXPORT {

/// What an item does: copy a file one way, or remove what the source no longer has.
enum class TvoSyncAction { saDownload, saUpload, saDeleteLocal, saDeleteRemote };

/// An item's life: queued, running, then done, failed (with its error) or skipped (with
/// its reason). A failed or skipped item can be queued again (TvoSyncEngine::Requeue).
enum class TvoSyncItemState { isQueued, isRunning, isDone, isFailed, isSkipped };

/// Why an item was skipped; srTargetExists: the target is there and the front end is to
/// choose (TvoSyncSettings::OnExistingTarget).
enum class TvoSyncSkipReason {
  srNone,
  srUpToDate,
  srKeptExisting,
  srNotNewer,
  srNotAFile,
  srCancelled,
  srTargetExists
};

/// One file (or, for a deletion, a file or folder) of a plan, as the events report it.
struct TvoSyncItem {
  uint64_t Id = 0;
  TvoSyncAction Action = TvoSyncAction::saDownload;
  /// The path below both roots, "/"-separated.
  std::string Relative;
  /// The absolute remote path.
  std::string RemotePath;
  /// The local path: the local root, "/" and Relative (with TargetName last for a
  /// download renamed).
  std::string LocalPath;
  /// The copy's name in its target folder when the front end renamed it; empty: the
  /// source's name.
  std::string TargetName;
  /// The size of the target when the plan found one there (a file); -1: none.
  int64_t TargetSize = -1;
  /// A resumed copy: the target's first ResumeFrom bytes are kept, the rest of the source
  /// follows them (REST and RETR, or APPE).
  int64_t ResumeFrom = 0;
  /// A paused download: the temporary file in the target's folder that keeps the first
  /// PartSize bytes of the source, for the next run to go on from; empty when none.
  std::string PartName;
  int64_t PartSize = 0;
  /// A paused upload: the server holds the start of the file; the next run asks its size
  /// and appends the rest.
  bool RemotePart = false;
  /// A deletion of a whole folder.
  bool IsFolder = false;
  /// The source's size, time and the precision of its time.
  TvoSyncFileState Source;
  TvoSyncItemState State = TvoSyncItemState::isQueued;
  TvoSyncSkipReason SkipReason = TvoSyncSkipReason::srNone;
  /// For a failed item: the error, and its text.
  std::exception_ptr Error;
  std::string ErrorText;
  /// Bytes moved so far.
  int64_t Done = 0;
  /// With TvoSyncSettings::Verify, how the copy was compared with the server's file once it
  /// had moved, and what came out; a copy that differs fails with EvoFtpCopyDiffers.
  std::optional<TvoFtpCopyCheck> Check;
};

} // namespace VOFTP_EXPORT
