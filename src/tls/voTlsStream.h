#pragma once

#include "net/voNetworkStream.h"
#include "platform/voExport.h"
#include "platform/voStream.h"
#include "tls/voCertificate.h"
#include "tls/voSspiTls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vo VOFTP_EXPORT {

/// Asks for a certificate of our side: set ACertificate (and/or add to AExtraCerts); the
/// handler keeps ownership. Handled has no effect on what follows.
using TvoGetCertificateEvent =
  std::function<void(TObject* Sender, TvoCertificate*& ACertificate, TvoCertificateList& AExtraCerts, bool& Handled)>;
/// Decides about the peer after the handshake: AVerified arrives as the verdict of the
/// verification (AStatusCode 0 when it passed); leaving it false fails the connection.
using TvoVerifyPeerEvent = std::function<void(TObject* Sender, TvoCertificate* ACertificate,
                                              const std::string& AStatusText, int32_t AStatusCode, bool& AVerified)>;

/// The network stream with TLS in it: the handshake, the records and the close-notify
/// run through the connection's ordinary reads and writes, driven by the pending action.
/// Client role from Connect or a resumed session, server role from Accept. Used by one
/// thread; only the engine reference is guarded.
class TvoTlsNetworkStream : public TvoNetworkStream {
public:
  TvoTlsNetworkStream();
  ~TvoTlsNetworkStream() override;

  void CopyStateFrom(TvoNetworkStream& ASource) override;
  void CloseSession(bool ANotifyPeer) override;
  void NotifyReady() override;
  bool Read(TStream* ADestination) override;
  bool Write(TStream* ASource) override;
  int32_t GetReadChunkSize() override;
  /// 0: what arrives is records, not the bytes a Read brings.
  int32_t PeekBuffer(void* /*ABuffer*/, int32_t /*ASize*/) override { return 0; }
  int32_t GetWriteChunkSize() override;
  bool IsTransferComplete() override;
  void ResetProgress() override;
  void AddProgress(int64_t ACount) override;
  void BeginClientSession() override;
  void BeginServerSession() override;

  /// The engine of the current session; none before the first.
  TvoTlsSspi* Engine();
  TvoTlsResult State() const noexcept { return FState; }
  /// Encrypted bytes moved since ResetProgress.
  int64_t RawBytes() const noexcept { return FRawBytes; }
  /// Decrypted bytes held for the next read (at most about one socket call's worth).
  int64_t PlainBytesHeld() { return FPlainBuffer.Size(); }

  /// A session of an earlier stream to offer when the next client session begins.
  void SetSessionToResume(TvoTlsSession ASession) { FSessionToResume = std::move(ASession); }
  /// The current (or last) session, to offer on a further connection.
  TvoTlsSession Session();
  /// True when the server resumed the offered session.
  bool SessionReused();

  TvoCertificateVerifyFlags CertificateFlags() const noexcept { return FCertificateFlags; }
  void SetCertificateFlags(TvoCertificateVerifyFlags AValue);
  TvoCertificateChainVerifyFlags CertChainFlags() const noexcept { return FCertChainFlags; }
  void SetCertChainFlags(TvoCertificateChainVerifyFlags AValue);
  int32_t CertChainRetrievalTimeout() const noexcept { return FCertChainRetrievalTimeout; }
  void SetCertChainRetrievalTimeout(int32_t AValue);
  TvoTlsFlags TLSFlags() const noexcept { return FTLSFlags; }
  void SetTLSFlags(TvoTlsFlags AValue);
  bool UseSystemTLSFlags() const noexcept { return FUseSystemTLSFlags; }
  void SetUseSystemTLSFlags(bool AValue);
  bool SendRootCertificate() const noexcept { return FSendRootCertificate; }
  void SetSendRootCertificate(bool AValue);
  bool UseStrongCryptoAlgorithms() const noexcept { return FUseStrongCryptoAlgorithms; }
  void SetUseStrongCryptoAlgorithms(bool AValue);
  const std::string& SecurityPackage() const noexcept { return FSecurityPackage; }
  void SetSecurityPackage(const std::string& AValue);
  const std::string& TargetName() const noexcept { return FTargetName; }
  void SetTargetName(const std::string& AValue);
  /// The authorities the server is verified against (default: the system store).
  const TvoTrustedAuthorities& TrustedAuthorities() const noexcept { return FTrustedAuthorities; }
  void SetTrustedAuthorities(const TvoTrustedAuthorities& AValue);
  bool RequireClientCertificate() const noexcept { return FRequireClientCertificate; }
  void SetRequireClientCertificate(bool AValue) noexcept { FRequireClientCertificate = AValue; }

