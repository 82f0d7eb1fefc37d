#pragma once

#include "platform/voExport.h"

#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// A command line as it may be shown or logged: the argument of PASS and ACCT (any
/// letter case) becomes "***"; every other line is returned unchanged.
std::string MaskFtpCommandSecrets(std::string_view ALine);

} // namespace VOFTP_EXPORT
