#pragma once

#include "cli/voCliOptions.h"
#include "cli/voCliUrl.h"

#include <functional>
#include <memory>
#include <string>

namespace vo::cli {

class TCliSession;

/// mirror: copies the remote folder of AUrl into ALocalRoot (or, with --reverse,
/// ALocalRoot to the remote folder, made with its parents when missing) on the engine for
/// many files, and says what it did: each copy with -v, each deletion of --delete, each
/// failure, and the counts at the end. AFactory makes the further sessions of --parallel.
/// Raises ECliError with the exit status of the first failed file.
void RunMirror(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl, const std::string& ALocalRoot,
               const std::function<std::unique_ptr<TCliSession>()>& AFactory);

} // namespace vo::cli
