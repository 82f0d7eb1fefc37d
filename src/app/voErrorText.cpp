#include "app/voErrorText.h"

#include "client/voTcpClient.h"
#include "net/voSocketUtils.h"
#include "tls/voSspi.h"

#include <initializer_list>
#include <string>

namespace vo {

namespace {

bool IsOneOf(int32_t ACode, std::initializer_list<int32_t> ACodes)
{
  for (const int32_t code : ACodes)
    if (code == ACode)
      return true;
  return false;
}

// The resolver's "no such host" answers.
bool IsHostNotFound(int32_t ACode)
{
  return IsOneOf(ACode, {11001, 11002, 11003, 11004});
}

bool IsConnectionLostCode(int32_t ACode)
{
  // closed by the server, not a socket (any more), aborted, reset, not connected, shut
  // down, not active
  return IsOneOf(ACode, {seClosedByServer, 10038, 10053, 10054, 10057, 10058, seNotActive});
}

// What TLS spoken to a plain FTP port (or plain FTP to a TLS port) looks like to OpenSSL.
bool LooksLikeTlsMismatch(const std::string& AMessage)
{
  // One matching sign is enough. The search is case-sensitive and finds the sign anywhere in the
  // message, so text before or after it does no harm.
  for (const char* sign : {"wrong version number", "packet length too long", "unexpected eof", "record layer failure",
                           "http request", "unknown protocol"})
    if (AMessage.find(sign) != std::string::npos)
      return true;
  return false;
}

QString SocketAdvice(const EvoSocketError& AError, const TvoErrorContext& AContext)
{
  const int32_t code = AError.ErrorCode();
  const QString server = QStringLiteral("%1 (port %2)").arg(AContext.Host).arg(AContext.Port);
  if (IsHostNotFound(code))
    return QStringLiteral("The host name \"%1\" could not be found.\nCheck the spelling of the host name, or try "
                          "its IP address, and check your network connection.")
      .arg(AContext.Host);
  if (code == 10061)
    return QStringLiteral("The server %1 refused the connection.\nCheck the port number and that an FTP server "
                          "is running there.")
      .arg(server);
  if (code == 10060 || code == seTimeout)
    return QStringLiteral("The server %1 did not answer in time.\nCheck the host name and the port; a firewall "
                          "may be holding the connection, or the server is busy. Try again later.")
      .arg(server);
  if (IsOneOf(code, {10050, 10051, 10065}))
    return QStringLiteral("The server %1 cannot be reached from this computer.\nCheck your network connection "
                          "and the host name.")
      .arg(server);
  if (IsConnectionLostCode(code) && AContext.SessionOpen)
    return QStringLiteral("The data connection was closed before the transfer was over; the session with the "
                          "server is still open.\nTry again. If it keeps happening, a firewall may be in the way of "
                          "data connections, or the server limits them.");
  if (IsConnectionLostCode(code))
    return QStringLiteral("The connection to the server was lost: the server closed it.\nLog in again. If this "
                          "keeps happening, the server may end idle sessions or limit connections.");
  if (code == seBusy)
    return QStringLiteral("Another action is still running.\nWait until it has finished, or click Abort.");
  return QString();
}

// Explains only the replies whose meaning is clear from the code alone. Another code, such as 452,
// gives an empty string, and the server's own words are shown without a heading.
QString ReplyAdvice(const EvoTcpClientError& AError)
{
  switch (AError.ErrorCode()) {
  case 530:
    return QStringLiteral("The server refused the login.\nCheck the user name and the password.");
  case 550:
    return QStringLiteral("The server refused: the file or folder is not there or you may not use it.");
  case 421:
    return QStringLiteral("The server ended the session.\nLog in again later.");
  default:
    return QString();
  }
}

QString TlsAdvice(const TvoErrorContext& AContext)
{
  return QStringLiteral("The secure (TLS) connection to %1 (port %2) could not be set up.\nThe server on this "
                        "port may not speak TLS the way the window tried. Check the port and the TLS mode: "
                        "explicit TLS (AUTH TLS, usually port 21) starts plain, implicit TLS (usually port 990) "
                        "from the first byte. For a server without TLS, untick \"Use SSL / TLS\".")
    .arg(AContext.Host)
    .arg(AContext.Port);
}

QString DeclinedAdvice(const TvoErrorContext& AContext)
{
  return QStringLiteral("The login was stopped because you declined the certificate of %1 (port %2).\nLog in "
                        "again and accept it only if you trust this server.")
    .arg(AContext.Host)
    .arg(AContext.Port);
}

QString NoTlsAdvice(const TvoErrorContext& AContext)
{
  return QStringLiteral("The server %1 (port %2) does not offer TLS: it refused AUTH TLS.\nTo log in without "
                        "protection, untick \"Use SSL / TLS\" (the password then travels unencrypted); or ask the "
                        "server's owner whether TLS is offered on another port.")
    .arg(AContext.Host)
    .arg(AContext.Port);
}

QString Advice(const std::exception& AError, const TvoErrorContext& AContext)
{
  const std::string message = AError.what();
  if (AContext.CertificateDeclined)
    return DeclinedAdvice(AContext);
  if (const auto* reply = dynamic_cast<const EvoTcpClientError*>(&AError);
      reply && reply->ErrorCode() >= 400 &&
      AContext.LastCommand.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive))
    return NoTlsAdvice(AContext);
  if (AContext.UseTls && LooksLikeTlsMismatch(message))
    return TlsAdvice(AContext);
  if (const auto* reply = dynamic_cast<const EvoTcpClientError*>(&AError); reply && reply->ErrorCode() >= 100)
    return ReplyAdvice(*reply);
  if (const auto* socket = dynamic_cast<const EvoSocketError*>(&AError))
    return SocketAdvice(*socket, AContext);
  if (dynamic_cast<const EvoSSPIError*>(&AError))
    return TlsAdvice(AContext);
  return QString();
}

} // namespace

QString PlainErrorText(const std::exception& AError, const TvoErrorContext& AContext)
{
  QString technical = QString::fromUtf8(AError.what());
  const QString advice = Advice(AError, AContext);
  // A 530 reply gives the login advice, a blank line and "Details: " with the message; a 452 reply
  // gives the message only.
  if (advice.isEmpty())
    return technical;
  return advice + QStringLiteral("\n\nDetails: ") + technical;
}

} // namespace vo
