#pragma once

#include "platform/voExport.h"
#include "platform/voSet.h"
#include "tls/voCertificate.h"
#include "tls/voSspi.h"
#include "tls/voTrustedAuthorities.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vo VOFTP_EXPORT {

class TStream;
class TMemoryStream;

/// Protocol versions a TLS engine may speak. SSL 2 and 3 cannot be offered any more and
/// are ignored; tfUseTLS is TLS 1.0.
enum TvoTlsFlag : uint8_t { tfUseSSL2, tfUseSSL3, tfUseTLS, tfUseTLS11, tfUseTLS12, tfUseTLS13 };
using TvoTlsFlags = TSet<TvoTlsFlag>;

/// What a new engine, stream or component offers: every version up to TLS 1.3, which every
/// current server speaks (the library picks the highest both sides allow).
inline constexpr TvoTlsFlags kDefaultTlsFlags = {tfUseTLS, tfUseTLS11, tfUseTLS12, tfUseTLS13};

/// A TLS session of an earlier connection that a new client connection can offer for
/// resumption. Copies share the session; an empty one offers nothing.
class TvoTlsSession {
public:
  struct TImpl;
  TvoTlsSession() = default;
  explicit TvoTlsSession(std::shared_ptr<TImpl> AImpl) : FImpl(std::move(AImpl)) {}

  /// True when a server could resume this session.
  bool IsResumable() const noexcept;
  TImpl* Impl() const noexcept { return FImpl.get(); }

private:
  std::shared_ptr<TImpl> FImpl;
};

/// A TLS engine. It never touches a socket: every step reads from and writes to memory
/// streams handed in by its driver and answers with a step result. Bytes handed to
/// Negotiate and Decrypt are always taken over whole; a partial handshake message or
/// record is kept inside the engine until the rest arrives. Not thread-safe.
class TvoTlsSspi : public TvoSspi {
public:
  struct TStreamSizes {
    uint32_t cbHeader = 0;
    uint32_t cbTrailer = 0;
    uint32_t cbMaximumMessage = 0;
    uint32_t cBuffers = 0;
    uint32_t cbBlockSize = 0;
  };

  ~TvoTlsSspi() override;

  /// Ends the session: FirstCall again, not verified. trSendCloseToken with the
  /// close-notify token in ABuffer (from 0) when there was a session, else trOk.
  virtual TvoTlsResult Shutdown(TMemoryStream& ABuffer) = 0;
  /// One handshake step over the peer's bytes in ABuffer (from its position). On
  /// trSendToken ABuffer holds the token to send (from 0); on trOk and trDoneWithExtraData
  /// it holds a final token to send, possibly empty (trDoneWithExtraData: application data
  /// waits in the engine for the next Decrypt). Errors raise EvoSSPIError.
  virtual TvoTlsResult Negotiate(TMemoryStream& ABuffer, TvoCertificateList& ACertificates, bool AUseCertificates) = 0;

  /// Record limits of the current session; EvoSSPIError -6 before the handshake is done.
  TStreamSizes GetStreamSizes();
  std::string GetPackageName() const;

  /// Encrypts ACount bytes from ASource's position into records appended to ADestination;
  /// ASource is left where it was and ADestination is positioned at the new records.
  /// Bytes the engine had to send anyway (renegotiation answers, key updates) come first.
  /// Raises EvoSSPIError while a renegotiation started by the peer is unfinished.
  TvoTlsResult Encrypt(TStream& ASource, TStream& ADestination, int64_t ACount);
  /// Decrypts the bytes from ASource's position to its end into ADestination; ARemainder
  /// (which may be ASource) comes back empty. trOk (nothing left pending), trPartialRecord
  /// (records decrypted, another still incomplete), trIncompleteRecord (nothing decrypted,
  /// a record incomplete), trRenegotiate (the engine has bytes to send: ask Negotiate for
  /// them), trPeerClosed (close-notify received).
  TvoTlsResult Decrypt(TStream& ASource, TStream& ADestination, TMemoryStream& ARemainder);

