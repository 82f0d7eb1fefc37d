#include "tls/voTlsStream.h"

#include "net/voConnection.h"
#include "net/voSocketUtils.h"
#include "platform/voDateTime.h"
#include "platform/voFormat.h"
#include "platform/voSocketApi.h"
#include "platform/voSystemError.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vo {

namespace {

constexpr int32_t kNoLocalCertificate = -9;
constexpr int64_t kMaximumRecord = 16384;
// Plain bytes encrypted for one socket call when batches are small: four full records.
// Larger slices measured no faster, their records being out of the cache by the time the
// send copies them.
constexpr int32_t kSliceSize = 4 * kMaximumRecord;

/// Empties a buffer but keeps its memory for the next record.
void Empty(TMemoryStream& AStream)
{
  AStream.SetSize(0);
  AStream.SetPosition(0);
}

int64_t UnreadBytes(TStream& AStream)
{
  return AStream.Size() - AStream.Position();
}

} // namespace

TvoTlsNetworkStream::TvoTlsNetworkStream() : FTargetName(Format("%.15g", Now())) {}

TvoTlsNetworkStream::~TvoTlsNetworkStream() = default;

TvoTlsSspi* TvoTlsNetworkStream::Engine()
{
  std::lock_guard<std::mutex> guard(FLock);
  return FEngine.get();
}

template <typename TApply>
void TvoTlsNetworkStream::ApplyToEngine(TApply AApply)
{
  if (TvoTlsSspi* engine = Engine())
    AApply(*engine);
}

void TvoTlsNetworkStream::SetCertificateFlags(TvoCertificateVerifyFlags AValue)
{
  FCertificateFlags = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) { AEngine.SetCertificateFlags(AValue); });
}

void TvoTlsNetworkStream::SetCertChainFlags(TvoCertificateChainVerifyFlags AValue)
{
  FCertChainFlags = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) { AEngine.SetCertChainFlags(AValue); });
}

void TvoTlsNetworkStream::SetCertChainRetrievalTimeout(int32_t AValue)
{
  FCertChainRetrievalTimeout = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) { AEngine.SetCertChainRetrievalTimeout(AValue); });
}

void TvoTlsNetworkStream::SetTLSFlags(TvoTlsFlags AValue)
{
  FTLSFlags = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) { AEngine.SetTLSFlags(AValue); });
}

void TvoTlsNetworkStream::SetUseSystemTLSFlags(bool AValue)
{
  FUseSystemTLSFlags = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) { AEngine.SetUseSystemTLSFlags(AValue); });
}

void TvoTlsNetworkStream::SetSendRootCertificate(bool AValue)
{
  FSendRootCertificate = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) { AEngine.SetSendRootCertificate(AValue); });
}

void TvoTlsNetworkStream::SetUseStrongCryptoAlgorithms(bool AValue)
{
  FUseStrongCryptoAlgorithms = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) { AEngine.SetUseStrongCryptoAlgorithms(AValue); });
}

void TvoTlsNetworkStream::SetSecurityPackage(const std::string& AValue)
{
  FSecurityPackage = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) { AEngine.SetSecurityPackage(AValue); });
}

void TvoTlsNetworkStream::SetTrustedAuthorities(const TvoTrustedAuthorities& AValue)
{
  FTrustedAuthorities = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) { AEngine.SetTrustedAuthorities(AValue); });
}

void TvoTlsNetworkStream::SetTargetName(const std::string& AValue)
{
  FTargetName = AValue;
  ApplyToEngine([&](TvoTlsSspi& AEngine) {
    if (auto* client = dynamic_cast<TvoTlsClientSspi*>(&AEngine))
      client->SetTargetName(AValue);
  });
}

void TvoTlsNetworkStream::ConfigureEngine(TvoTlsSspi& AEngine)
{
  AEngine.SetCertificateFlags(FCertificateFlags);
  AEngine.SetCertChainFlags(FCertChainFlags);
  AEngine.SetCertChainRetrievalTimeout(FCertChainRetrievalTimeout);
  AEngine.SetTLSFlags(FTLSFlags);
  AEngine.SetUseSystemTLSFlags(FUseSystemTLSFlags);
  AEngine.SetSendRootCertificate(FSendRootCertificate);
  AEngine.SetUseStrongCryptoAlgorithms(FUseStrongCryptoAlgorithms);
  AEngine.SetSecurityPackage(FSecurityPackage);
  AEngine.SetTrustedAuthorities(FTrustedAuthorities);
}

