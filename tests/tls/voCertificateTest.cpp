/*
 * Checks certificate parsing, loading from PEM and PKCS#12, flag mapping and list ownership
 * against the files supplied by TestCertificates(). LoadOnly turns a file into a single
 * certificate object, whose accessors are compared with values known in advance. Fingerprints are
 * recomputed instead: the bytes of EncodedData() go through a TSha1 or TSha256 hash, and the
 * hexadecimal digest must match. The loaders return a bundle of a certificate and its chain, and
 * their failures are expected as EvoCryptError.
 */
#include "tls/voCertificate.h"

#include "platform/voDateTime.h"
#include "platform/voTextCase.h"
#include "support/voTestCertificates.h"
#include "text/voUtils.h"
#include "tls/voCertificateStore.h"
#include "tls/voCryptHash.h"
#include "tls/voCryptUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vo {
namespace {

using test::TestCertificates;

// Keeps the first certificate of the file; further ones are destroyed with the local container.
// The file must hold at least one for front() to be valid.
std::unique_ptr<TvoCertificate> LoadOnly(const std::string& AFileName)
{
  std::ifstream file(AFileName);
  std::stringstream text;
  text << file.rdbuf();
  auto certificates = CertificatesFromPem(text.str());
  // front() yields a reference into the container, so the pointer has to be moved out explicitly.
  return std::move(certificates.front());
}

class TSha1 : public TvoCryptApiHash {
public:
  uint32_t GetAlgorithm() override { return 0x8004; }
  std::string GetProviderName() override { return {}; }
  int32_t GetProviderType() override { return 1; }
};

// Inherits the provider name and type, so the two hashes differ in the algorithm identifier alone.
class TSha256 : public TSha1 {
public:
  uint32_t GetAlgorithm() override { return 0x800C; }
};

// Hashes AData in one Init, Update, Done cycle. Update takes an offset and a length, here 0 and
// the full size.
std::string DigestHex(TvoCryptApiHash& AHash, const TBytes& AData)
{
  AHash.Init();
  AHash.Update(AData.data(), 0, static_cast<int32_t>(AData.size()));
  TBytes digest;
  AHash.Done(digest);
  return BytesToHex(digest);
}

TEST(TvoCertificate, DecodesEveryFieldOfAServerCertificate)
{
  auto certificate = LoadOnly(TestCertificates().ServerCertificate);
  EXPECT_EQ(certificate->SubjectName(), "localhost");
  EXPECT_EQ(certificate->IssuerName(), "voftp Test CA");
  EXPECT_EQ(certificate->EmailAddress(), "");
  EXPECT_EQ(certificate->Serial(), "0A0201"); // most significant byte first
  // X.509 encodes its versions from zero, so 2 means version 3.
  EXPECT_EQ(certificate->X509Version(), 2);
  EXPECT_EQ(certificate->KeyAlgorithmOid(), "1.2.840.113549.1.1.1");
  EXPECT_EQ(certificate->KeyAlgorithmLabel(), "rsaEncryption");
  EXPECT_EQ(certificate->PublicKeyBits(), 2048);
  EXPECT_EQ(certificate->SignatureAlgorithmOid(), "1.2.840.10045.4.3.2"); // signed by the EC test CA
  EXPECT_EQ(certificate->SignatureAlgorithmLabel(), "ecdsa-with-SHA256");
  EXPECT_EQ(certificate->ExtendedKeyUsage(), "1.3.6.1.5.5.7.3.1");
  EXPECT_EQ(certificate->SubjectKeyId().size(), 40u);
  EXPECT_EQ(certificate->StoreFriendlyName(), "");
  EXPECT_EQ(certificate->KeyContainerName(), "");
  EXPECT_FALSE(certificate->HasPrivateKey());

  // Valid from a day ago for 30 days, in local time.
  EXPECT_NEAR(certificate->NotAfter() - certificate->NotBefore(), 31.0, 0.01);
  EXPECT_LT(certificate->NotBefore(), Now());
  // Dates count in days. The margin of 29 instead of 30 allows for the time since the certificate
  // was made.
  EXPECT_GT(certificate->NotAfter(), Now() + 29);

  const TBytes der = certificate->EncodedData();
  TSha1 sha1;
  sha1.Init();
  sha1.Update(der.data(), 0, static_cast<int32_t>(der.size()));
  TBytes digest;
  sha1.Done(digest);
  EXPECT_EQ(certificate->Sha1Fingerprint(), BytesToHex(digest));
}

TEST(TvoCertificate, FingerprintsAreTheDigestsOfTheDerForm)
{
  for (const std::string& file :
       {TestCertificates().ServerCertificate, TestCertificates().CaCertificate, TestCertificates().ClientCertificate}) {
    SCOPED_TRACE(file);
    auto certificate = LoadOnly(file);
    const TBytes der = certificate->EncodedData();
    TSha1 sha1;
    TSha256 sha256;
    EXPECT_EQ(certificate->Sha1Fingerprint(), DigestHex(sha1, der));
    EXPECT_EQ(certificate->Sha256Fingerprint(), DigestHex(sha256, der));
    // 32 digest bytes at two hexadecimal digits each.
    EXPECT_EQ(certificate->Sha256Fingerprint().size(), 64u);
  }
  // Two different certificates never share a fingerprint.
  EXPECT_NE(LoadOnly(TestCertificates().ServerCertificate)->Sha256Fingerprint(),
            LoadOnly(TestCertificates().OtherHostCertificate)->Sha256Fingerprint());
}

TEST(TvoCertificate, EmailAddressFromTheSubjectElseFromTheAlternativeNames)
{
  auto client = LoadOnly(TestCertificates().ClientCertificate);
  EXPECT_EQ(client->EmailAddress(), "client@example.org");
  // Several purposes are joined by a comma without a space: here client authentication, then
  // e-mail protection.
  EXPECT_EQ(client->ExtendedKeyUsage(), "1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4");
  EXPECT_EQ(client->KeyAlgorithmLabel(), "id-ecPublicKey");
  EXPECT_EQ(client->PublicKeyBits(), 256);

  // Subject without e-mail; alternative names: a DNS name, then an RFC 822 name.
  auto other = LoadOnly(TestCertificates().OtherHostCertificate);
  EXPECT_EQ(other->EmailAddress(), "admin@other.example");
}

TEST(TvoCertificate, WithoutExtendedKeyUsageTheTextIsEmpty)
{
  auto ca = LoadOnly(TestCertificates().CaCertificate);
  EXPECT_EQ(ca->ExtendedKeyUsage(), "");
  EXPECT_EQ(ca->SubjectName(), "voftp Test CA");
  EXPECT_EQ(ca->IssuerName(), "voftp Test CA");
}

TEST(TvoCertificate, DerRoundTripAndGarbageFails)
{
  auto certificate = LoadOnly(TestCertificates().ServerCertificate);
  auto copy = TvoCertificate::FromDer(certificate->EncodedData());
  // The fingerprint covers the whole DER form, so equal values show that re-parsing kept the
  // encoding.
  EXPECT_EQ(copy->Sha1Fingerprint(), certificate->Sha1Fingerprint());

  // These three bytes end inside the length field of the DER header, so the parser runs out of
  // input.
  EXPECT_THROW(TvoCertificate::FromDer(TBytes{0x30, 0x82, 0x01}), EvoCryptError);
  EXPECT_THROW(TvoCertificate::FromDer(TBytes{}), EvoCryptError);
  EXPECT_THROW(CertificatesFromPem("not a certificate"), EvoCryptError);
}

TEST(CertificateLoading, PemWithSeparateKeyAndChainInTheCertificateFile)
{
  const auto& certs = TestCertificates();
  // The first argument supplies both the certificate and its chain, the second the key. The key's
  // file name comes back as KeyContainerName.
  TvoCertificateBundle bundle = LoadCertificateFromPem(certs.ServerChain, certs.ServerKey);
  ASSERT_TRUE(bundle.Certificate);
  EXPECT_TRUE(bundle.Certificate->HasPrivateKey());
  EXPECT_EQ(bundle.Certificate->KeyContainerName(), certs.ServerKey);
  // Has to be an ASSERT, because the next lines index Chain[0].
  ASSERT_EQ(bundle.Chain.size(), 1u);
  EXPECT_EQ(bundle.Chain[0]->SubjectName(), "voftp Test CA");
  EXPECT_FALSE(bundle.Chain[0]->HasPrivateKey());
}

TEST(CertificateLoading, Pkcs12WithFriendlyNameAndChain)
{
  const auto& certs = TestCertificates();
  TvoCertificateBundle bundle = LoadCertificateFromPkcs12(certs.ClientPkcs12, certs.Pkcs12Password);
  EXPECT_EQ(bundle.Certificate->SubjectName(), "voftp test client");
  EXPECT_EQ(bundle.Certificate->StoreFriendlyName(), "voftp client");
  EXPECT_TRUE(bundle.Certificate->HasPrivateKey());
  ASSERT_EQ(bundle.Chain.size(), 1u);
  EXPECT_EQ(bundle.Chain[0]->SubjectName(), "voftp Test CA");
}

TEST(CertificateLoading, FailuresNameTheFile)
{
  const auto& certs = TestCertificates();
  // Each case pairs a failing load with the text its message must contain. The lambdas run later,
  // in the loop below, so they may capture certs by reference. For a mismatched pair the message
  // has to name the key file, not the certificate.
  struct TCase {
    const char* What;
    std::function<void()> Load;
    std::string FileInMessage;
  } cases[] = {
    {"missing file", [&] { LoadCertificateFromPem(certs.Folder + "/missing.pem"); }, "missing.pem"},
    {"no key in the file", [&] { LoadCertificateFromPem(certs.ServerCertificate); }, certs.ServerCertificate},
    {"key of another certificate", [&] { LoadCertificateFromPem(certs.ServerCertificate, certs.ClientKey); },
     certs.ClientKey},
    {"wrong PKCS#12 password", [&] { LoadCertificateFromPkcs12(certs.ServerPkcs12, "wrong"); }, certs.ServerPkcs12},
    {"PEM file as PKCS#12", [&] { LoadCertificateFromPkcs12(certs.ServerCertificate, ""); }, certs.ServerCertificate},
  };
  for (const auto& c : cases) {
    try {
      c.Load();
      // Reached only if the load returned normally; without it a loader that stopped throwing
      // would pass unnoticed.
      ADD_FAILURE() << c.What << ": no error";
    } catch (const EvoCryptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.FileInMessage), std::string::npos) << c.What << ": " << e.what();
    }
  }
}

