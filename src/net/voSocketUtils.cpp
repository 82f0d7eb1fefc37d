/*
 * The raising functions here all throw EvoSocketError with the caller's code unchanged, and differ
 * only in where the text comes from: the system, the caller or the fixed table in
 * SocketCheckMessage.
 */
#include "net/voSocketUtils.h"

#include "platform/voSystemError.h"

namespace vo {

std::string SocketCheckMessage(int32_t ACode)
{
  switch (ACode) {
  case seTimeout:
    return "Timeout error occured";
  case seInvalidHostAddress:
    return "Invalid host address";
  case seInvalidPort:
    return "Invalid port number";
  case seInvalidBatchSize:
    return "Invalid Batch Size";
  case seNetworkStreamRequired:
    return "NetworkStream is required";
  case seNotActive:
    return "The connection to the server is not active";
  case seInvalidAddressFamily:
    return "Invalid address family";
  case seBusy:
    return "Another operation is in progress on this connection";
  case seClosedByServer:
    return "The server closed the connection";
  case seAborted:
    return "The operation was aborted";
  // An unlisted code, 0 included, gives an empty text and no error, so RaiseSocketCheck would then
  // throw with the code but without a message.
  default:
    return {};
  }
}

void RaiseSocketError(int32_t ACode)
{
  throw EvoSocketError(FormatSystemMessage(ACode), ACode);
}

void RaiseSocketError(const std::string& AMessage, int32_t ACode)
{
  throw EvoSocketError(AMessage, ACode);
}

void RaiseSocketCheck(int32_t ACode)
{
  throw EvoSocketError(SocketCheckMessage(ACode), ACode);
}

} // namespace vo
