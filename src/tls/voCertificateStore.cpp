/*
 * Turns PEM text, PEM files and PKCS#12 files into certificate objects, and for a certificate of
 * our own side pairs it with its private key and chain. Both file loaders open a BIO, parse it
 * with OpenSSL and go through one check that key and certificate match before a bundle exists.
 * Wrapped certificates hold their own OpenSSL references, so each function releases what it parsed
 * itself. File failures end in one helper that turns OpenSSL's queued error into an EvoCryptError.
 */
#include "tls/voCertificateStore.h"

#include "platform/voScopeGuard.h"
#include "tls/voCertificate_p.h"
#include "tls/voCryptAPI.h"
#include "tls/voCryptUtils.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstring>

namespace vo {

namespace {

struct TBioCloser {
  void operator()(BIO* ABio) const noexcept { BIO_free(ABio); }
};
using TBioPtr = std::unique_ptr<BIO, TBioCloser>;

[[noreturn]] void RaiseFileError(const std::string& AWhat, const std::string& AFileName)
{
  const uint32_t code = TakeCryptoLibraryError();
  std::string text = "Cannot load " + AWhat + " from \"" + AFileName + "\"";
  const std::string reason = CryptoLibraryErrorText(code);
  if (!reason.empty())
    text += ": " + reason;
  throw EvoCryptError(text, static_cast<int32_t>(code));
}

TBioPtr OpenFile(const std::string& AFileName, const std::string& AWhat)
{
  InitCryptoLibrary();
  TBioPtr bio(BIO_new_file(AFileName.c_str(), "rb"));
  if (!bio)
    RaiseFileError(AWhat, AFileName);
  return bio;
}

// The returned length tells OpenSSL where the password ends, so no terminating NUL is written.
int PasswordCallback(char* ABuffer, int ASize, int, void* APassword)
{
  const auto* password = static_cast<const std::string*>(APassword);
  const int length = std::min<int>(ASize, static_cast<int>(password->size()));
  std::memcpy(ABuffer, password->data(), static_cast<size_t>(length));
  return length;
}

std::vector<std::unique_ptr<TvoCertificate>> ReadCertificates(BIO* ABio)
{
  std::vector<std::unique_ptr<TvoCertificate>> certificates;
  while (X509* certificate = PEM_read_bio_X509(ABio, nullptr, nullptr, nullptr)) {
    certificates.push_back(WrapCertificate(certificate));
    // WrapCertificate took its own reference; this drops the one the PEM reader returned.
    X509_free(certificate);
  }
  ERR_clear_error(); // the end of the input is reported as an error
  return certificates;
}

TvoCertificateBundle MakeBundle(X509* ACertificate, EVP_PKEY* AKey, const std::string& AKeySource,
                                const std::string& AFileName)
{
  if (X509_check_private_key(ACertificate, AKey) != 1)
    RaiseFileError("a private key that belongs to the certificate", AFileName);
  TvoCertificateBundle bundle;
  bundle.Certificate = WrapCertificate(ACertificate, AKey, AKeySource);
  return bundle;
}

} // namespace

std::vector<std::unique_ptr<TvoCertificate>> CertificatesFromPem(const std::string& APemText)
{
  InitCryptoLibrary();
  // The BIO reads APemText in place without copying it, so the text must stay alive until the
  // reading is done.
  TBioPtr bio(BIO_new_mem_buf(APemText.data(), static_cast<int>(APemText.size())));
  auto certificates = ReadCertificates(bio.get());
  if (certificates.empty())
    throw EvoCryptError("The text holds no PEM certificate", 0);
  return certificates;
}

TvoCertificateBundle LoadCertificateFromPem(const std::string& ACertificateFile, const std::string& AKeyFile,
                                            const std::string& APassword)
{
  auto certificates = ReadCertificates(OpenFile(ACertificateFile, "a certificate").get());
  if (certificates.empty())
    RaiseFileError("a certificate", ACertificateFile);

  const std::string& keyFile = AKeyFile.empty() ? ACertificateFile : AKeyFile;
  // Opening the file anew starts at its beginning, so in a combined file the key may stand before
  // or after the certificates.
  TBioPtr keyBio = OpenFile(keyFile, "a private key");
  EVP_PKEY* key =
    PEM_read_bio_PrivateKey(keyBio.get(), nullptr, PasswordCallback, const_cast<std::string*>(&APassword));
  if (!key)
    RaiseFileError("a private key", keyFile);
  TvoCertificateBundle bundle;
  {
    // Frees the key also when MakeBundle throws; on success the bundle keeps its own reference.
    const TScopeGuard freeKey([key] { EVP_PKEY_free(key); });
    bundle = MakeBundle(certificates.front()->Impl().Certificate, key, keyFile, keyFile);
  }
  // Starts at 1 because entry 0 is already the bundle's Certificate.
  for (size_t i = 1; i < certificates.size(); ++i)
    bundle.Chain.push_back(std::move(certificates[i]));
  return bundle;
}

TvoCertificateBundle LoadCertificateFromPkcs12(const std::string& AFileName, const std::string& APassword)
{
  TBioPtr bio = OpenFile(AFileName, "a PKCS#12 file");
  PKCS12* archive = d2i_PKCS12_bio(bio.get(), nullptr);
  if (!archive)
    RaiseFileError("a PKCS#12 file", AFileName);
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  const int parsed = PKCS12_parse(archive, APassword.c_str(), &key, &certificate, &chain);
  PKCS12_free(archive);
  // Captures by reference and is set before the check, so partial results of a failed parse are
  // freed too.
  const TScopeGuard release([&] {
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_X509_pop_free(chain, X509_free);
  });
  if (parsed != 1 || !key || !certificate)
    RaiseFileError("a certificate with its private key", AFileName);
  TvoCertificateBundle bundle = MakeBundle(certificate, key, AFileName, AFileName);
  // Without further certificates chain may be null; sk_X509_num then returns -1 and the loop is
  // skipped.
  for (int i = 0; i < sk_X509_num(chain); ++i)
    bundle.Chain.push_back(WrapCertificate(sk_X509_value(chain, i)));
  return bundle;
}

} // namespace vo