TEST(CertificateFlags, MapToTheirBits)
{
  // The checking modes do not add up. rfCheckEndOnly with rfCheckAll leaves one bit, and
  // rfExcludeRoot with rfCheckAll gives 0x20000000, a bit absent from the next case, where
  // rfExcludeRoot comes without rfCheckAll. There the cache and timeout flags do combine with it.
  EXPECT_EQ(CertificateChainBits({rfCheckAll, rfCheckEndOnly}), 0x10000000u);
  EXPECT_EQ(CertificateChainBits({rfExcludeRoot, rfCheckAll}), 0x20000000u);
  EXPECT_EQ(CertificateChainBits({rfExcludeRoot, rfCacheEndCert, rfAccumulativeTimeout}), 0x48000001u);
  EXPECT_EQ(CertificateChainBits({}), 0u);
  EXPECT_EQ(CertificateIgnoreBits({cfIgnoreCommonNameInvalid, cfIgnoreUnknownAuthority}), 0x1100u);
  // cfIgnoreChainPolicyErrors acts through the policy flags alone: no ignore bit, but the full
  // 0xFFFF mask below. cfIgnoreDateInvalid in turn adds nothing to the policy flags.
  EXPECT_EQ(CertificateIgnoreBits({cfIgnoreChainPolicyErrors}), 0u);
  EXPECT_EQ(CertificatePolicyFlags({cfIgnoreChainPolicyErrors}), 0xFFFFu);
  EXPECT_EQ(CertificatePolicyFlags({cfIgnoreDateInvalid}), 0u);
}

