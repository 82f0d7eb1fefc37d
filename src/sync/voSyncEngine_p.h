#pragma once

// What the engine's units share; not part of the installed headers.

#include "sync/voSyncItem.h"

#include <exception>
#include <string>
#include <string_view>

namespace vo {
class TvoFtp;
} // namespace vo

namespace vo::sync_detail {

/// Whether FEAT listed AName (as a word of its own, in any case).
bool HasFeature(TvoFtp& AFtp, std::string_view AName);
/// A refused file or a local file that cannot be written leaves the session usable; a
/// broken connection, a time-out or a TLS failure does not.
bool SessionStillUsable(const std::exception_ptr& AError);
/// The folder part of a relative path ("" for the root), and the last name.
std::string ParentOf(const std::string& ARelative);
std::string NameOf(const std::string& ARelative);
TvoSyncSkipReason SkipReasonOf(TvoSyncDecision ADecision);
TvoSyncItem NewItem(TvoSyncAction AAction, const std::string& ARelative, const TvoSyncFileState& ASource);
std::string WithoutTrailingSlashes(std::string APath);

} // namespace vo::sync_detail