void TvoTlsNetworkStream::CopyStateFrom(TvoNetworkStream& ASource)
{
  TvoNetworkStream::CopyStateFrom(ASource);
  auto* source = dynamic_cast<TvoTlsNetworkStream*>(&ASource);
  if (!source)
    return;
  FTargetName = source->FTargetName;
  FCertificateFlags = source->FCertificateFlags;
  FCertChainFlags = source->FCertChainFlags;
  FCertChainRetrievalTimeout = source->FCertChainRetrievalTimeout;
  FTLSFlags = source->FTLSFlags;
  FUseSystemTLSFlags = source->FUseSystemTLSFlags;
  FSendRootCertificate = source->FSendRootCertificate;
  FUseStrongCryptoAlgorithms = source->FUseStrongCryptoAlgorithms;
  FRequireClientCertificate = source->FRequireClientCertificate;
  FSecurityPackage = source->FSecurityPackage;
  FTrustedAuthorities = source->FTrustedAuthorities;
}

void TvoTlsNetworkStream::FreeEngine()
{
  FEngine.reset();
  FPeerAccepted = false;
  FReadyNotified = false;
}

void TvoTlsNetworkStream::BeginClientSession()
{
  FSessionClosed = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FreeEngine();
    auto engine = std::make_unique<TvoTlsClientSspi>();
    engine->SetTargetName(FTargetName);
    engine->SetSessionToResume(FSessionToResume);
    ConfigureEngine(*engine);
    FEngine = std::move(engine);
  }
  Empty(FWorkBuffer);
  FState = trOk;
  FHandshakePending = true;
  RequestAction(TvoPendingAction::paWrite);
}

void TvoTlsNetworkStream::BeginServerSession()
{
  FSessionClosed = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FreeEngine();
    auto engine = std::make_unique<TvoTlsServerSspi>();
    engine->SetRequireClientCertificate(FRequireClientCertificate);
    ConfigureEngine(*engine);
    FEngine = std::move(engine);
  }
  Empty(FWorkBuffer);
  FState = trWaitPeer;
  FHandshakePending = false;
  RequestAction(TvoPendingAction::paRead);
}

TvoTlsSession TvoTlsNetworkStream::Session()
{
  TvoTlsSspi* engine = Engine();
  return engine ? engine->Session() : TvoTlsSession();
}

bool TvoTlsNetworkStream::SessionReused()
{
  TvoTlsSspi* engine = Engine();
  return engine && engine->SessionReused();
}

bool TvoTlsNetworkStream::Write(TStream* ASource)
{
  ClearPendingAction();
  if (FHandshakePending) {
    FHandshakePending = false;
    Negotiate(nullptr);
    if (FState != trOk) {
      RequestAction(TvoPendingAction::paRead);
      return true;
    }
    // A renegotiation answer went out first; the caller's data follows (nothing is dropped).
    if (!ASource)
      return true;
  }
  if (!ASource) {
    const bool ok = SendPending(nullptr, 0);
    if (!ok)
      RequestAction(TvoPendingAction::paWrite);
    return ok;
  }
  const int32_t batch = Connection()->BatchSize();
  if (batch < 1 && UnreadBytes(*ASource) > 0)
    RaiseSocketCheck(seInvalidBatchSize); // slices of nothing would never end
  bool ok = true;
  // The source's size is asked once a slice: it may grow or shrink while it is sent.
  for (int64_t unread = UnreadBytes(*ASource); ok && unread > 0; unread = UnreadBytes(*ASource)) {
    if (FOutBuffer.Size() > 0) {
      ok = SendPending(nullptr, 0);
    } else {
      // The plain slice: several batches, one batch, or less when ExpectedSize leaves
      // less to send.
      const int32_t chunk = TvoNetworkStream::GetWriteChunkSize();
      if (chunk <= 0)
        break;
      FPendingChunk = chunk;
      FPendingCount = std::min<int64_t>(unread, SocketCallSize(chunk, kSliceSize));
      ok = SendPending(ASource, FPendingCount);
    }
    if (ok && FPendingCount > 0) {
      // Progress is reported batch by batch, as the slice would have gone without batching.
      for (int64_t counted = 0; counted < FPendingCount; counted += FPendingChunk)
        TvoNetworkStream::AddProgress(std::min<int64_t>(FPendingChunk, FPendingCount - counted));
      ASource->Seek(FPendingCount, TSeekOrigin::soCurrent);
      FPendingCount = 0;
    }
  }
  return ok;
}

