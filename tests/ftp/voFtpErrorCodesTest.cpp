// The library's own negative codes of the socket error family (the transport's, the
// SOCKS streams', the command client's, the FTP component's) mean one thing each: a
// handler that tests a number never takes one failure for another.
#include "client/voTcpClient.h"
#include "client/voTcpCommandClient.h"
#include "ftp/voFtp.h"
#include "net/voSocketUtils.h"
#include "net/voSocks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vo {
namespace {

struct TOwnCode {
  const char* Name;
  int32_t Code;
};

// The TLS stream raises "Error querying local certificate" as an EvoSocketError -9.
constexpr int32_t kNoLocalCertificate = -9;

const TOwnCode kOwnCodes[] = {
  {"seTimeout", seTimeout},
  {"seInvalidHostAddress", seInvalidHostAddress},
  {"seInvalidPort", seInvalidPort},
  {"seInvalidBatchSize", seInvalidBatchSize},
  {"seNetworkStreamRequired", seNetworkStreamRequired},
  {"seNotActive", seNotActive},
  {"seInvalidAddressFamily", seInvalidAddressFamily},
  {"seBusy", seBusy},
  {"no local certificate", kNoLocalCertificate},
  {"seAborted", seAborted},
  {"seClosedByServer", seClosedByServer},
  {"tceUnsupportedFirewallType", tceUnsupportedFirewallType},
  {"sfeUserNameTooLong", sfeUserNameTooLong},
  {"sfePasswordTooLong", sfePasswordTooLong},
  {"sfeHostNameTooLong", sfeHostNameTooLong},
  {"sfeIPv6NotSupported", sfeIPv6NotSupported},
  {"tceLineBreakInCommand", tceLineBreakInCommand},
  {"tceReplyLineTooLong", tceReplyLineTooLong},
  {"tceReplyTooLarge", tceReplyTooLarge},
  {"fteCustomProxyHandlerRequired", fteCustomProxyHandlerRequired},
  {"ftePassiveModeRequired", ftePassiveModeRequired},
  {"fteIpV6NeedsExtendedCommands", fteIpV6NeedsExtendedCommands},
  {"fteCommandNotSupported", fteCommandNotSupported},
  {"fteInvalidReply", fteInvalidReply},
  {"fteCopyDiffers", fteCopyDiffers},
  {"fteListingTooLarge", fteListingTooLarge},
  {"fteListingLineTooLong", fteListingLineTooLong},
};

TEST(FtpErrorCodes, EachOwnCodeOfTheSocketErrorFamilyHasOneMeaning)
{
  std::map<int32_t, std::string> seen;
  for (const TOwnCode& own : kOwnCodes) {
    EXPECT_LT(own.Code, 0) << own.Name;
    const auto [at, fresh] = seen.emplace(own.Code, own.Name);
    EXPECT_TRUE(fresh) << own.Name << " shares " << own.Code << " with " << at->second;
  }
  // The transport's fixed texts belong to their own numbers only.
  EXPECT_EQ(SocketCheckMessage(seClosedByServer), "The server closed the connection");
  EXPECT_EQ(SocketCheckMessage(seAborted), "The operation was aborted");
  EXPECT_EQ(SocketCheckMessage(kNoLocalCertificate), "");
}

} // namespace
} // namespace vo
