#pragma once

#include "platform/voTypes.h"

#include <ctime>
#include <optional>
#include <string>

namespace vo::cli {

/// A listing's local date-time as a time_t; nothing for 0 (no date known).
std::optional<std::time_t> ToUnixTime(TDateTime AValue);
/// A UTC date-time (MDTM, MLSD) as a time_t, to the second; nothing for 0.
std::optional<std::time_t> UtcToUnixTime(TDateTime AValue);
/// A time_t as a UTC date-time, for MFMT.
TDateTime UnixToUtcDateTime(std::time_t AValue);
/// The modification time of a local file; nothing when it cannot be read.
std::optional<std::time_t> LocalModificationTime(const std::string& APath);
/// Sets a local file's modification time (and access time) to ATime; false on failure.
bool SetLocalModificationTime(const std::string& APath, std::time_t ATime);
/// True when a local time equals a listing's: exactly, or within the listing's minute
/// when the listing shows no seconds.
bool SameListingTime(std::time_t ALocal, std::time_t AListed);

} // namespace vo::cli