bool TvoTlsNetworkStream::SendPending(TStream* ASource, int64_t ACount)
{
  if (FOutBuffer.Size() == 0) {
    if (FState == trSendToken || FState == trSendCloseToken)
      TakeToken();
    else if (ASource && ACount > 0)
      RequireEngine().Encrypt(*ASource, FOutBuffer, ACount);
    FOutBuffer.SetPosition(0);
  }
  return WriteOutBuffer();
}

void TvoTlsNetworkStream::TakeToken()
{
  std::swap(FOutBuffer, FWorkBuffer);
  Empty(FWorkBuffer);
  FOutBuffer.SetPosition(0);
}

bool TvoTlsNetworkStream::WriteOutBuffer()
{
  const bool ok = TvoNetworkStream::Write(&FOutBuffer);
  if (ok)
    Empty(FOutBuffer);
  return ok;
}

bool TvoTlsNetworkStream::Read(TStream* ADestination)
{
  ClearPendingAction();
  SetEndOfData(false);
  if (ADestination && FPlainBuffer.Size() > 0)
    HandOverPlain(*ADestination, PlainBytesAllowed());
  // The socket is read even after bytes kept from earlier were handed over: the socket's
  // read notification may have been used up already, and only a receive brings it back.
  // Each receive is decrypted and handed over before the next, so that memory stays at
  // one socket call's worth and progress and an abort are seen call by call.
  while (!(ADestination && IsAbortedOrComplete()) && ReceiveOnce(ADestination)) {
    // Without a reader only the protocol moves on: one receive, so that at most one socket
    // call's worth of data waits for the reader. A handshake step also takes one.
    if (!ADestination || (FState != trOk && FState != trIncompleteRecord))
      break;
  }
  SetHasBufferedData(FPlainBuffer.Size() > 0);
  switch (FState) {
  case trRenegotiate:
    RequestAction(TvoPendingAction::paWrite);
    break;
  case trOk:
  case trNoProgress:
  case trPeerClosed:
    break;
  case trIncompleteRecord:
    // The rest of a record is waited for only by a reader whose transfer still wants bytes;
    // a protocol step (after the handshake) leaves it to the next read.
    if (ADestination && !IsTransferComplete())
      RequestAction(TvoPendingAction::paRead);
    break;
  default:
    RequestAction(TvoPendingAction::paRead);
    break;
  }
  return true;
}

bool TvoTlsNetworkStream::ReceiveOnce(TStream* ADestination)
{
  const int32_t wanted = GetReadChunkSize();
  if (wanted <= 0)
    return false; // ExpectedSize reached: receiving nothing would look like the peer closing
  const int32_t callSize = SocketCallSize(wanted, kReceiveCallSize);
  // Grown once: the socket call fills only part of it, so it is not cleared for each call.
  if (FReceiveChunk.size() < static_cast<size_t>(callSize))
    FReceiveChunk.resize(static_cast<size_t>(callSize));
  const int32_t received = ReceiveBuffer(FReceiveChunk.data(), callSize);
  if (received <= 0) {
    if (received == 0) {
      SetCloseRequired(true);
      SetEndOfData(true);
      return false;
    }
    const int32_t error = LastSocketError();
    if (error == wsa::WSAEWOULDBLOCK)
      return false;
    RaiseSocketError(error);
  }
  Empty(FReceiveBuffer);
  FReceiveBuffer.WriteBuffer(FReceiveChunk.data(), received);
  FReceiveBuffer.SetPosition(0);
  AddProgress(received);
  // Records are decrypted straight into the reader's destination unless a length limit
  // may leave some of their bytes for a later read.
  const bool direct = ADestination && PlainBytesAllowed() < 0;
  const int64_t start = direct ? ADestination->Position() : 0;
  ProcessIncoming(FReceiveBuffer, direct ? ADestination : &FPlainBuffer);
  Empty(FReceiveBuffer);
  if (direct)
    ReportPlainBytes(ADestination->Position() - start);
  else if (ADestination)
    HandOverPlain(*ADestination, PlainBytesAllowed());
  return true;
}

void TvoTlsNetworkStream::ReportPlainBytes(int64_t ACount)
{
  // Batch by batch, as a plain receive of the same bytes reports them.
  const int64_t batch = std::max<int32_t>(1, Connection()->BatchSize());
  for (int64_t counted = 0; counted < ACount; counted += batch)
    TvoNetworkStream::AddProgress(std::min(batch, ACount - counted));
}

