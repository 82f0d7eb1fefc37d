#pragma once

#include <cstdint>
#include <string>

namespace vo::cli {

class TCliSession;

/// --verify: after a transfer, compares the local file ALocal with the server's ARemote
/// by the strongest checksum the server offers (HASH, else XSHA256, XSHA1, XMD5, XCRC),
/// or by size where it offers none, and says on stderr which it used. Raises ECliError
/// (verify) when they differ.
void VerifyCopy(TCliSession& ASession, const std::string& ARemote, const std::string& ALocal);

/// -C --verify: whether the ACommon bytes both copies hold (from the start; the shorter
/// one's size) end the same on both sides, compared by a checksum of their last MiB at
/// most, so that appending the rest gives the whole file. True (with a warning) when the
/// server cannot checksum a part of a file, since -C then appends as it does without
/// --verify and the final check still runs.
bool CommonPartMatches(TCliSession& ASession, const std::string& ARemote, const std::string& ALocal, int64_t ACommon);

} // namespace vo::cli
