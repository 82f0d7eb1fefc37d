#include "cli/voCliError.h"

#include "client/voHttpProxy.h"
#include "client/voTcpClient.h"
#include "ftp/voFtpCopyCheck.h"
#include "net/voSocketUtils.h"
#include "net/voSocks.h"
#include "tls/voSspi.h"

#include <array>
#include <string_view>

namespace vo::cli {
namespace {

// The commands of a login, the FTP proxies' login schemes included. FEAT goes in one
// write with USER and PASS, and is never refused aloud itself: a refusal after it is the
// login's.
bool IsLoginVerb(std::string_view AVerb)
{
  static constexpr std::array<std::string_view, 6> kVerbs = {"USER", "PASS", "ACCT", "SITE", "OPEN", "FEAT"};
  for (std::string_view verb : kVerbs)
    if (AVerb == verb)
      return true;
  return false;
}

// The verb outweighs the code: a 530 after PASS is a login failure, while a 550 after RETR is a
// remote file failure.
TCliExit ClassifyReply(const EvoTcpClientError& AError, const TCliErrorContext& AContext)
{
  if (AContext.LastVerb == "AUTH" || AContext.LastVerb == "PBSZ" || AContext.LastVerb == "PROT")
    return TCliExit::ceTls;
  if (IsLoginVerb(AContext.LastVerb))
    return TCliExit::ceLogin;
  // Before any command the greeting was refused (421: too many users, and the like).
  if (AContext.LastVerb.empty() || AError.ErrorCode() < 400 || AError.ErrorCode() > 599)
    return TCliExit::ceFailure;
  return TCliExit::ceRemoteFile;
}

TCliExit ClassifySocket(const EvoSocketError& AError, const TCliErrorContext& AContext)
{
  if (AContext.CertificateRejected)
    return TCliExit::ceTls;
  if (dynamic_cast<const EvoSocksFirewallError*>(&AError) || dynamic_cast<const EvoHttpProxyError*>(&AError))
    return TCliExit::ceProxy;
  // Before the server's greeting only the proxy can have refused or dropped the connection.
  if (AContext.ViaProxy && !AContext.Greeted && !dynamic_cast<const EvoTcpClientError*>(&AError) &&
      AError.ErrorCode() >= 10000 && AError.ErrorCode() != 10060)
    return TCliExit::ceProxy;
  if (AError.ErrorCode() == seTimeout || AError.ErrorCode() == 10060)
    return TCliExit::ceTimeOut;
  if (auto* reply = dynamic_cast<const EvoTcpClientError*>(&AError))
    return ClassifyReply(*reply, AContext);
  // Resolution (11001-11004), refused, unreachable, reset: the server is out of reach.
  if (AError.ErrorCode() >= 10000)
    return TCliExit::ceConnect;
  return TCliExit::ceFailure;
}

} // namespace

TCliExit ClassifyError(const std::exception& AError, const TCliErrorContext& AContext)
{
  if (AContext.Interrupted)
    return TCliExit::ceInterrupted;
  if (auto* own = dynamic_cast<const ECliError*>(&AError))
    return own->Exit();
  if (dynamic_cast<const EvoFtpCopyDiffers*>(&AError))
    return TCliExit::ceVerify;
  if (auto* socket = dynamic_cast<const EvoSocketError*>(&AError))
    return ClassifySocket(*socket, AContext);
  if (dynamic_cast<const EvoSSPIError*>(&AError))
    return TCliExit::ceTls;
  if (dynamic_cast<const EStreamError*>(&AError))
    return TCliExit::ceLocalFile;
  return TCliExit::ceFailure;
}

} // namespace vo::cli
