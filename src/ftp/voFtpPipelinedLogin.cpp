// The login in one write: USER, PASS and FEAT cost one round trip instead of three.

#include "ftp/voFtp.h"

namespace vo {

bool TvoFtp::LoginPipelined()
{
  // Proxies log in with steps of their own, each answer telling what comes next.
  const TvoFtpProxyType proxy = FProxySettings->ProxyType();
  if (!FPipelineCommands || (proxy != TvoFtpProxyType::ptNone && proxy != TvoFtpProxyType::ptHttpConnect))
    return false;
  ResetReplyScan();
  SendPipelined({"USER " + UserName(), "PASS " + Password(), "FEAT"});
  // A refused USER or PASS fails the login as it does in step; what follows is never read,
  // as the session ends.
  WaitNextReply({230, 232, 331});
  bool featuresTaken = false;
  if (LastResponseCode() == 331) {
    DropAnsweredLines();
    // pyftpdlib holds back its 530 for a wrong password a few seconds, and answers the
    // FEAT meanwhile: the verdict on the password is the reply after it.
    WaitNextReply({230, 211});
    if (LastResponseCode() == 211) {
      FServerFeatures.Clear();
      StoreFeatures(true);
      featuresTaken = true;
      DropAnsweredLines();
      WaitNextReply({230});
    }
  } else {
    // In without a password: the PASS gets an answer of its own (503, mostly), not a verdict.
    try {
      WaitNextReply({202, 230});
    } catch (const EvoTcpClientError& error) {
      if (!IsReplyError(error))
        throw;
    }
  }
  if (featuresTaken)
    return true;
  FServerFeatures.Clear();
  DropAnsweredLines();
  bool answered = true;
  try {
    WaitNextReply({211});
  } catch (const EvoTcpClientError& error) {
    // A server without FEAT has no features to tell.
    if (!IsReplyError(error))
      throw;
    answered = false;
  }
  StoreFeatures(answered);
  return true;
}

} // namespace vo
