// The six-number argument of a PASV reply.
#include "ftp/voFtpUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Passes the input bytes to ParseHostPortArgument and aborts if the port it leaves lies outside 0
// to 65535.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const std::string_view text =
    ASize ? std::string_view(reinterpret_cast<const char*>(AData), ASize) : std::string_view();
  std::string host;
  // Fails the check below, so the parser must set a port even for empty or malformed text.
  int32_t port = -1;
  vo::ParseHostPortArgument(text, host, port);
  if (port < 0 || port > 65535)
    std::abort();
  return 0;
}
