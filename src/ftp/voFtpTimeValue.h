#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// A time value of MDTM, MFMT and the modify fact: "YYYYMMDDHHMMSS" with an optional
/// fraction of a second (".s" and more digits; milliseconds are kept, further digits
/// dropped), always UTC. AUtc is the same UTC date-time as a TDateTime, not converted to
/// local time. False (AUtc untouched) for anything else: other lengths, non-digits, a
/// date or time that does not exist. Never raises.
bool ParseFtpTimeValue(std::string_view AText, TDateTime& AUtc) noexcept;
/// The time value of a UTC date-time, with ".sss" when it has milliseconds and
/// AWithMilliseconds (else they are dropped).
std::string FormatFtpTimeValue(TDateTime AUtc, bool AWithMilliseconds = true);
/// A UTC date-time as local date-time (milliseconds kept); false when the system cannot
/// convert it.
bool UtcToLocalDateTime(TDateTime AUtc, TDateTime& ALocal) noexcept;

} // namespace VOFTP_EXPORT
