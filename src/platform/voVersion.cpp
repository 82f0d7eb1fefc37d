/*
 * Returns the version string that was compiled into the library itself.
 */
#include "platform/voVersion.h"

namespace vo {

const char* LibraryVersion() noexcept
{
  return VOFTP_VERSION;
}

} // namespace vo
