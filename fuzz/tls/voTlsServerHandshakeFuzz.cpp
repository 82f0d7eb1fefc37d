// A client that opens a TLS session with arbitrary bytes: our server engine, with a
// certificate of its own, either goes on with a step result or raises EvoSSPIError, and
// never crashes. The first byte says where the rest is cut into two receives, as a
// client's bytes may arrive; what follows a finished handshake is decrypted.
#include "platform/voStream.h"
#include "tls/voCertificateStore.h"
#include "tls/voSspiTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

/// Writes AWrite's PEM output to a new temporary file and returns its name.
template <typename TWrite>
std::string TemporaryPem(TWrite AWrite)
{
  std::string name = (std::filesystem::temp_directory_path() / "voftp-fuzz-XXXXXX").string();
  const int handle = mkstemp(name.data());
  FILE* file = handle >= 0 ? fdopen(handle, "w") : nullptr;
  if (!file || !AWrite(file))
    std::abort();
  std::fclose(file);
  return name;
}

/// A self-signed certificate for localhost with its key, made once per process.
vo::TvoCertificateBundle MakeServerCertificate()
{
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  if (!key || !certificate)
    std::abort();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -86400);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  if (X509_sign(certificate, key, EVP_sha256()) <= 0)
    std::abort();
  const std::string certificateFile = TemporaryPem([&](FILE* AFile) { return PEM_write_X509(AFile, certificate); });
  const std::string keyFile =
    TemporaryPem([&](FILE* AFile) { return PEM_write_PrivateKey(AFile, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(certificate);
  EVP_PKEY_free(key);
  vo::TvoCertificateBundle bundle = vo::LoadCertificateFromPem(certificateFile, keyFile);
  std::filesystem::remove(certificateFile);
  std::filesystem::remove(keyFile);
  return bundle;
}

vo::TvoCertificate& ServerCertificate()
{
  static vo::TvoCertificateBundle bundle = MakeServerCertificate();
  return *bundle.Certificate;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  if (ASize == 0)
    return 0;
  vo::TvoCertificateList own(false);
  own.Add(&ServerCertificate());
  vo::TvoTlsServerSspi server;
  const size_t size = ASize - 1;
  const size_t cut = size * AData[0] / 255;
  const uint8_t* bytes = AData + 1;
  try {
    vo::TvoTlsResult result = vo::trWaitPeer;
    for (auto [from, count] : {std::pair<size_t, size_t>{0, cut}, {cut, size - cut}}) {
      vo::TMemoryStream input;
      if (count > 0)
        input.WriteBuffer(bytes + from, static_cast<int64_t>(count));
      input.SetPosition(0);
      if (result == vo::trOk || result == vo::trDoneWithExtraData) {
        vo::TMemoryStream plain;
        server.Decrypt(input, plain, input);
      } else {
        result = server.Negotiate(input, own, true);
      }
    }
    vo::TMemoryStream token;
    server.Shutdown(token);
  } catch (const vo::EvoSSPIError&) {
  }
  return 0;
}
