#pragma once

#include "client/voTcpClient.h"
#include "platform/voExport.h"
#include "tls/voCertificate.h"
#include "tls/voSspiTls.h"
#include "tls/voTlsStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vo VOFTP_EXPORT {

/// When a client's connection runs over TLS.
enum TvoClientTlsMode : uint8_t {
  ctNone,      ///< never
  ctAutomatic, ///< explicit on the default port, implicit on any other
  ctImplicit,  ///< from the first byte
  ctExplicit,  ///< plain first, switched when the protocol allows (StartExplicitTls)
};

/// The TCP client component with TLS: implicit TLS at open, explicit TLS on an open
/// connection, and configured TLS streams for further connections. Every setter that
/// changes a value fires OnChanged. Used from one thread.
class TvoTcpClientTls : public TvoTcpClient {
public:
  explicit TvoTcpClientTls(TComponent* AOwner = nullptr);

  TvoClientTlsMode UseTLS() const noexcept { return FUseTLS; }
  virtual void SetUseTLS(TvoClientTlsMode AValue);
  /// Verification failures of the server's certificate to accept anyway.
  TvoCertificateVerifyFlags CertificateFlags() const noexcept { return FCertificateFlags; }
  void SetCertificateFlags(TvoCertificateVerifyFlags AValue);
  TvoCertificateChainVerifyFlags CertChainFlags() const noexcept { return FCertChainFlags; }
  void SetCertChainFlags(TvoCertificateChainVerifyFlags AValue);
  int32_t CertChainRetrievalTimeout() const noexcept { return FCertChainRetrievalTimeout; }
  void SetCertChainRetrievalTimeout(int32_t AValue);
  /// Protocol versions offered.
  TvoTlsFlags TLSFlags() const noexcept { return FTLSFlags; }
  void SetTLSFlags(TvoTlsFlags AValue);
  bool UseSystemTLSFlags() const noexcept { return FUseSystemTLSFlags; }
  void SetUseSystemTLSFlags(bool AValue);
  /// The root certificate goes with our own certificate chain.
  bool SendRootCertificate() const noexcept { return FSendRootCertificate; }
  void SetSendRootCertificate(bool AValue);
  /// Only TLS 1.2 and later with forward-secret AEAD suites.
  bool UseStrongCryptoAlgorithms() const noexcept { return FUseStrongCryptoAlgorithms; }
  void SetUseStrongCryptoAlgorithms(bool AValue);
  const std::string& SecurityPackage() const noexcept { return FSecurityPackage; }
  void SetSecurityPackage(const std::string& AValue);
  /// A PEM file of the certificate authorities that verify the server, for the connection
  /// to the server and every further TLS stream of this component; empty (the default)
  /// with TrustedCAFolder empty: the system trust store. A file that cannot be loaded
  /// fails the handshake with EvoSSPIError -11 naming it.
  const std::string& TrustedCAFile() const noexcept { return FTrustedAuthorities.CAFile; }
  void SetTrustedCAFile(const std::string& AValue);
  /// A folder of certificate authorities prepared with `openssl rehash` (or c_rehash), used
  /// as TrustedCAFile and beside it; empty: none.
  const std::string& TrustedCAFolder() const noexcept { return FTrustedAuthorities.CAFolder; }
  void SetTrustedCAFolder(const std::string& AValue);

  /// A certificate of our side is needed (the server asked for one, or a server-role
  /// stream of this component starts); the component never destroys what it is given.
  TvoGetCertificateEvent OnGetCertificate;
  /// Decides about the server after each handshake (Sender: this component).
  TvoVerifyPeerEvent OnVerifyServer;

  /// A new TLS stream with this component's settings, aimed at Server, whose events
  /// reach this component's dispatchers. The caller owns it.
  std::unique_ptr<TvoTlsNetworkStream> CreateTlsStream();
  /// A TLS stream for implicit TLS (ctImplicit, or ctAutomatic off the default port),
  /// else the plain one.
  std::unique_ptr<TvoNetworkStream> CreateNetworkStream() override;
  /// The TLS session of the connection to the server (empty while it runs without TLS),
  /// for further connections to offer for resumption.
  TvoTlsSession CurrentTlsSession();
  /// Switches the open connection to TLS when UseTLS asks for explicit TLS (ctExplicit, or
  /// ctAutomatic on the default port) and returns true; false (nothing done) otherwise.
  bool StartExplicitTls();
  /// Switches the open connection to TLS now (UseTLS ctNone becomes ctExplicit). On any
  /// failure the component is closed and the error passes on: the engine's EvoSSPIError,
  /// or EvoSocketError for a rejected server (code: the verification status) or a missing
  /// certificate (-9).
  virtual void StartTls();

  virtual void DoGetCertificate(TvoCertificate*& ACertificate, TvoCertificateList& AExtraCerts, bool& Handled);
  virtual void DoVerifyServer(TvoCertificate* ACertificate, const std::string& AStatusText, int32_t AStatusCode,
                              bool& AVerified);

private:
  template <typename T, typename U>
  void Store(T& AField, U&& AValue)
  {
    if (StoreIfChanged(AField, std::forward<U>(AValue)))
      DoChanged();
  }

  TvoClientTlsMode FUseTLS = ctNone;
  TvoCertificateVerifyFlags FCertificateFlags;
  TvoCertificateChainVerifyFlags FCertChainFlags;
  int32_t FCertChainRetrievalTimeout = 0;
  TvoTlsFlags FTLSFlags = kDefaultTlsFlags;
  bool FUseSystemTLSFlags = true;
  bool FSendRootCertificate = false;
  bool FUseStrongCryptoAlgorithms = false;
  std::string FSecurityPackage;
  TvoTrustedAuthorities FTrustedAuthorities;
};

} // namespace VOFTP_EXPORT