  void FreeCredentials() noexcept;
  void DeleteContext() noexcept;
  void FreePeerCertificate() noexcept;

  /// The last status: an error code of the TLS library, or after verification the
  /// verification error (0 when the peer passed).
  int32_t LastStatus() const noexcept { return FLastStatus; }
  /// The TLS library's text for the verification result ("ok" when it passed).
  const std::string& LastStatusText() const noexcept { return FLastStatusText; }
  TvoCertificate* PeerCertificate() const noexcept { return FPeerCertificate.get(); }
  bool Verified() const noexcept { return FVerified; }

  TvoCertificateVerifyFlags CertificateFlags() const noexcept { return FCertificateFlags; }
  void SetCertificateFlags(TvoCertificateVerifyFlags AValue) noexcept { FCertificateFlags = AValue; }
  TvoTlsFlags TLSFlags() const noexcept { return FTLSFlags; }
  void SetTLSFlags(TvoTlsFlags AValue) noexcept { FTLSFlags = AValue; }
  const std::string& SecurityPackage() const noexcept { return FSecurityPackage; }
  void SetSecurityPackage(const std::string& AValue) { FSecurityPackage = AValue; }
  bool SendRootCertificate() const noexcept { return FSendRootCertificate; }
  void SetSendRootCertificate(bool AValue) noexcept { FSendRootCertificate = AValue; }
  bool UseStrongCryptoAlgorithms() const noexcept { return FUseStrongCryptoAlgorithms; }
  void SetUseStrongCryptoAlgorithms(bool AValue) noexcept { FUseStrongCryptoAlgorithms = AValue; }
  TvoCertificateChainVerifyFlags CertChainFlags() const noexcept { return FCertChainFlags; }
  void SetCertChainFlags(TvoCertificateChainVerifyFlags AValue) noexcept { FCertChainFlags = AValue; }
  /// Kept for callers: chains are built from the local trust store, without retrieval.
  int32_t CertChainRetrievalTimeout() const noexcept { return FCertChainRetrievalTimeout; }
  void SetCertChainRetrievalTimeout(int32_t AValue) noexcept { FCertChainRetrievalTimeout = AValue; }
  /// The authorities a client verifies the server against (default: the system store).
  const TvoTrustedAuthorities& TrustedAuthorities() const noexcept { return FTrustedAuthorities; }
  void SetTrustedAuthorities(const TvoTrustedAuthorities& AValue) { FTrustedAuthorities = AValue; }
  /// Kept for callers; has no effect on the engine.
  bool UseSystemTLSFlags() const noexcept { return FUseSystemTLSFlags; }
  void SetUseSystemTLSFlags(bool AValue) noexcept { FUseSystemTLSFlags = AValue; }

  /// The current session (after the handshake; after Shutdown the last one).
  TvoTlsSession Session() const;
  /// True when the handshake resumed an offered session.
  bool SessionReused() const noexcept;
  /// True while a handshake runs, also one the peer started after the first (a TLS 1.2
  /// renegotiation, which must be read to its end before Encrypt can send again).
  bool HandshakeInProgress() const noexcept;
  /// The negotiated protocol ("TLSv1.3") and cipher suite; empty before the handshake.
  std::string ProtocolName() const;
  std::string CipherName() const;

  struct TImpl;

protected:
  explicit TvoTlsSspi(bool AServer);

