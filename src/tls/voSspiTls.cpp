#include "tls/voSspiTls.h"

#include "platform/voDateTime.h"
#include "platform/voFormat.h"
#include "platform/voStream.h"
#include "tls/voCertificate_p.h"
#include "tls/voCryptAPI.h"
#include "tls/voCryptAPI_p.h"
#include "tls/voTlsContexts_p.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vo {

namespace {

constexpr const char* kPackageNames[] = {"Microsoft Unified Security Protocol Provider", "Microsoft SSL 3.0", "NTLM",
                                         "Negotiate"};
constexpr uint32_t kMaximumMessage = 16384;
// Records whose plain bytes Encrypt reads from a stream at a time.
constexpr int64_t kRecordsPerRead = 4;
// The least security level a server's chain is verified at: RSA, DSA and DH keys of 2048
// bits or more, ECC keys of 224 bits or more, no SHA-1 signatures.
constexpr int kLeastSecurityLevel = 2;

/// Empties a buffer but keeps its memory for the next record.
void Empty(TMemoryStream& AStream)
{
  AStream.SetSize(0);
  AStream.SetPosition(0);
}

[[noreturn]] void RaiseTlsLibraryError(const char* AOperation, int AStepError, int32_t AFallbackCode)
{
  const uint32_t code = TakeCryptoLibraryError();
  if (code != 0)
    RaiseSspiError(static_cast<int32_t>(code), AFallbackCode);
  if (AFallbackCode != 0)
    RaiseSspiError(AFallbackCode);
  throw EvoSSPIError(Format("%s failed (TLS error %d)", AOperation, AStepError), AStepError);
}

// Address literals in their strict forms only (inet_pton), deliberately not net's
// IsIPAddress: that one also takes the legacy forms "127.1" and "0x7f.0.0.1" and scope ids,
// which X509_VERIFY_PARAM_set1_ip_asc refuses; the certificate's name would then go
// unchecked.
bool IsIpAddress(const std::string& AText)
{
  unsigned char address[16];
  return inet_pton(AF_INET, AText.c_str(), address) == 1 || inet_pton(AF_INET6, AText.c_str(), address) == 1;
}

// SNI carries host names only: not addresses, not our default name made of digits.
bool IsHostName(const std::string& AText)
{
  return !AText.empty() && !IsIpAddress(AText) &&
         std::any_of(AText.begin(), AText.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) &&
         std::none_of(AText.begin(), AText.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

bool IsSelfSigned(X509* ACertificate)
{
  return (X509_get_extension_flags(ACertificate) & EXFLAG_SS) != 0;
}

int AcceptAnyClientCertificate(int, X509_STORE_CTX*)
{
  // The server role asks for a client certificate but leaves judging it to its owner.
  return 1;
}

struct TVerifyErrors {
  TvoCertificateVerifyFlags Flags;
  int FirstError = X509_V_OK;
};

bool IsIgnored(int AError, TvoCertificateVerifyFlags AFlags)
{
  if (AFlags.Contains(cfIgnoreChainPolicyErrors))
    return true;
  switch (AError) {
  case X509_V_ERR_HOSTNAME_MISMATCH:
  case X509_V_ERR_IP_ADDRESS_MISMATCH:
  case X509_V_ERR_EMAIL_MISMATCH:
    return AFlags.Contains(cfIgnoreCommonNameInvalid);
  case X509_V_ERR_CERT_NOT_YET_VALID:
  case X509_V_ERR_CERT_HAS_EXPIRED:
  case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
  case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
  case X509_V_ERR_CRL_NOT_YET_VALID:
  case X509_V_ERR_CRL_HAS_EXPIRED:
    return AFlags.Contains(cfIgnoreDateInvalid);
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
  case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
  case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
  case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
  case X509_V_ERR_CERT_UNTRUSTED:
    return AFlags.Contains(cfIgnoreUnknownAuthority);
  case X509_V_ERR_CERT_REVOKED:
  case X509_V_ERR_UNABLE_TO_GET_CRL:
  case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
  case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
  case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    return AFlags.Contains(cfIgnoreRevocation);
  case X509_V_ERR_INVALID_PURPOSE:
  case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
  case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
  case X509_V_ERR_CERT_REJECTED:
    return AFlags.Contains(cfIgnoreWrongUsage);
  default:
    return false;
  }
}

int CollectVerifyError(int AOk, X509_STORE_CTX* AContext)
{
  if (AOk)
    return 1;
  auto* errors = static_cast<TVerifyErrors*>(X509_STORE_CTX_get_app_data(AContext));
  const int error = X509_STORE_CTX_get_error(AContext);
  if (errors->FirstError == X509_V_OK && !IsIgnored(error, errors->Flags))
    errors->FirstError = error;
  return 1; // go on, so that every failure is seen and judged against the flags
}

unsigned long RevocationFlags(TvoCertificateChainVerifyFlags AFlags)
{
  if (AFlags.Contains(rfCheckEndOnly))
    return X509_V_FLAG_CRL_CHECK;
  if (AFlags.Contains(rfCheckAll) || AFlags.Contains(rfExcludeRoot))
    return X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
  return 0;
}

} // namespace

struct TvoTlsSession::TImpl {
  SSL_SESSION* Session;
  /// The key exchange group the session's connection agreed on; 0 when not known.
  int Group = 0;
  explicit TImpl(SSL_SESSION* ASession) : Session(ASession) {}
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;
  ~TImpl() { SSL_SESSION_free(Session); }
};

bool TvoTlsSession::IsResumable() const noexcept
{
  return FImpl && FImpl->Session && SSL_SESSION_is_resumable(FImpl->Session) == 1;
}

namespace {

/// Follows the record framing of the peer's bytes (a 5-byte header whose last two bytes
/// give the body length), so that a record cut off by the transport is known as such even
/// after the library has taken its first bytes.
class TRecordTracker {
public:
  void Feed(const unsigned char* ABytes, size_t ACount) noexcept
  {
    while (ACount > 0) {
      if (FBodyLeft > 0) {
        const size_t take = std::min(FBodyLeft, ACount);
        FBodyLeft -= take;
        ABytes += take;
        ACount -= take;
        continue;
      }
      FHeader[FHeaderHave++] = *ABytes++;
      --ACount;
      if (FHeaderHave == sizeof FHeader) {
        FBodyLeft = (static_cast<size_t>(FHeader[3]) << 8) | FHeader[4];
        FHeaderHave = 0;
      }
    }
  }
  bool AtRecordBoundary() const noexcept { return FHeaderHave == 0 && FBodyLeft == 0; }
  void Reset() noexcept { *this = TRecordTracker(); }

private:
  unsigned char FHeader[5] = {};
  size_t FHeaderHave = 0;
  size_t FBodyLeft = 0;
};

/// One direction between the library and its driver, in place of a memory BIO (which
/// zeroes what it grows and copies every byte in and out once more). What the library
/// writes is queued, or while encrypting written straight into the caller's destination;
/// reads take the queue first and then the bytes Decrypt lends for the time of its call.
struct TTransport {
  std::vector<unsigned char> Queue;
  size_t QueueRead = 0;
  const unsigned char* Lent = nullptr;
  size_t LentLeft = 0;
  TStream* Sink = nullptr;
  std::exception_ptr SinkError; // a C++ error must not unwind through the library

  size_t Pending() const noexcept { return Queue.size() - QueueRead + LentLeft; }

  /// Queues ACount bytes; no memory raises EvoSSPIError 20, as the library's buffers do.
  void Append(const unsigned char* ABytes, size_t ACount)
  {
    if (QueueRead > 0) { // what was read is dropped before the queue grows
      Queue.erase(Queue.begin(), Queue.begin() + static_cast<std::ptrdiff_t>(QueueRead));
      QueueRead = 0;
    }
    try {
      Queue.insert(Queue.end(), ABytes, ABytes + ACount);
    } catch (const std::bad_alloc&) {
      RaiseSspiError(20);
    }
  }

  size_t Take(unsigned char* ATarget, size_t ACount) noexcept
  {
    size_t taken = std::min(ACount, Queue.size() - QueueRead);
    std::copy_n(Queue.data() + QueueRead, taken, ATarget);
    QueueRead += taken;
    if (QueueRead == Queue.size()) {
      Queue.clear();
      QueueRead = 0;
    }
    const size_t lent = std::min(ACount - taken, LentLeft);
    std::copy_n(Lent, lent, ATarget + taken);
    Lent += lent;
    LentLeft -= lent;
    return taken + lent;
  }

  /// Queues what is left of the lent bytes, which their owner is about to reuse.
  void KeepLent()
  {
    const unsigned char* left = Lent;
    const size_t count = LentLeft;
    Lent = nullptr;
    LentLeft = 0;
    if (count > 0)
      Append(left, count);
  }

  void Reset() noexcept
  {
    Queue.clear();
    QueueRead = 0;
    Lent = nullptr;
    LentLeft = 0;
    Sink = nullptr;
    SinkError = nullptr;
  }
};

int TransportWrite(BIO* ABio, const char* AData, size_t ACount, size_t* AWritten)
{
  auto* transport = static_cast<TTransport*>(BIO_get_data(ABio));
  BIO_clear_retry_flags(ABio);
  const auto* bytes = reinterpret_cast<const unsigned char*>(AData);
  try {
    if (transport->Sink)
      transport->Sink->WriteBuffer(bytes, static_cast<int64_t>(ACount));
    else
      transport->Append(bytes, ACount);
  } catch (...) {
    // The library sees a failed write; the destination's own error is raised again once
    // the library has returned (a queue that cannot grow fails the step as before).
    if (transport->Sink)
      transport->SinkError = std::current_exception();
    return 0;
  }
  *AWritten = ACount;
  return 1;
}

int TransportRead(BIO* ABio, char* AData, size_t ACount, size_t* ARead)
{
  auto* transport = static_cast<TTransport*>(BIO_get_data(ABio));
  BIO_clear_retry_flags(ABio);
  *ARead = transport->Take(reinterpret_cast<unsigned char*>(AData), ACount);
  if (*ARead > 0)
    return 1;
  BIO_set_retry_read(ABio); // nothing yet means "more to come", not the end
  return 0;
}

long TransportControl(BIO* ABio, int ACommand, long, void*)
{
  switch (ACommand) {
  case BIO_CTRL_PENDING:
    return static_cast<long>(static_cast<TTransport*>(BIO_get_data(ABio))->Pending());
  case BIO_CTRL_FLUSH:
    return 1;
  default:
    return 0;
  }
}

const BIO_METHOD* TransportMethod()
{
  static BIO_METHOD* method = [] {
    BIO_METHOD* created = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "voftp transport");
    if (created) {
      BIO_meth_set_write_ex(created, TransportWrite);
      BIO_meth_set_read_ex(created, TransportRead);
      BIO_meth_set_ctrl(created, TransportControl);
    }
    return created;
  }();
  return method;
}

BIO* NewTransportBio(TTransport& ATransport)
{
  const BIO_METHOD* method = TransportMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (bio) {
    BIO_set_data(bio, &ATransport);
    BIO_set_init(bio, 1);
  }
  return bio;
}

void RaiseSinkError(TTransport& ATransport)
{
  if (ATransport.SinkError)
    std::rethrow_exception(std::exchange(ATransport.SinkError, nullptr));
}

} // namespace

struct TvoTlsSspi::TImpl {
  bool Server;
  SSL_CTX* Context = nullptr;
  SSL* Ssl = nullptr;
  BIO* Input = nullptr;  // peer → engine; owned by Ssl
  BIO* Output = nullptr; // engine → peer; owned by Ssl
  TTransport Incoming;   // behind Input
  TTransport Outgoing;   // behind Output
  SSL_SESSION* LastSession = nullptr;
  bool LastReused = false;
  bool CertificateDecided = false;
  // The first handshake has completed; later handshake messages (renegotiation, key
  // updates, tickets) are driven by reading.
  bool Established = false;
  std::vector<unsigned char> Scratch;

