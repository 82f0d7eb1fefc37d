// A certificate from untrusted bytes (DER, and the same bytes as PEM text): either every
// field decodes or EvoCryptError is raised.
#include "tls/voCertificate.h"
#include "tls/voCertificateStore.h"
#include "tls/voCryptUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const vo::TBytes der(AData, AData + ASize);
  try {
    auto certificate = vo::TvoCertificate::FromDer(der);
    (void)certificate->EncodedData();
  } catch (const vo::EvoCryptError&) {
  }
  try {
    vo::CertificatesFromPem(std::string(reinterpret_cast<const char*>(AData), ASize));
  } catch (const vo::EvoCryptError&) {
  }
  return 0;
}
