/*
 * Decodes an X.509 certificate into texts, dates and fingerprints, and turns sets of verification
 * flags into bit masks. FromDer and WrapCertificate each fill a TImpl and hand it to the
 * constructor, whose Decode runs the local helpers once and stores what they return. An item the
 * certificate lacks becomes an empty text or a zero, not an exception. TImpl keeps the OpenSSL
 * references for the object's lifetime, and HasPrivateKey and EncodedData go back to them.
 */
#include "tls/voCertificate.h"

#include "platform/voDateTime.h"
#include "text/voUtils.h"
#include "tls/voCertificate_p.h"
#include "tls/voCryptAPI.h"
#include "tls/voCryptUtils.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace vo {

namespace {

// Indexed by TvoCertificateVerifyFlag. cfIgnoreChainPolicyErrors has no entry, so a loop over the
// flags must stop at cfIgnoreWrongUsage.
constexpr uint32_t kIgnoreBits[] = {0x1000, 0x2000, 0x100, 0x80, 0x200};
// Indexed by TvoCertificateChainVerifyFlag, so the order here must follow the enum.
constexpr uint32_t kChainBits[] = {0x10000000, 0x20000000, 0x40000000, 0x1, 0x80000000, 0x4, 0x100, 0x08000000};

std::string Utf8Of(const ASN1_STRING* AValue)
{
  if (!AValue)
    return {};
  unsigned char* text = nullptr;
  const int length = ASN1_STRING_to_UTF8(&text, AValue);
  if (length < 0)
    return {};
  // The length is passed along, so a zero byte inside the value does not cut the text short.
  std::string result(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  OPENSSL_free(text);
  return result;
}

std::string FirstEntry(const X509_NAME* AName, int ANid)
{
  // Each search resumes after index i, so an empty entry is passed over in favour of a later one
  // of the same kind.
  for (int i = X509_NAME_get_index_by_NID(AName, ANid, -1); i >= 0; i = X509_NAME_get_index_by_NID(AName, ANid, i)) {
    std::string value = Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(AName, i)));
    if (!value.empty())
      return value;
  }
  return {};
}

// The name a person would call the holder by: the common name, else the organisational
// unit, the organisation, the e-mail address.
std::string SimpleDisplayName(const X509_NAME* AName)
{
  if (!AName)
    return {};
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    std::string value = FirstEntry(AName, nid);
    if (!value.empty())
      return value;
  }
  return {};
}

std::string AlternativeEmail(X509* ACertificate)
{
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(ACertificate, NID_subject_alt_name, nullptr, nullptr));
  std::string result;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_EMAIL) {
      result = Utf8Of(name->d.rfc822Name);
      break;
    }
  }
  // Accepts null, which is what a certificate without the extension gives.
  GENERAL_NAMES_free(names);
  return result;
}

TDateTime LocalDateTimeOf(const ASN1_TIME* ATime)
{
  std::tm parts{};
  TDateTime result = 0;
  // OpenSSL takes a null time to mean the current time, hence the check before the call. The parts
  // are in UTC, which is why timegm and not mktime turns them into seconds.
  if (!ATime || ASN1_TIME_to_tm(ATime, &parts) != 1 || !UnixToLocalDateTime(timegm(&parts), result))
    return 0;
  return result;
}

std::string OidText(const ASN1_OBJECT* AObject)
{
  char buffer[128];
  const int length = OBJ_obj2txt(buffer, sizeof buffer, AObject, 1);
  // OBJ_obj2txt returns the full length even when the text did not fit: for 140 characters the
  // buffer holds 127 and a zero byte, so 127 are taken.
  return length > 0 ? std::string(buffer, static_cast<size_t>(std::min<int>(length, sizeof buffer - 1)))
                    : std::string();
}

// An identifier without a name in OpenSSL's table is shown in its dotted form.
std::string OidLabel(const ASN1_OBJECT* AObject)
{
  const int nid = OBJ_obj2nid(AObject);
  const char* name = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
  return name ? std::string(name) : OidText(AObject);
}