  /// Creates the library's context and connection object with the current settings.
  void CreateContext();
  /// The certificate settings of the credential record: false (nothing applied) when
  /// certificates are neither given nor to be used.
  bool AcquireCredentials(TvoCertificateList& ACertificates, bool AUseCertificates);
  /// Feeds the bytes of ABuffer from its position into the engine and empties ABuffer.
  void TakeInput(TMemoryStream& ABuffer);
  /// Runs the library's handshake: trOk/trDoneWithExtraData when done, trSendToken or
  /// trNeedMoreData while it goes on, trNeedCertificate when a certificate was asked for.
  TvoTlsResult RunHandshake(TMemoryStream& ABuffer);
  /// After the handshake: hands over what the engine must send (trOk), trDoneWithExtraData
  /// when received bytes wait for Decrypt.
  TvoTlsResult FinishStep(TMemoryStream& ABuffer);
  /// Shutdown for both roles: the close-notify token when a session is up, then release.
  TvoTlsResult ShutdownSession(TMemoryStream& ABuffer);
  /// SSL_read until the input runs dry (false) or the peer's close-notify (true); sets
  /// ADecrypted when application bytes reached ADestination.
  bool ReadRecords(TStream& ADestination, bool& ADecrypted);
  bool HasContext() const noexcept;
  bool HandshakeDone() const noexcept;
  void SetPeerCertificateFromSession();

  std::unique_ptr<TImpl> FImpl;
  int32_t FPackageIndex = 0;
  TStreamSizes FStreamSizes;
  int32_t FLastStatus = 0;
  std::string FLastStatusText;
  std::unique_ptr<TvoCertificate> FPeerCertificate;
  bool FVerified = false;
  bool FFirstCall = true;
  TvoCertificateVerifyFlags FCertificateFlags;
  TvoTlsFlags FTLSFlags = kDefaultTlsFlags;
  std::string FSecurityPackage;
  bool FSendRootCertificate = false;
  bool FUseStrongCryptoAlgorithms = false;
  TvoCertificateChainVerifyFlags FCertChainFlags;
  int32_t FCertChainRetrievalTimeout = 0;
  bool FUseSystemTLSFlags = true;
  TvoTrustedAuthorities FTrustedAuthorities;
};

/// The client role: sends the first token, verifies the server after the handshake
/// against the trusted authorities and TargetName (the verdict in Verified and LastStatus;
/// the decision is the driver's), and offers an earlier session when told to.
class TvoTlsClientSspi : public TvoTlsSspi {
public:
  TvoTlsClientSspi();

  TvoTlsResult Shutdown(TMemoryStream& ABuffer) override;
  TvoTlsResult Negotiate(TMemoryStream& ABuffer, TvoCertificateList& ACertificates, bool AUseCertificates) override;

  /// The server's name for SNI and the name check; the current date-time as a number
  /// until set.
  const std::string& TargetName() const noexcept { return FTargetName; }
  void SetTargetName(const std::string& AValue) { FTargetName = AValue; }
  /// A session to offer for resumption by the next handshake (empty: none).
  void SetSessionToResume(TvoTlsSession ASession) { FSessionToResume = std::move(ASession); }

protected:
  /// Verifies the server's chain and name at the connection's security level (at least 2:
  /// keys below 2048 bits and SHA-1 signatures fail); the name is matched against the
  /// subjectAltName only, never the subject's common name. False with LastStatus the first
  /// failure that CertificateFlags do not ignore.
  bool VerifyServer();

private:
  std::string FTargetName;
  TvoTlsSession FSessionToResume;
};

/// The server role: needs a certificate with its private key (trNeedCertificate until
/// given), asks for a client certificate when RequireClientCertificate.
class TvoTlsServerSspi : public TvoTlsSspi {
public:
  TvoTlsServerSspi();

  TvoTlsResult Shutdown(TMemoryStream& ABuffer) override;
  TvoTlsResult Negotiate(TMemoryStream& ABuffer, TvoCertificateList& ACertificates, bool AUseCertificates) override;

  bool RequireClientCertificate() const noexcept { return FRequireClientCertificate; }
  void SetRequireClientCertificate(bool AValue) noexcept { FRequireClientCertificate = AValue; }

private:
  bool FRequireClientCertificate = false;
};

} // namespace VOFTP_EXPORT