int64_t TvoTlsNetworkStream::PlainBytesAllowed()
{
  const int64_t expected = Connection() ? Connection()->ExpectedSize() : -1;
  return expected < 0 ? -1 : std::max<int64_t>(0, expected - BytesTransferred());
}

int64_t TvoTlsNetworkStream::HandOverPlain(TStream& ADestination, int64_t AAllowed)
{
  const int64_t held = FPlainBuffer.Size();
  const int64_t count = AAllowed < 0 ? held : std::min(held, AAllowed);
  ADestination.WriteBuffer(FPlainBuffer.Memory(), count);
  // The rest moves to the front; new records are appended behind it.
  const int64_t rest = held - count;
  if (rest > 0 && count > 0)
    std::memmove(FPlainBuffer.Memory(), FPlainBuffer.Memory() + count, static_cast<size_t>(rest));
  FPlainBuffer.SetSize(rest);
  FPlainBuffer.SetPosition(rest);
  ReportPlainBytes(count);
  return count;
}

void TvoTlsNetworkStream::ProcessIncoming(TMemoryStream& AReceived, TStream* ADestination)
{
  // After our close-notify the peer may still send tickets, data or its own close-notify;
  // the session is gone, so they are dropped while the connection waits for its close.
  if (FSessionClosed)
    return;
  // The engine keeps an incomplete record itself, so its continuation needs no appending.
  const bool workEmpty = FWorkBuffer.Size() == 0;
  switch (FState == trIncompleteRecord && workEmpty ? trOk : FState) {
  case trOk:
  case trWaitPeer:
    std::swap(FWorkBuffer, AReceived); // the buffers trade places, so no memory is given back
    FWorkBuffer.SetPosition(0);
    Empty(AReceived);
    if (FState == trWaitPeer) {
      Negotiate(ADestination);
      return;
    }
    break;
  case trPeerClosed:
    return; // nothing may follow the peer's close-notify
  default: {
    // Also bytes that arrive before a pending token or renegotiation answer went out are
    // kept: they belong to the session and are processed in order.
    const int64_t position = FWorkBuffer.Position();
    FWorkBuffer.Seek(0, TSeekOrigin::soEnd);
    FWorkBuffer.WriteBuffer(AReceived.Memory(), AReceived.Size());
    FWorkBuffer.SetPosition(position);
    if (FState == trNeedMoreData) {
      Negotiate(ADestination);
      return;
    }
    break;
  }
  }
  DecryptWork(ADestination);
}

TvoTlsSspi& TvoTlsNetworkStream::RequireEngine()
{
  // Bytes before any session began cannot be TLS records of ours.
  TvoTlsSspi* engine = Engine();
  if (!engine)
    RaiseSspiError(-6);
  return *engine;
}

void TvoTlsNetworkStream::DecryptWork(TStream* ADestination)
{
  FState = RequireEngine().Decrypt(FWorkBuffer, ADestination ? *ADestination : FPlainBuffer, FWorkBuffer);
  switch (FState) {
  case trOk:
    Empty(FWorkBuffer);
    break;
  case trRenegotiate:
    Empty(FWorkBuffer);
    FHandshakePending = true;
    break;
  case trPartialRecord:
    FState = trIncompleteRecord;
    break;
  case trPeerClosed:
    SetCloseRequired(true);
    break;
  default:
    break;
  }
}

void TvoTlsNetworkStream::SendFinalToken()
{
  // What the engine must still send when the handshake ends (the server's last flight,
  // a TLS 1.3 client's Finished).
  if (FWorkBuffer.Size() == 0)
    return;
  // Bytes still waiting in OutBuffer go first; the token then waits in WorkBuffer.
  if (FOutBuffer.Size() == 0)
    TakeToken();
  if (!WriteOutBuffer())
    RequestAction(TvoPendingAction::paWrite);
}

