// The text of an EPSV reply: a port it accepts is always one that can be connected to.
#include "ftp/voFtpEpsvReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const std::string_view text =
    ASize ? std::string_view(reinterpret_cast<const char*>(AData), ASize) : std::string_view();
  int32_t port = -1;
  const bool parsed = vo::ParseEpsvReply(text, port);
  if (parsed != (port != -1) || (parsed && (port < 1 || port > 65535)))
    std::abort();
  return 0;
}
