// The data-connection commands of TvoFtp: EPSV and EPRT beside PASV and PORT.

#include "ftp/voFtp.h"

#include "ftp/voFtpEprtArgument.h"
#include "ftp/voFtpEpsvReply.h"
#include "net/voIpAddress.h"
#include "platform/voTextCase.h"

namespace vo {

namespace {

constexpr size_t kMaxReplyInError = 200;

bool IsIpV6Text(const std::string& AAddress)
{
  return AAddress.find(':') != std::string::npos;
}

} // namespace

void TvoFtp::SetDataConnectionCommands(TvoFtpDataConnectionCommands AValue)
{
  if (StoreIfChanged(FDataConnectionCommands, AValue))
    DoChanged();
}

void TvoFtp::ResetSessionExtensions() noexcept
{
  // A refusal holds until this reset; without it, a server that does know EPSV and EPRT would
  // still get PASV and PORT.
  FExtendedCommandsRefused = false;
  FMlstFactsAsked = false;
  FFactsOptionsDue.clear();
  FHashAlgorithm.clear();
}

bool TvoFtp::ControlConnectionIsIpV6()
{
  // Through a tunnel the socket reaches the proxy; what counts is how the proxy reaches
  // the server: an address says it, a host name is resolved as UseIpV6 asks.
  if (!FTunnelTarget.empty())
    return IsIPAddress(FTunnelTarget) ? IsIpV6Text(FTunnelTarget) : UseIpV6();
  return IsIpV6Text(GetConnection().PeerIP());
}

// Behind a tunnel the peer is the proxy, so the tunnel's target is the host to name for data
// connections.
std::string TvoFtp::ControlHost()
{
  return FTunnelTarget.empty() ? GetConnection().PeerIP() : FTunnelTarget;
}

// Extended mode uses EPSV and EPRT over IPv4 too, automatic mode only over IPv6. One refusal of
// either command turns both off in both modes.
bool TvoFtp::UsesExtendedDataCommands()
{
  switch (FDataConnectionCommands) {
  case TvoFtpDataConnectionCommands::dcExtended:
    return !FExtendedCommandsRefused;
  case TvoFtpDataConnectionCommands::dcAutomatic:
    return !FExtendedCommandsRefused && ControlConnectionIsIpV6();
  case TvoFtpDataConnectionCommands::dcClassic:
    break;
  }
  return false;
}

void TvoFtp::RequireUsableDataCommands()
{
  // The address family is asked only of an active connection, since it may have to come from the
  // peer's address.
  if (FDataConnectionCommands == TvoFtpDataConnectionCommands::dcClassic && GetConnection().Active() &&
      ControlConnectionIsIpV6())
    throw EvoFtpError("PASV and PORT cannot set up data connections over IPv6: choose automatic or extended "
                      "data connection commands",
                      fteIpV6NeedsExtendedCommands);
}

bool TvoFtp::EnterExtendedPassiveMode(int32_t& APort)
{
  // 500 and 502 are accepted here so that a server without EPSV yields false, and
  // RequestPassiveAddress can go on to EnterPassiveMode.
  SendCommandCheck("EPSV", {229, 500, 502});
  if (LastResponseCode() != 229) {
    FExtendedCommandsRefused = true;
    return false;
  }
  std::string lines;
  // Lines are joined with a line break between them and none in front: "a" and "b" become
  // "a\r\nb".
  for (int32_t i = 0; i < ResponseLines().Count(); ++i)
    lines += (i ? "\r\n" : "") + ResponseLines()[i];
  APort = ReadExtendedPassiveReply(lines);
  return true;
}

int32_t TvoFtp::ReadExtendedPassiveReply(const std::string& AReply)
{
  int32_t port = 0;
  if (!ParseEpsvReply(AReply, port))
    throw EvoFtpError("The EPSV reply names no port: " + Trim(AReply).substr(0, kMaxReplyInError), fteInvalidReply);
  return port;
}

void TvoFtp::RequestPassiveAddress(std::string& AHost, int32_t& APort)
{
  // An address that is already at hand wins, and neither EPSV nor PASV is then requested here.
  if (TakeReadyPassiveAddress(AHost, APort))
    return;
  // EPSV names only a port: the data goes where the control connection goes.
  if (UsesExtendedDataCommands() && EnterExtendedPassiveMode(APort)) {
    AHost = ControlHost();
    return;
  }
  EnterPassiveMode(AHost, APort);
}

void TvoFtp::AnnounceDataPort(const std::string& AHost, int32_t APort)
{
  if (UsesExtendedDataCommands()) {
    // EPRT can carry either family, so the host is resolved to the one the control connection
    // uses.
    const std::string address = ResolveHost(AHost, ControlConnectionIsIpV6());
    SendCommandCheck("EPRT " + FormatEprtArgument(address, APort), {200, 500, 502});
    if (LastResponseCode() == 200)
      return;
    FExtendedCommandsRefused = true;
  }
  // After a refusal the host is resolved anew, this time asking for IPv4, because PORT has no room
  // for an IPv6 address. A result that is still IPv6 ends in the error below.
  const std::string address = ResolveHost(AHost, false);
  if (IsIpV6Text(address))
    throw EvoFtpError("The server refuses EPRT, and PORT cannot announce the IPv6 address " + address,
                      fteIpV6NeedsExtendedCommands);
  SendPortCommand(address, APort);
}

} // namespace vo
