#pragma once

#include <QString>

namespace vo {

/// The local file name to propose for a remote entry: its last path component only (a
/// server's "sub/../../x" proposes "x"), with the characters a local file name cannot hold
/// (NUL, "/") replaced by "_". A name that is empty, "." or ".." after that becomes
/// "download", so the proposal never leaves the folder the user picks.
QString LocalFileNameFor(const QString& ARemoteName);

} // namespace vo
