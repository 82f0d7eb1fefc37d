#include "ftp/voFtp.h"

#include "platform/voStream.h"
#include "tls/voSspi.h"

namespace vo {

namespace {

// A data connection's TLS stream that stays the TLS client when the server connected to
// us: FTP servers act as TLS server on every data connection, whoever connects.
class TvoFtpAcceptedClientTlsStream : public TvoTlsNetworkStream {
public:
  void BeginServerSession() override { BeginClientSession(); }
};

} // namespace

void TvoFtp::SetUseTLS(TvoClientTlsMode AValue)
{
  if (AValue == UseTLS())
    return;
  if (!IsLoading() && AValue != ctNone) {
    SetPassiveMode(true);
    SetDataProtection(true);
  }
  TvoTcpCommandClient::SetUseTLS(AValue);
}

void TvoFtp::StartTls()
{
  SendCommandCheck("AUTH TLS", {234});
  TvoTcpCommandClient::StartTls();
}

void TvoFtp::SetActiveModeTlsServerRole(bool AValue)
{
  if (StoreIfChanged(FActiveModeTlsServerRole, AValue))
    DoChanged();
}

void TvoFtp::SetReuseTlsSession(bool AValue)
{
  if (StoreIfChanged(FReuseTlsSession, AValue))
    DoChanged();
}

bool TvoFtp::ProtectsData()
{
  return UseTLS() != ctNone && FDataProtection;
}

std::unique_ptr<TvoNetworkStream> TvoFtp::CreateDataStream(bool AAccepted)
{
  if (!ProtectsData())
    return std::make_unique<TvoNetworkStream>();
  std::unique_ptr<TvoTlsNetworkStream> stream = CreateTlsStream();
  if (AAccepted && !FActiveModeTlsServerRole) {
    auto clientRole = std::make_unique<TvoFtpAcceptedClientTlsStream>();
    clientRole->CopyStateFrom(*stream);
    clientRole->OnGetCertificate = stream->OnGetCertificate;
    clientRole->OnVerifyPeer = stream->OnVerifyPeer;
    stream = std::move(clientRole);
  }
  if (FReuseTlsSession)
    stream->SetSessionToResume(CurrentTlsSession());
  return stream;
}

void TvoFtp::FinishProtectedUpload(TvoTcpConnection& AConnection)
{
  // A TLS 1.3 server may still have session tickets on the way; closing the socket on
  // them unread resets the connection and the server reports the upload as failed.
  AConnection.Shutdown(true);
  try {
    TMemoryStream discarded;
    AConnection.SetExpectedSize(-1);
    if (AConnection.Active())
      AConnection.ReadData(&discarded);
  } catch (const EvoSocketError&) {
    // The data is sent and closed on our side; the final reply tells how it went.
  } catch (const EvoSSPIError&) {
  }
  AConnection.Close(false);
}

} // namespace vo
