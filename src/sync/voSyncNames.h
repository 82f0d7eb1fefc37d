#pragma once

#include "platform/voExport.h"

#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// True when AName, a name from a listing or a local folder, can be one path component
/// on either side without leaving its folder or breaking a command line: not empty, not
/// "." or "..", and free of "/", "\", NUL and control characters.
bool IsSafeSyncName(std::string_view AName);

/// AFolder and AName joined by one "/"; AName alone when AFolder is empty.
std::string JoinSyncPath(std::string_view AFolder, std::string_view AName);

} // namespace VOFTP_EXPORT