  TvoGetCertificateEvent OnGetCertificate;
  TvoVerifyPeerEvent OnVerifyPeer;

protected:
  /// One handshake step over WorkBuffer; application bytes that came with the end of the
  /// handshake go to ADestination (PlainBuffer when none).
  void Negotiate(TStream* ADestination);
  void ProcessIncoming(TMemoryStream& AReceived, TStream* ADestination);
  /// Sends OutBuffer, refilled first (when empty) with the token in WorkBuffer or with
  /// ACount encrypted bytes of ASource; false when the socket took not all of it.
  bool SendPending(TStream* ASource, int64_t ACount);
  /// Moves the token in WorkBuffer into the empty OutBuffer.
  void TakeToken();
  /// Sends OutBuffer as it is; false when the socket took not all of it.
  bool WriteOutBuffer();
  /// Accepts the peer once per engine, or raises EvoSocketError with the verdict.
  void VerifyPeer();
  int32_t GetRecordOverhead();
  void FreeEngine();

private:
  template <typename TApply>
  void ApplyToEngine(TApply AApply);
  void ConfigureEngine(TvoTlsSspi& AEngine);
  TvoTlsSspi& RequireEngine();
  void DecryptWork(TStream* ADestination);
  /// Plain bytes the connection's ExpectedSize still allows; -1 without a limit.
  int64_t PlainBytesAllowed();
  /// Moves at most AAllowed (all when negative) bytes of PlainBuffer to ADestination and
  /// reports them as progress.
  int64_t HandOverPlain(TStream& ADestination, int64_t AAllowed);
  /// One socket call, its records processed and their plain bytes handed over (to
  /// ADestination, else kept in PlainBuffer); false when the socket had nothing or closed.
  bool ReceiveOnce(TStream* ADestination);
  /// Reports ACount plain bytes to the connection in steps of its BatchSize.
  void ReportPlainBytes(int64_t ACount);
  void SendFinalToken();
  int32_t WithRecordOverhead(int32_t APlainChunk);

  TMemoryStream FPlainBuffer;
  TMemoryStream FOutBuffer;
  TMemoryStream FWorkBuffer;
  std::vector<uint8_t> FReceiveChunk; // what one socket call receives into
  TMemoryStream FReceiveBuffer;       // one socket call's bytes, kept between calls for its memory
  std::unique_ptr<TvoTlsSspi> FEngine;
  TvoTlsResult FState = trOk;
  int32_t FRecordOverhead = 0;
  bool FHandshakePending = false;
  bool FSessionClosed = false; // CloseSession ran; what still arrives is dropped
  int64_t FPendingCount = 0;   // plain bytes of the slice in OutBuffer
  int32_t FPendingChunk = 1;   // the batch its progress is reported in
  TvoCertificateVerifyFlags FCertificateFlags;
  std::string FTargetName;
  TvoTlsFlags FTLSFlags = kDefaultTlsFlags;
  bool FPeerAccepted = false;
  bool FReadyNotified = false;
  bool FRequireClientCertificate = false;
  std::mutex FLock;
  int64_t FRawBytes = 0;
  std::string FSecurityPackage;
  bool FUseStrongCryptoAlgorithms = false;
  bool FSendRootCertificate = false;
  TvoCertificateChainVerifyFlags FCertChainFlags;
  int32_t FCertChainRetrievalTimeout = 0;
  bool FUseSystemTLSFlags = true;
  TvoTlsSession FSessionToResume;
  TvoTrustedAuthorities FTrustedAuthorities;
};

} // namespace VOFTP_EXPORT
