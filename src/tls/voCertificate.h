#pragma once

#include "platform/voExport.h"
#include "platform/voSet.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vo VOFTP_EXPORT {

/// Verification failures of the server's certificate that are to be accepted anyway.
enum TvoCertificateVerifyFlag : uint8_t {
  cfIgnoreCommonNameInvalid, ///< the name does not match the server's name
  cfIgnoreDateInvalid,       ///< expired or not yet valid
  cfIgnoreUnknownAuthority,  ///< the chain does not end at a trusted root
  cfIgnoreRevocation,        ///< revocation status unknown or revoked
  cfIgnoreWrongUsage,        ///< not meant for a TLS server
  cfIgnoreChainPolicyErrors, ///< every verification failure
};
using TvoCertificateVerifyFlags = TSet<TvoCertificateVerifyFlag>;

/// Options for building the server's chain. Revocation checks use the CRLs of the trust
/// store (no network retrieval); of the first three only the first one set counts.
enum TvoCertificateChainVerifyFlag : uint8_t {
  rfCheckEndOnly, ///< revocation of the end certificate
  rfCheckAll,     ///< revocation of the whole chain
  rfExcludeRoot,  ///< revocation of the whole chain but the root
  rfCacheEndCert,
  rfCheckCacheOnly,
  rfUseCacheOnlyUrlRetrieval,
  rfDisableRootAutoUpdate,
  rfAccumulativeTimeout,
};
using TvoCertificateChainVerifyFlags = TSet<TvoCertificateChainVerifyFlag>;

/// The check-ignore bits and policy flags the verify flags stand for.
uint32_t CertificateIgnoreBits(TvoCertificateVerifyFlags AFlags) noexcept;
uint32_t CertificatePolicyFlags(TvoCertificateVerifyFlags AFlags) noexcept;
/// The chain-building flags the chain flags stand for.
uint32_t CertificateChainBits(TvoCertificateChainVerifyFlags AFlags) noexcept;

/// A read-only view of one X.509 certificate, decoded once at construction, and for a
/// certificate of our own side also its private key. Texts are empty when the certificate
/// lacks the item. Not thread-safe.
class TvoCertificate : public TObject {
public:
  struct TImpl;

  /// From DER bytes; throws EvoCryptError when they are not a certificate.
  static std::unique_ptr<TvoCertificate> FromDer(const TBytes& ADer);
  /// Wraps AImpl (which holds the certificate, takes no further reference).
  explicit TvoCertificate(std::unique_ptr<TImpl> AImpl);
  ~TvoCertificate() override;
  TvoCertificate(const TvoCertificate&) = delete;
  TvoCertificate& operator=(const TvoCertificate&) = delete;

  TImpl& Impl() const noexcept { return *FImpl; }

  const std::string& SubjectName() const noexcept { return FSubjectName; }
  const std::string& EmailAddress() const noexcept { return FEmailAddress; }
  const std::string& IssuerName() const noexcept { return FIssuerName; }
  TDateTime NotAfter() const noexcept { return FNotAfter; }
  TDateTime NotBefore() const noexcept { return FNotBefore; }
  /// Upper-case hexadecimal, most significant byte first.
  const std::string& Serial() const noexcept { return FSerial; }
  const std::string& StoreFriendlyName() const noexcept { return FStoreFriendlyName; }
  /// 0 = v1, 1 = v2, 2 = v3.
  uint8_t X509Version() const noexcept { return FX509Version; }
  /// Where the private key came from (the file it was loaded from); empty without a key.
  const std::string& KeyContainerName() const noexcept { return FKeyContainerName; }
  const std::string& KeyAlgorithmOid() const noexcept { return FKeyAlgorithmOid; }
  const std::string& KeyAlgorithmLabel() const noexcept { return FKeyAlgorithmLabel; }
  const std::string& SignatureAlgorithmOid() const noexcept { return FSignatureAlgorithmOid; }
  const std::string& SignatureAlgorithmLabel() const noexcept { return FSignatureAlgorithmLabel; }
  /// Comma-separated identifiers of the extended key usages.
  const std::string& ExtendedKeyUsage() const noexcept { return FExtendedKeyUsage; }
  const std::string& Sha1Fingerprint() const noexcept { return FSha1Fingerprint; }
  /// SHA-256 of the DER form, upper-case hexadecimal without separators (64 digits): the
  /// fingerprint people compare today.
  const std::string& Sha256Fingerprint() const noexcept { return FSha256Fingerprint; }
  const std::string& SubjectKeyId() const noexcept { return FSubjectKeyId; }
  int32_t PublicKeyBits() const noexcept { return FPublicKeyBits; }

  bool HasPrivateKey() const noexcept;
  /// The certificate in DER form.
  TBytes EncodedData() const;

private:
  void Decode();

  std::unique_ptr<TImpl> FImpl;
  std::string FSubjectName;
  std::string FEmailAddress;
  std::string FIssuerName;
  TDateTime FNotAfter = 0;
  TDateTime FNotBefore = 0;
  std::string FSerial;
  std::string FStoreFriendlyName;
  uint8_t FX509Version = 0;
  std::string FKeyContainerName;
  std::string FKeyAlgorithmOid;
  std::string FKeyAlgorithmLabel;
  std::string FSignatureAlgorithmOid;
  std::string FSignatureAlgorithmLabel;
  std::string FExtendedKeyUsage;
  std::string FSha1Fingerprint;
  std::string FSha256Fingerprint;
  std::string FSubjectKeyId;
  int32_t FPublicKeyBits = 0;
};

/// An ordered list of certificates that destroys them with itself and on Clear only when
/// it owns them.
class TvoCertificateList : public TObject {
public:
  explicit TvoCertificateList(bool AOwnsCertificates) : FOwnsCertificates(AOwnsCertificates) {}
  ~TvoCertificateList() override { Clear(); }
  TvoCertificateList(const TvoCertificateList&) = delete;
  TvoCertificateList& operator=(const TvoCertificateList&) = delete;

  bool OwnsCertificates() const noexcept { return FOwnsCertificates; }
  /// Returns the new entry's index.
  int32_t Add(TvoCertificate* ACertificate);
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TvoCertificate* Items(int32_t AIndex) const { return FItems.at(static_cast<size_t>(AIndex)); }
  void Clear() noexcept;

private:
  bool FOwnsCertificates;
  std::vector<TvoCertificate*> FItems;
};

} // namespace VOFTP_EXPORT
