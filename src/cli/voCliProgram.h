#pragma once

namespace vo::cli {

/// The whole program: reads the command line, runs the command, reports a failure on
/// standard error and answers the exit status (see ExitCodeTable).
int RunProgram(int AArgc, const char* const* AArgv);

} // namespace vo::cli
