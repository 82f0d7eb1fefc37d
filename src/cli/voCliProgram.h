#pragma once

namespace vo::cli {

/// The whole program: reads the command line, runs the command, reports a failure on
/// standard error and answers the exit status (see ExitCodeTable).
/// The passwords among AArgv are blanked once read (see HideArgumentSecrets).
int RunProgram(int AArgc, char** AArgv);

} // namespace vo::cli
