#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"
#include "sync/voSyncPolicy.h"

#include <ctime>

namespace vo VOFTP_EXPORT {

class TvoFtpFileInfo;

/// A UTC date-time (MDTM, MLSD) as a time_t, to the second.
std::time_t SyncUtcToUnix(TDateTime AValue);
/// A time_t as a UTC date-time (MFMT).
TDateTime SyncUnixToUtc(std::time_t AValue);
/// The state of a listed remote entry: an exact time from a machine listing, else the
/// LIST line's local time as a listing time, else none.
TvoSyncFileState RemoteStateOf(const TvoFtpFileInfo& AInfo);

} // namespace VOFTP_EXPORT
