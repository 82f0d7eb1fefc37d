#pragma once

#include "cli/voCliOptions.h"
#include "cli/voCliUrl.h"

namespace vo::cli {

class TCliSession;

/// Runs one of ls, get, cat, put, mkdir, rmdir, rm, mv and size on an open session;
/// AUrl is the command's remote operand. Failures raise the library's errors or
/// ECliError.
void RunFileCommand(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl);

/// True for the commands RunFileCommand runs.
bool IsFileCommand(const std::string& ACommand);

} // namespace vo::cli
