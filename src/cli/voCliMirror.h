#pragma once

#include "cli/voCliOptions.h"
#include "cli/voCliTransferRunner.h"
#include "cli/voCliUrl.h"

#include <string>

namespace vo::cli {

class TCliSession;

/// mirror: copies the remote folder of AUrl into ALocalRoot (or, with --reverse,
/// ALocalRoot to the remote folder), skipping files whose size (and listed time) match,
/// with --delete removing what the source no longer has. Names that could leave their
/// folder or break a command ("..", "/", "\", control characters) are skipped with a
/// warning, as are symbolic links. AFactory makes the further sessions of --parallel.
/// Raises ECliError with the exit status of the first failed file.
void RunMirror(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl, const std::string& ALocalRoot,
               TCliTransferRunner::TSessionFactory AFactory);

} // namespace vo::cli
