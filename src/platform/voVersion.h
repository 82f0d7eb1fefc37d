#pragma once

#include "platform/voExport.h"
#include "platform/voVersionNumber.h"

namespace vo VOFTP_EXPORT {

/// The version of the library that runs, "MAJOR.MINOR.PATCH". A program linked to the
/// shared library may meet another one than VOFTP_VERSION of the headers it was built with.
const char* LibraryVersion() noexcept;

} // namespace VOFTP_EXPORT