  explicit TImpl(bool AServer) : Server(AServer) {}
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;
  ~TImpl()
  {
    SSL_free(Ssl);
    SSL_CTX_free(Context);
    SSL_SESSION_free(LastSession);
  }

  TRecordTracker Records;

  /// Received bytes the library has not turned into results yet: whole records still in
  /// the input, or a record that has not arrived completely.
  bool HasPendingInput() const noexcept
  {
    return BIO_ctrl_pending(Input) > 0 || SSL_pending(Ssl) > 0 || !Records.AtRecordBoundary();
  }

  void Feed(const unsigned char* ABytes, size_t ACount)
  {
    if (ACount == 0)
      return;
    Incoming.Append(ABytes, ACount);
    Records.Feed(ABytes, ACount);
  }

  /// Lets the library read ACount bytes in place until KeepLent; what it leaves is copied.
  void Lend(const unsigned char* ABytes, size_t ACount) noexcept
  {
    Incoming.Lent = ABytes;
    Incoming.LentLeft = ACount;
    Records.Feed(ABytes, ACount);
  }

  /// Moves what the engine must send to ADestination's position.
  void TakeOutput(TStream& ADestination)
  {
    const size_t pending = Outgoing.Pending();
    if (pending == 0)
      return;
    ADestination.WriteBuffer(Outgoing.Queue.data() + Outgoing.QueueRead, static_cast<int64_t>(pending));
    Outgoing.Reset();
  }
};

namespace {

int ClientCertificateCallback(SSL*, void* AImpl)
{
  // Suspends the handshake until the driver has been asked for a certificate.
  return static_cast<TvoTlsSspi::TImpl*>(AImpl)->CertificateDecided ? 1 : -1;
}

void ResumeSession(SSL* ASsl, const TvoTlsSession::TImpl& ASession)
{
  SSL_set_session(ASsl, ASession.Session);
  // A TLS 1.3 ClientHello carries a key share of its first group only; a server that
  // takes another one (vsftpd takes P-256 alone) answers it with a HelloRetryRequest,
  // a whole round trip more. The group the session's server agreed on spares that on
  // every further connection; without it, the context's list stays.
  if (ASession.Group != 0 && SSL_set1_groups(ASsl, &ASession.Group, 1) != 1)
    ERR_clear_error();
}

} // namespace

TvoTlsSspi::TvoTlsSspi(bool AServer) : FImpl(std::make_unique<TImpl>(AServer))
{
  BindSecurityLibrary();
}

TvoTlsSspi::~TvoTlsSspi()
{
  FreePeerCertificate();
  DeleteContext();
  FreeCredentials();
}

std::string TvoTlsSspi::GetPackageName() const
{
  const bool blank = std::all_of(FSecurityPackage.begin(), FSecurityPackage.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  return blank ? kPackageNames[FPackageIndex] : FSecurityPackage;
}

void TvoTlsSspi::FreeCredentials() noexcept
{
  SSL_CTX_free(FImpl->Context);
  FImpl->Context = nullptr;
}

void TvoTlsSspi::DeleteContext() noexcept
{
  if (!FImpl->Ssl)
    return;
  // Kept so that a later connection can still offer this session.
  if (SSL_SESSION* session = SSL_get1_session(FImpl->Ssl)) {
    SSL_SESSION_free(FImpl->LastSession);
    FImpl->LastSession = session;
  }
  FImpl->LastReused = SSL_session_reused(FImpl->Ssl) == 1;
  SSL_free(FImpl->Ssl);
  FImpl->Ssl = nullptr;
  FImpl->Input = nullptr;
  FImpl->Output = nullptr;
  FImpl->Incoming.Reset();
  FImpl->Outgoing.Reset();
  FStreamSizes = {};
}

void TvoTlsSspi::FreePeerCertificate() noexcept
{
  FPeerCertificate.reset();
}

bool TvoTlsSspi::HasContext() const noexcept
{
  return FImpl->Ssl != nullptr;
}

bool TvoTlsSspi::HandshakeDone() const noexcept
{
  return FImpl->Ssl && SSL_is_init_finished(FImpl->Ssl);
}

void TvoTlsSspi::CreateContext()
{
  DeleteContext();
  FreeCredentials();
  ERR_clear_error();
  // A server's context is its own: it keeps that role's sessions. A client's holds
  // nothing of one connection and is shared by all with the same settings.
  SSL_CTX* context = FImpl->Server ? NewTlsContext(true, FTLSFlags, FUseStrongCryptoAlgorithms)
                                   : AcquireClientTlsContext({FTLSFlags, FUseStrongCryptoAlgorithms});
  if (!context)
    RaiseTlsLibraryError("SSL_CTX_new", 0, -4);
  FImpl->Context = context;

  FImpl->Incoming.Reset();
  FImpl->Outgoing.Reset();
  SSL* ssl = SSL_new(context);
  BIO* input = NewTransportBio(FImpl->Incoming);
  BIO* output = NewTransportBio(FImpl->Outgoing);
  if (!ssl || !input || !output) {
    SSL_free(ssl);
    BIO_free(input);
    BIO_free(output);
    RaiseSspiError(20);
  }
  SSL_set_bio(ssl, input, output);
  FImpl->Ssl = ssl;
  FImpl->Input = input;
  FImpl->Output = output;
  FImpl->CertificateDecided = false;
  FImpl->Established = false;
  FImpl->Records.Reset();
  FStreamSizes = {};
}

bool TvoTlsSspi::AcquireCredentials(TvoCertificateList& ACertificates, bool AUseCertificates)
{
  const bool result = AUseCertificates || ACertificates.Count() > 0;
  if (!result)
    return false;
  FImpl->CertificateDecided = true;
  // The first certificate that has its private key is ours; the others form its chain.
  TvoCertificate* own = nullptr;
  for (int32_t i = 0; i < ACertificates.Count() && !own; ++i)
    if (ACertificates.Items(i)->HasPrivateKey())
      own = ACertificates.Items(i);
  if (!own)
    return result;
  SSL* ssl = FImpl->Ssl;
  if (SSL_use_certificate(ssl, own->Impl().Certificate) != 1 || SSL_use_PrivateKey(ssl, own->Impl().PrivateKey) != 1)
    RaiseTlsLibraryError("SSL_use_certificate", 0, -4);
  for (int32_t i = 0; i < ACertificates.Count(); ++i) {
    X509* certificate = ACertificates.Items(i)->Impl().Certificate;
    if (ACertificates.Items(i) == own || (IsSelfSigned(certificate) && !FSendRootCertificate))
      continue;
    if (SSL_add1_chain_cert(ssl, certificate) != 1)
      RaiseTlsLibraryError("SSL_add1_chain_cert", 0, -4);
  }
  return result;
}

void TvoTlsSspi::TakeInput(TMemoryStream& ABuffer)
{
  const int64_t position = ABuffer.Position();
  const int64_t count = ABuffer.Size() - position;
  if (count > 0)
    FImpl->Feed(ABuffer.Memory() + position, static_cast<size_t>(count));
  Empty(ABuffer);
}

TvoTlsResult TvoTlsSspi::RunHandshake(TMemoryStream& ABuffer)
{
  TakeInput(ABuffer);
  ERR_clear_error();
  const int done = SSL_do_handshake(FImpl->Ssl);
  if (done == 1) {
    FLastStatus = sec::SEC_E_OK;
    FImpl->Established = true;
    return FinishStep(ABuffer);
  }
  const int error = SSL_get_error(FImpl->Ssl, done);
  switch (error) {
  case SSL_ERROR_WANT_READ:
    if (BIO_ctrl_pending(FImpl->Output) > 0) {
      FLastStatus = sec::SEC_I_CONTINUE_NEEDED;
      FImpl->TakeOutput(ABuffer);
      ABuffer.SetPosition(0);
      return trSendToken;
    }
    FLastStatus = sec::SEC_E_INCOMPLETE_MESSAGE;
    return trNeedMoreData;
  case SSL_ERROR_WANT_X509_LOOKUP:
    FLastStatus = sec::SEC_I_INCOMPLETE_CREDENTIALS;
    return trNeedCertificate;
  default:
    RaiseTlsLibraryError("TLS handshake", error, 0);
  }
}

TvoTlsResult TvoTlsSspi::FinishStep(TMemoryStream& ABuffer)
{
  Empty(ABuffer);
  FImpl->TakeOutput(ABuffer);
  ABuffer.SetPosition(0);
  return FImpl->HasPendingInput() ? trDoneWithExtraData : trOk;
}

void TvoTlsSspi::SetPeerCertificateFromSession()
{
  FreePeerCertificate();
  if (X509* peer = SSL_get1_peer_certificate(FImpl->Ssl)) {
    FPeerCertificate = WrapCertificate(peer);
    X509_free(peer);
  }
}

TvoTlsSspi::TStreamSizes TvoTlsSspi::GetStreamSizes()
{
  if (FStreamSizes.cbHeader != 0)
    return FStreamSizes;
  const SSL_CIPHER* cipher = HandshakeDone() ? SSL_get_current_cipher(FImpl->Ssl) : nullptr;
  if (!cipher)
    RaiseSspiError(-6);
  TStreamSizes sizes;
  sizes.cbMaximumMessage = kMaximumMessage;
  sizes.cBuffers = 4;
  const int nid = SSL_CIPHER_get_cipher_nid(cipher);
  const EVP_CIPHER* evp = EVP_get_cipherbynid(nid);
  const uint32_t block = evp ? static_cast<uint32_t>(EVP_CIPHER_get_block_size(evp)) : 1;
  sizes.cbBlockSize = block;
  if (SSL_version(FImpl->Ssl) >= TLS1_3_VERSION) {
    sizes.cbHeader = 5;
    sizes.cbTrailer = 16 + 1; // tag and inner content type
  } else if (SSL_CIPHER_is_aead(cipher)) {
    const bool explicitNonce = nid != NID_chacha20_poly1305;
    sizes.cbHeader = explicitNonce ? 5 + 8 : 5;
    sizes.cbTrailer = 16;
  } else {
    const EVP_MD* digest = EVP_get_digestbynid(SSL_CIPHER_get_digest_nid(cipher));
    const uint32_t mac = digest ? static_cast<uint32_t>(EVP_MD_get_size(digest)) : 64;
    sizes.cbHeader = 5 + (block > 1 ? block : 0);
    sizes.cbTrailer = mac + block;
  }
  FStreamSizes = sizes;
  return sizes;
}

TvoTlsResult TvoTlsSspi::Encrypt(TStream& ASource, TStream& ADestination, int64_t ACount)
{
  if (ACount <= 0)
    return trOk;
  if (!FImpl->Established)
    RaiseSspiError(-6);
  const int64_t start = ADestination.Position();
  const int64_t sourceStart = ASource.Position();
  auto* memory = dynamic_cast<TMemoryStream*>(&ASource);
  struct TRestore {
    TStream& Source;
    TStream& Destination;
    int64_t SourceStart;
    int64_t Start;
    ~TRestore()
    {
      Source.SetPosition(SourceStart);
      Destination.SetPosition(Start);
    }
  } restore{ASource, ADestination, sourceStart, start};

  FImpl->TakeOutput(ADestination);
  TStream* memoryDestination = typeid(ADestination) == typeid(TMemoryStream) ? &ADestination : nullptr;
  int64_t done = 0;
  while (done < ACount) {
    // The plain bytes of a few records: in place from memory, else in one read (a read
    // per record costs a system call each from a file).
    const int64_t piece = std::min<int64_t>(ACount - done, kRecordsPerRead * kMaximumMessage);
    const unsigned char* bytes;
    if (memory && sourceStart + done + piece <= memory->Size()) {
      bytes = memory->Memory() + sourceStart + done;
    } else {
      FImpl->Scratch.resize(static_cast<size_t>(piece));
      ASource.SetPosition(sourceStart + done);
      ASource.ReadBuffer(FImpl->Scratch.data(), piece);
      bytes = FImpl->Scratch.data();
    }
    for (int64_t offset = 0; offset < piece;) {
      const int chunk = static_cast<int>(std::min<int64_t>(piece - offset, kMaximumMessage));
      ERR_clear_error();
      // Records go straight into a memory destination, which can fail only for want of
      // memory; any other destination gets them once the library is done with them, so
      // that a failing one leaves the records queued for the next call.
      FImpl->Outgoing.Sink = memoryDestination;
      const int written = SSL_write(FImpl->Ssl, bytes + offset, chunk);
      FImpl->Outgoing.Sink = nullptr;
      RaiseSinkError(FImpl->Outgoing);
      if (written <= 0) {
        const int error = SSL_get_error(FImpl->Ssl, written);
        // A renegotiation the peer started must be read to its end before data can go out.
        if (error == SSL_ERROR_WANT_READ)
          throw EvoSSPIError("Cannot send data while the peer renegotiates the TLS session", error);
        RaiseTlsLibraryError("TLS encryption", error, 0);
      }
      offset += written;
      FImpl->TakeOutput(ADestination);
    }
    done += piece;
  }
  return trOk;
}

TvoTlsResult TvoTlsSspi::Decrypt(TStream& ASource, TStream& ADestination, TMemoryStream& ARemainder)
{
  if (!FImpl->Ssl)
    RaiseSspiError(-6);
  const int64_t position = ASource.Position();
  const int64_t count = ASource.Size() - position;
  if (count > 0) {
    const unsigned char* bytes;
    if (auto* memory = dynamic_cast<TMemoryStream*>(&ASource)) {
      bytes = memory->Memory() + position;
    } else {
      FImpl->Scratch.resize(static_cast<size_t>(count));
      ASource.ReadBuffer(FImpl->Scratch.data(), count);
      bytes = FImpl->Scratch.data();
    }
    FImpl->Lend(bytes, static_cast<size_t>(count));
  }
  ASource.SetPosition(position);

  bool decrypted = false;
  bool closed = false;
  try {
    closed = ReadRecords(ADestination, decrypted);
  } catch (...) {
    FImpl->Incoming.KeepLent(); // the source's bytes stay in the engine as if copied in
    Empty(ARemainder);
    throw;
  }
  FImpl->Incoming.KeepLent();
  Empty(ARemainder);
  if (closed)
    return trPeerClosed;
  if (FImpl->Outgoing.Pending() > 0)
    return trRenegotiate;
  // Records without application data (session tickets) leave nothing pending at all.
  if (!FImpl->HasPendingInput())
    return trOk;
  return decrypted ? trPartialRecord : trIncompleteRecord;
}

bool TvoTlsSspi::ReadRecords(TStream& ADestination, bool& ADecrypted)
{
  unsigned char plain[kMaximumMessage];
  for (;;) {
    ERR_clear_error();
    const int received = SSL_read(FImpl->Ssl, plain, sizeof plain);
    if (received > 0) {
      ADestination.WriteBuffer(plain, received);
      ADecrypted = true;
      continue;
    }
    const int error = SSL_get_error(FImpl->Ssl, received);
    if (error == SSL_ERROR_WANT_READ)
      return false;
    if (error == SSL_ERROR_ZERO_RETURN)
      return true;
    RaiseTlsLibraryError("TLS decryption", error, 0);
  }
}

TvoTlsResult TvoTlsSspi::ShutdownSession(TMemoryStream& ABuffer)
{
  FFirstCall = true;
  FVerified = false;
  TvoTlsResult result = trOk;
  // A session that never completed (or failed) has nothing to close.
  if (HandshakeDone()) {
    ERR_clear_error();
    SSL_shutdown(FImpl->Ssl);
    ERR_clear_error();
    if (BIO_ctrl_pending(FImpl->Output) > 0) {
      Empty(ABuffer);
      FImpl->TakeOutput(ABuffer);
      ABuffer.SetPosition(0);
      result = trSendCloseToken;
    }
  }
  DeleteContext();
  FreeCredentials();
  return result;
}

TvoTlsSession TvoTlsSspi::Session() const
{
  SSL_SESSION* session = FImpl->Ssl ? SSL_get1_session(FImpl->Ssl) : nullptr;
  if (!session && FImpl->LastSession) {
    SSL_SESSION_up_ref(FImpl->LastSession);
    session = FImpl->LastSession;
  }
  if (!session)
    return TvoTlsSession();
  auto impl = std::make_shared<TvoTlsSession::TImpl>(session);
  const int group = FImpl->Ssl ? SSL_get_negotiated_group(FImpl->Ssl) : 0;
  impl->Group = (group & TLSEXT_nid_unknown) != 0 ? 0 : group;
  return TvoTlsSession(std::move(impl));
}

bool TvoTlsSspi::SessionReused() const noexcept
{
  return FImpl->Ssl ? SSL_session_reused(FImpl->Ssl) == 1 : FImpl->LastReused;
}

bool TvoTlsSspi::HandshakeInProgress() const noexcept
{
  return FImpl->Ssl && !SSL_is_init_finished(FImpl->Ssl);
}

std::string TvoTlsSspi::ProtocolName() const
{
  return HandshakeDone() ? SSL_get_version(FImpl->Ssl) : "";
}

std::string TvoTlsSspi::CipherName() const
{
  const SSL_CIPHER* cipher = HandshakeDone() ? SSL_get_current_cipher(FImpl->Ssl) : nullptr;
  return cipher ? SSL_CIPHER_get_name(cipher) : "";
}

// Client role.

TvoTlsClientSspi::TvoTlsClientSspi() : TvoTlsSspi(false), FTargetName(Format("%.15g", Now())) {}

TvoTlsResult TvoTlsClientSspi::Negotiate(TMemoryStream& ABuffer, TvoCertificateList& ACertificates,
                                         bool AUseCertificates)
{
  if (FLastStatus == sec::SEC_I_INCOMPLETE_CREDENTIALS && !AcquireCredentials(ACertificates, AUseCertificates))
    return trNeedCertificate;

  TvoTlsResult result;
  if (FFirstCall) {
    // The first step never applies certificates: they are given only when asked for.
    FFirstCall = false;
    FVerified = false;
    CreateContext();
    SSL* ssl = FImpl->Ssl;
    SSL_set_connect_state(ssl);
    SSL_set_cert_cb(ssl, ClientCertificateCallback, FImpl.get());
    if (IsHostName(FTargetName))
      SSL_set_tlsext_host_name(ssl, FTargetName.c_str());
    if (const TvoTlsSession::TImpl* resumed = FSessionToResume.Impl())
      ResumeSession(ssl, *resumed);
    Empty(ABuffer);
    result = RunHandshake(ABuffer);
  } else if (!HasContext()) {
    RaiseSspiError(-6);
  } else if (FImpl->Established) {
    TakeInput(ABuffer);
    result = FinishStep(ABuffer);
  } else {
    result = RunHandshake(ABuffer);
    if (result == trNeedCertificate && AcquireCredentials(ACertificates, AUseCertificates))
      result = RunHandshake(ABuffer);
  }
  if (!FVerified && (result == trOk || result == trDoneWithExtraData))
    FVerified = VerifyServer();
  return result;
}

bool TvoTlsClientSspi::VerifyServer()
{
  SetPeerCertificateFromSession();
  if (!FPeerCertificate) {
    FLastStatus = X509_V_ERR_UNSPECIFIED;
    FLastStatusText = "the server sent no certificate";
    return false;
  }
  // Every failure would be ignored: the verdict is known without the trust store, whose
  // roots would take more memory than the rest of a transfer.
  if (FCertificateFlags.Contains(cfIgnoreChainPolicyErrors)) {
    FLastStatus = X509_V_OK;
    FLastStatusText = X509_verify_cert_error_string(X509_V_OK);
    return true;
  }
  X509_STORE* store = AcquireTrustStore(FTrustedAuthorities);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  struct TRelease {
    X509_STORE* Store;
    X509_STORE_CTX* Context;
    ~TRelease()
    {
      X509_STORE_CTX_free(Context);
      X509_STORE_free(Store);
    }
  } release{store, context};
  if (!store || !context ||
      X509_STORE_CTX_init(context, store, FPeerCertificate->Impl().Certificate, SSL_get_peer_cert_chain(FImpl->Ssl)) !=
        1)
    RaiseTlsLibraryError("Certificate verification", 0, -11);

  X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context);
  // As a verifying handshake of this connection would judge the chain.
  X509_VERIFY_PARAM_set_auth_level(parameters, std::max(kLeastSecurityLevel, SSL_get_security_level(FImpl->Ssl)));
  // A name only in the subject's common name is no name of the server's.
  X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  if (IsIpAddress(FTargetName))
    X509_VERIFY_PARAM_set1_ip_asc(parameters, FTargetName.c_str());
  else
    X509_VERIFY_PARAM_set1_host(parameters, FTargetName.c_str(), FTargetName.size());
  if (const unsigned long revocation = RevocationFlags(FCertChainFlags))
    X509_VERIFY_PARAM_set_flags(parameters, revocation);

  TVerifyErrors errors{FCertificateFlags};
  X509_STORE_CTX_set_app_data(context, &errors);
  X509_STORE_CTX_set_verify_cb(context, CollectVerifyError);
  ERR_clear_error();
  if (X509_verify_cert(context) < 0)
    RaiseTlsLibraryError("Certificate verification", 0, -11);
  FLastStatus = errors.FirstError;
  FLastStatusText = X509_verify_cert_error_string(errors.FirstError);
  return errors.FirstError == X509_V_OK;
}

TvoTlsResult TvoTlsClientSspi::Shutdown(TMemoryStream& ABuffer)
{
  return ShutdownSession(ABuffer);
}

// Server role.

TvoTlsServerSspi::TvoTlsServerSspi() : TvoTlsSspi(true) {}

TvoTlsResult TvoTlsServerSspi::Negotiate(TMemoryStream& ABuffer, TvoCertificateList& ACertificates,
                                         bool AUseCertificates)
{
  if (FFirstCall) {
    if (!HasContext())
      CreateContext();
    // The client's first bytes stay in ABuffer until a certificate is there to answer them.
    if (!AcquireCredentials(ACertificates, AUseCertificates))
      return trNeedCertificate;
    if (SSL_get_certificate(FImpl->Ssl) == nullptr)
      return trNeedCertificate;
    FFirstCall = false;
    FVerified = false;
    SSL_set_accept_state(FImpl->Ssl);
    if (FRequireClientCertificate)
      SSL_set_verify(FImpl->Ssl, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, AcceptAnyClientCertificate);
  }
  TvoTlsResult result;
  if (FImpl->Established) {
    TakeInput(ABuffer);
    result = FinishStep(ABuffer);
  } else {
    result = RunHandshake(ABuffer);
  }
  if (!FVerified && (result == trOk || result == trDoneWithExtraData)) {
    if (FRequireClientCertificate)
      SetPeerCertificateFromSession();
    FLastStatus = 0;
    FLastStatusText = X509_verify_cert_error_string(X509_V_OK);
    FVerified = true;
  }
  return result;
}

TvoTlsResult TvoTlsServerSspi::Shutdown(TMemoryStream& ABuffer)
{
  return ShutdownSession(ABuffer);
}

} // namespace vo