std::string ExtendedKeyUsageOf(X509* ACertificate)
{
  auto* usages = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(ACertificate, NID_ext_key_usage, nullptr, nullptr));
  std::string result;
  for (int i = 0; usages && i < sk_ASN1_OBJECT_num(usages); ++i) {
    const std::string oid = OidText(sk_ASN1_OBJECT_value(usages, i));
    if (oid.empty())
      continue;
    if (!result.empty())
      result += ',';
    result += oid;
  }
  EXTENDED_KEY_USAGE_free(usages);
  return result;
}

// The digest of the certificate's DER form in hexadecimal; empty when it cannot be made.
std::string DigestHex(const X509* ACertificate, const EVP_MD* ADigest)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(ACertificate, ADigest, digest, &length) != 1)
    return std::string();
  return BufferToHex(digest, static_cast<int32_t>(length));
}

} // namespace

// For example, cfIgnoreDateInvalid with cfIgnoreRevocation gives 0x2000 | 0x80 = 0x2080.
uint32_t CertificateIgnoreBits(TvoCertificateVerifyFlags AFlags) noexcept
{
  uint32_t bits = 0;
  for (int i = 0; i <= cfIgnoreWrongUsage; ++i)
    if (AFlags.Contains(static_cast<TvoCertificateVerifyFlag>(i)))
      bits |= kIgnoreBits[i];
  return bits;
}

uint32_t CertificatePolicyFlags(TvoCertificateVerifyFlags AFlags) noexcept
{
  return AFlags.Contains(cfIgnoreChainPolicyErrors) ? 0xFFFF : 0;
}

uint32_t CertificateChainBits(TvoCertificateChainVerifyFlags AFlags) noexcept
{
  uint32_t bits = 0;
  // These three exclude one another and the earliest in the list wins: rfCheckAll, rfExcludeRoot
  // and rfDisableRootAutoUpdate together give 0x20000000 | 0x100 = 0x20000100.
  for (auto exclusive : {rfCheckEndOnly, rfCheckAll, rfExcludeRoot})
    if (AFlags.Contains(exclusive)) {
      bits = kChainBits[exclusive];
      break;
    }
  for (int i = rfCacheEndCert; i <= rfAccumulativeTimeout; ++i)
    if (AFlags.Contains(static_cast<TvoCertificateChainVerifyFlag>(i)))
      bits |= kChainBits[i];
  return bits;
}

std::unique_ptr<TvoCertificate> WrapCertificate(X509* ACertificate, EVP_PKEY* AKey, std::string AKeySource)
{
  auto impl = std::make_unique<TvoCertificate::TImpl>();
  // The new object gets a reference of its own; the caller keeps the one it came with and must
  // still release it.
  X509_up_ref(ACertificate);
  impl->Certificate = ACertificate;
  if (AKey) {
    EVP_PKEY_up_ref(AKey);
    impl->PrivateKey = AKey;
    impl->KeySource = std::move(AKeySource);
  }
  return std::make_unique<TvoCertificate>(std::move(impl));
}

std::unique_ptr<TvoCertificate> TvoCertificate::FromDer(const TBytes& ADer)
{
  InitCryptoLibrary();
  const unsigned char* cursor = ADer.data();
  // d2i_X509 moves the pointer it is given, hence the separate cursor. The reference it returns
  // passes to TImpl, so none is added or released here.
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(ADer.size()));
  if (!certificate)
    RaiseCryptError("d2i_X509");
  auto impl = std::make_unique<TImpl>();
  impl->Certificate = certificate;
  return std::make_unique<TvoCertificate>(std::move(impl));
}

TvoCertificate::TvoCertificate(std::unique_ptr<TImpl> AImpl) : FImpl(std::move(AImpl))
{
  Decode();
}

// Defaulted here because the header only declares TImpl, and unique_ptr needs the full type to
// delete it.
TvoCertificate::~TvoCertificate() = default;