TEST(TvoCertificateList, DestroysOnlyWhatItOwns)
{
  auto kept = LoadOnly(TestCertificates().CaCertificate);
  {
    // With false the list only borrows its pointers, so neither Clear() nor its destructor may
    // delete them.
    TvoCertificateList borrowed(false);
    EXPECT_EQ(borrowed.Add(kept.get()), 0);
    borrowed.Clear();
    EXPECT_EQ(borrowed.Count(), 0);
    // Added again so that the list still holds an item when the scope ends, which exercises the
    // destructor as well.
    borrowed.Add(kept.get());
  }
  EXPECT_EQ(kept->SubjectName(), "voftp Test CA"); // still alive (sanitizers check)

  TvoCertificateList owning(true);
  // release() gives up the unique_ptr's claim, leaving the owning list as the sole owner;
  // otherwise the object would be deleted twice.
  owning.Add(LoadOnly(TestCertificates().CaCertificate).release());
  owning.Add(LoadOnly(TestCertificates().ServerCertificate).release());
  EXPECT_EQ(owning.Count(), 2);
  EXPECT_EQ(owning.Items(1)->SubjectName(), "localhost");
  // With two items the valid indexes are 0 and 1, so 2 is the first one out of range.
  EXPECT_THROW(owning.Items(2), std::out_of_range);
}

} // namespace
} // namespace vo
