/*
 * Expands a remote path whose last component is a pattern into the matching files of its folder,
 * filtering the listing on the client and sorting the result.
 */
#include "cli/voCliRemoteFiles.h"

#include "cli/voCliError.h"
#include "cli/voCliGlob.h"
#include "cli/voCliListing.h"
#include "cli/voCliNameCheck.h"
#include "cli/voCliSession.h"
#include "cli/voCliUrl.h"
#include "sync/voSyncNames.h"

#include <algorithm>

namespace vo::cli {

std::vector<std::string> ExpandRemoteFiles(TCliSession& ASession, const std::string& APath)
{
  const std::string pattern = BaseName(APath);
  if (!IsGlobPattern(pattern))
    return {APath};
  const std::string folder = DirectoryPart(APath);
  std::vector<std::string> names;
  for (const TCliRemoteEntry& entry : ListFolder(ASession.Ftp(), folder)) {
    // The equality test lets "a[1].txt" find the file of that very name, which the pattern itself
    // would not match.
    if (entry.IsFolder || (!GlobMatches(pattern, entry.Name) && entry.Name != pattern))
      continue;
    if (IsSafeSyncName(entry.Name))
      names.push_back(entry.Name);
    else
      ASession.Console().Warning("skipped the unsafe name \"" + PrintableName(entry.Name) + "\"");
  }
  // Comes before the empty check, so that Ctrl-C during the listing is not reported as a missing
  // file.
  TCliSession::CheckInterrupt();
  if (names.empty())
    throw ECliError(TCliExit::ceRemoteFile, "no remote file matches " + PrintableName(APath));
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names)
    paths.push_back(folder + name);
  return paths;
}

} // namespace vo::cli