void TvoCertificate::Decode()
{
  // The OpenSSL pointers fetched from the certificate below are borrowed from it and must not be
  // freed.
  X509* certificate = FImpl->Certificate;
  FSubjectName = SimpleDisplayName(X509_get_subject_name(certificate));
  FIssuerName = SimpleDisplayName(X509_get_issuer_name(certificate));
  FEmailAddress = FirstEntry(X509_get_subject_name(certificate), NID_pkcs9_emailAddress);
  if (FEmailAddress.empty())
    FEmailAddress = AlternativeEmail(certificate);

  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  // Stored most significant byte first, which is also the order of the text.
  FSerial = BufferToHex(ASN1_STRING_get0_data(serial), ASN1_STRING_length(serial));

  FNotBefore = LocalDateTimeOf(X509_get0_notBefore(certificate));
  FNotAfter = LocalDateTimeOf(X509_get0_notAfter(certificate));

  int aliasLength = 0;
  // The alias is kept beside the certificate, not in its signed data, so one read from plain DER
  // has none.
  if (const unsigned char* alias = X509_alias_get0(certificate, &aliasLength))
    FStoreFriendlyName.assign(reinterpret_cast<const char*>(alias), static_cast<size_t>(aliasLength));

  FExtendedKeyUsage = ExtendedKeyUsageOf(certificate);
  const long version = X509_get_version(certificate);
  // OpenSSL counts from zero too, so a v3 certificate gives 2; a number outside 0 to 2 is stored
  // as 0.
  FX509Version = version >= 0 && version <= 2 ? static_cast<uint8_t>(version) : 0;

  const ASN1_OBJECT* signatureAlgorithm = nullptr;
  // This is the algorithm named inside the signed part, not the copy that stands next to the
  // signature.
  X509_ALGOR_get0(&signatureAlgorithm, nullptr, nullptr, X509_get0_tbs_sigalg(certificate));
  FSignatureAlgorithmOid = OidText(signatureAlgorithm);
  FSignatureAlgorithmLabel = OidLabel(signatureAlgorithm);

  ASN1_OBJECT* keyAlgorithm = nullptr;
  X509_PUBKEY_get0_param(&keyAlgorithm, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(certificate));
  FKeyAlgorithmOid = OidText(keyAlgorithm);
  FKeyAlgorithmLabel = OidLabel(keyAlgorithm);

  // A key OpenSSL cannot decode leaves the size at 0, while the algorithm's identifier above is
  // still filled in.
  if (EVP_PKEY* key = X509_get0_pubkey(certificate))
    FPublicKeyBits = EVP_PKEY_get_bits(key);
  // Copied once, so KeySource must be set before the object is constructed, as WrapCertificate
  // does.
  FKeyContainerName = FImpl->KeySource;

  FSha1Fingerprint = DigestHex(certificate, EVP_sha1());
  FSha256Fingerprint = DigestHex(certificate, EVP_sha256());

  if (const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(certificate))
    FSubjectKeyId = BufferToHex(ASN1_STRING_get0_data(keyId), ASN1_STRING_length(keyId));
}

bool TvoCertificate::HasPrivateKey() const noexcept
{
  return FImpl->PrivateKey != nullptr;
}

TBytes TvoCertificate::EncodedData() const
{
  // The first call only measures. The second writes and advances the pointer it is given, so it
  // gets a copy of der's address.
  const int length = i2d_X509(FImpl->Certificate, nullptr);
  if (length <= 0)
    RaiseCryptError("i2d_X509");
  TBytes der(static_cast<size_t>(length));
  unsigned char* cursor = der.data();
  i2d_X509(FImpl->Certificate, &cursor);
  return der;
}

// In an owning list the pointer now belongs to the list and must not be added twice, because Clear
// deletes each entry.
int32_t TvoCertificateList::Add(TvoCertificate* ACertificate)
{
  FItems.push_back(ACertificate);
  return Count() - 1;
}

void TvoCertificateList::Clear() noexcept
{
  if (FOwnsCertificates)
    for (TvoCertificate* certificate : FItems)
      delete certificate;
  FItems.clear();
}

} // namespace vo
