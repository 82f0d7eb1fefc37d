/*
 * Builds the EPRT argument from a parsed address rather than from the caller's text, so that the
 * family digit and the address written always agree.
 */
#include "ftp/voFtpEprtArgument.h"

#include "net/voIpAddress.h"
#include "net/voSocketUtils.h"

namespace vo {

std::string FormatEprtArgument(const std::string& AAddress, int32_t APort)
{
  const std::unique_ptr<TvoIPAddress> address = TvoIPAddress::CreateFromText(AAddress);
  if (APort < 1 || APort > 65535)
    RaiseSocketCheck(seInvalidPort);
  const char* family = address->IsIPv6() ? "2" : "1";
  return std::string("|") + family + "|" + address->ToString() + "|" + std::to_string(APort) + "|";
}

} // namespace vo