void TvoTlsNetworkStream::Negotiate(TStream* ADestination)
{
  TvoCertificateList certificates(false);
  FRecordOverhead = 0;
  TvoTlsSspi& engine = RequireEngine();
  FState = engine.Negotiate(FWorkBuffer, certificates, false);
  if (FState == trNeedCertificate) {
    if (const TvoGetCertificateEvent handler = OnGetCertificate) {
      TvoCertificate* certificate = nullptr;
      bool handled = false;
      handler(this, certificate, certificates, handled);
      if (certificate)
        certificates.Add(certificate);
    }
    FState = engine.Negotiate(FWorkBuffer, certificates, true);
  }
  if (FState == trNeedCertificate)
    RaiseSocketError("Error querying local certificate", kNoLocalCertificate);
  const bool done = FState == trOk || FState == trDoneWithExtraData;
  if (done)
    VerifyPeer();

  switch (FState) {
  case trSendToken:
    if (!SendPending(nullptr, 0))
      RequestAction(TvoPendingAction::paWrite);
    FState = trWaitPeer;
    break;
  case trDoneWithExtraData:
    SendFinalToken();
    Empty(FWorkBuffer);
    DecryptWork(ADestination);
    if (FState != trIncompleteRecord && FState != trPeerClosed && FState != trRenegotiate)
      FState = trOk;
    break;
  case trOk:
    SendFinalToken();
    break;
  default:
    break;
  }
  if (FState != trOk && FState != trSendToken && FState != trNeedMoreData && FState != trIncompleteRecord &&
      FState != trWaitPeer)
    Empty(FWorkBuffer);
  // Ready once per session, as soon as the handshake is through.
  if (done && !FReadyNotified) {
    FReadyNotified = true;
    TvoNetworkStream::NotifyReady();
  }
}

void TvoTlsNetworkStream::VerifyPeer()
{
  if (FPeerAccepted)
    return;
  TvoTlsSspi& engine = RequireEngine();
  FPeerAccepted = engine.Verified();
  const std::string text = engine.LastStatusText();
  const int32_t code = engine.LastStatus();
  if (const TvoVerifyPeerEvent handler = OnVerifyPeer)
    handler(this, engine.PeerCertificate(), text, code, FPeerAccepted);
  if (!FPeerAccepted)
    RaiseSocketError(text, code);
}

void TvoTlsNetworkStream::CloseSession(bool ANotifyPeer)
{
  ClearPendingAction();
  FState = trOk;
  Empty(FWorkBuffer);
  if (TvoTlsSspi* engine = Engine()) {
    try {
      FState = engine->Shutdown(FWorkBuffer);
    } catch (const EvoSSPIError&) {
      // A session that cannot be shut down cleanly is closed all the same.
    }
  }
  if (ANotifyPeer && FState == trSendCloseToken) {
    try {
      if (!SendPending(nullptr, 0))
        RequestAction(TvoPendingAction::paWrite);
    } catch (const EvoSocketError&) {
      // The peer may be gone already; the close goes on.
    }
  }
  FHandshakePending = false;
  FState = trOk;
  FSessionClosed = true;
}

void TvoTlsNetworkStream::NotifyReady()
{
  // Readiness is reported by Negotiate once the handshake is through.
}

int32_t TvoTlsNetworkStream::GetRecordOverhead()
{
  if (FRecordOverhead == 0 && FState == trOk) {
    if (TvoTlsSspi* engine = Engine()) {
      try {
        const auto sizes = engine->GetStreamSizes();
        FRecordOverhead = static_cast<int32_t>(sizes.cbHeader + sizes.cbTrailer);
      } catch (const EvoSSPIError&) {
        FRecordOverhead = 0;
      }
    }
  }
  return FRecordOverhead;
}

int32_t TvoTlsNetworkStream::WithRecordOverhead(int32_t APlainChunk)
{
  // Every record of a slice carries its own header and trailer.
  const int64_t records = std::max<int64_t>(1, (APlainChunk + kMaximumRecord - 1) / kMaximumRecord);
  return static_cast<int32_t>(APlainChunk + records * GetRecordOverhead());
}

int32_t TvoTlsNetworkStream::GetReadChunkSize()
{
  int64_t plain = TvoNetworkStream::GetReadChunkSize();
  // Decrypted bytes waiting for a later read count against the limit: a receive beyond
  // it would only pile up more of them.
  const int64_t allowed = PlainBytesAllowed();
  if (allowed >= 0)
    plain = std::min(plain, allowed - FPlainBuffer.Size());
  return plain <= 0 ? 0 : WithRecordOverhead(static_cast<int32_t>(plain));
}

int32_t TvoTlsNetworkStream::GetWriteChunkSize()
{
  return WithRecordOverhead(TvoNetworkStream::GetWriteChunkSize());
}

bool TvoTlsNetworkStream::IsTransferComplete()
{
  // Plain bytes only: counting encrypted bytes could end a transfer inside its last record.
  return TvoNetworkStream::IsTransferComplete();
}

void TvoTlsNetworkStream::ResetProgress()
{
  TvoNetworkStream::ResetProgress();
  FRawBytes = 0;
}

void TvoTlsNetworkStream::AddProgress(int64_t ACount)
{
  FRawBytes += ACount;
}

} // namespace vo
