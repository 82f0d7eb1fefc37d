/*
 * Joins the program, library and OpenSSL versions with newlines, adding none at the end.
 */
#include "cli/voCliVersion.h"

#include "platform/voVersion.h"
#include "tls/voOpenSslVersion.h"

namespace vo::cli {

std::string VersionText()
{
  return std::string("voftp ") + VOFTP_VERSION + "\nlibvoftp " + LibraryVersion() + "\n" + OpenSslVersion();
}

} // namespace vo::cli
