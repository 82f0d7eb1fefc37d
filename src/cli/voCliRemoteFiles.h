#pragma once

#include <string>
#include <vector>

namespace vo::cli {

class TCliSession;

/// The remote files APath names: APath itself, or when its last component is a pattern
/// (see GlobMatches) the files of its folder whose names match, in name order, as the
/// client matched them against the folder's listing (the server never sees the pattern).
/// A name that equals the pattern itself counts as a match, so that "a[1].txt" can be
/// named. Folders and names unsafe to copy are left out (the latter with a warning).
/// Raises ECliError (remote file) when nothing matches.
std::vector<std::string> ExpandRemoteFiles(TCliSession& ASession, const std::string& APath);

} // namespace vo::cli
