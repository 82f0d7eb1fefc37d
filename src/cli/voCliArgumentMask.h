#pragma once

namespace vo::cli {

/// Overwrites the passwords in the program's own arguments with '*' once they have been
/// read, so that other users' `ps` does not show them: the password of a URL's or a
/// proxy's "user:password@", and of the value after -u/--user (also as --user=...).
/// The arguments keep their length.
void HideArgumentSecrets(int AArgc, char** AArgv);

} // namespace vo::cli
