/*
 * Keeps a client's TLS settings and turns them into configured streams at the two moments TLS can
 * begin. With implicit TLS, CreateNetworkStream supplies the TLS stream for the connection from
 * the start; with explicit TLS, the connection starts plain and StartExplicitTls hands over to
 * StartTls, which swaps the stream on the open connection. Both paths build the stream in
 * CreateTlsStream, which reads the settings at that moment, so they have to be set beforehand.
 * Certificate and verification events travel from the stream through the virtual Do methods to the
 * component's handlers.
 */
#include "client/voTcpClientTls.h"

#include "net/voSocks.h"

namespace vo {

TvoTcpClientTls::TvoTcpClientTls(TComponent* AOwner) : TvoTcpClient(AOwner) {}

void TvoTcpClientTls::SetUseTLS(TvoClientTlsMode AValue)
{
  Store(FUseTLS, AValue);
}
void TvoTcpClientTls::SetCertificateFlags(TvoCertificateVerifyFlags AValue)
{
  Store(FCertificateFlags, AValue);
}
void TvoTcpClientTls::SetCertChainFlags(TvoCertificateChainVerifyFlags AValue)
{
  Store(FCertChainFlags, AValue);
}
void TvoTcpClientTls::SetCertChainRetrievalTimeout(int32_t AValue)
{
  Store(FCertChainRetrievalTimeout, AValue);
}
void TvoTcpClientTls::SetTLSFlags(TvoTlsFlags AValue)
{
  Store(FTLSFlags, AValue);
}
void TvoTcpClientTls::SetUseSystemTLSFlags(bool AValue)
{
  Store(FUseSystemTLSFlags, AValue);
}
void TvoTcpClientTls::SetSendRootCertificate(bool AValue)
{
  Store(FSendRootCertificate, AValue);
}
void TvoTcpClientTls::SetUseStrongCryptoAlgorithms(bool AValue)
{
  Store(FUseStrongCryptoAlgorithms, AValue);
}
void TvoTcpClientTls::SetSecurityPackage(const std::string& AValue)
{
  Store(FSecurityPackage, AValue);
}
void TvoTcpClientTls::SetTrustedCAFile(const std::string& AValue)
{
  Store(FTrustedAuthorities.CAFile, AValue);
}
void TvoTcpClientTls::SetTrustedCAFolder(const std::string& AValue)
{
  Store(FTrustedAuthorities.CAFolder, AValue);
}

std::unique_ptr<TvoTlsNetworkStream> TvoTcpClientTls::CreateTlsStream()
{
  auto stream = std::make_unique<TvoTlsNetworkStream>();
  stream->SetCertificateFlags(FCertificateFlags);
  stream->SetCertChainFlags(FCertChainFlags);
  stream->SetCertChainRetrievalTimeout(FCertChainRetrievalTimeout);
  stream->SetTLSFlags(FTLSFlags);
  stream->SetUseSystemTLSFlags(FUseSystemTLSFlags);
  stream->SetSendRootCertificate(FSendRootCertificate);
  stream->SetUseStrongCryptoAlgorithms(FUseStrongCryptoAlgorithms);
  stream->SetSecurityPackage(FSecurityPackage);
  stream->SetTrustedAuthorities(FTrustedAuthorities);
  // The name comes from Server even when a firewall or proxy carries the connection.
  stream->SetTargetName(Server());
  // The application sees the component as the sender, not the stream.
  stream->OnGetCertificate = [this](TObject*, TvoCertificate*& ACertificate, TvoCertificateList& AExtraCerts,
                                    bool& Handled) { DoGetCertificate(ACertificate, AExtraCerts, Handled); };
  // Both handlers capture this, so a stream handed to another owner must not raise events once the
  // component is gone.
  stream->OnVerifyPeer = [this](TObject*, TvoCertificate* ACertificate, const std::string& AStatusText,
                                int32_t AStatusCode,
                                bool& AVerified) { DoVerifyServer(ACertificate, AStatusText, AStatusCode, AVerified); };
  return stream;
}

std::unique_ptr<TvoNetworkStream> TvoTcpClientTls::CreateNetworkStream()
{
  // With a default port of 21, ctAutomatic gives TLS on port 990 but a plain stream on 21, which
  // StartExplicitTls accepts later.
  if (FUseTLS == ctImplicit || (FUseTLS == ctAutomatic && Port() != GetDefaultPort()))
    return CreateTlsStream();
  return TvoTcpClient::CreateNetworkStream();
}

TvoTlsSession TvoTcpClientTls::CurrentTlsSession()
{
  TvoTcpClientConnection& connection = GetConnection();
  // Without a stream the pointer stays null, both casts yield null and an empty session is
  // returned.
  TvoNetworkStream* stream = connection.HasNetworkStream() ? &connection.NetworkStream() : nullptr;
  // With implicit TLS through a SOCKS firewall the TLS stream runs inside the SOCKS one.
  while (auto* socks = dynamic_cast<TvoSocksNetworkStream*>(stream))
    stream = &socks->InnerStream();
  auto* tls = dynamic_cast<TvoTlsNetworkStream*>(stream);
  return tls ? tls->Session() : TvoTlsSession();
}

bool TvoTcpClientTls::StartExplicitTls()
{
  if (FUseTLS != ctExplicit && !(FUseTLS == ctAutomatic && Port() == GetDefaultPort()))
    return false;
  StartTls();
  return true;
}

void TvoTcpClientTls::StartTls()
{
  // This change outlasts the call, even a failed one, and fires OnChanged.
  if (FUseTLS == ctNone)
    SetUseTLS(ctExplicit);
  try {
    TvoTcpClientConnection& connection = GetConnection();
    // The TLS stream must be in place before ResumeSession continues on it.
    connection.SetNetworkStream(CreateTlsStream());
    connection.ResumeSession();
  } catch (...) {
    // A connection whose switch to TLS failed is no use to anyone: close it quietly.
    SetInExchange(true);
    // While InExchange is set, TvoTcpCommandClient::CloseConnection skips CloseSession, so no
    // goodbye command is tried on the half-switched connection.
    try {
      Close();
    } catch (const EvoSocketError&) {
      // The error of the switch is the one the caller needs.
    }
    SetInExchange(false);
    throw;
  }
}

void TvoTcpClientTls::DoGetCertificate(TvoCertificate*& ACertificate, TvoCertificateList& AExtraCerts, bool& Handled)
{
  // Calling a copy keeps the callable alive if the handler reassigns the event while it runs.
  if (const TvoGetCertificateEvent handler = OnGetCertificate)
    handler(this, ACertificate, AExtraCerts, Handled);
}

void TvoTcpClientTls::DoVerifyServer(TvoCertificate* ACertificate, const std::string& AStatusText, int32_t AStatusCode,
                                     bool& AVerified)
{
  // With no handler assigned, AVerified keeps the value the stream passed in.
  if (const TvoVerifyPeerEvent handler = OnVerifyServer)
    handler(this, ACertificate, AStatusText, AStatusCode, AVerified);
}

} // namespace vo
