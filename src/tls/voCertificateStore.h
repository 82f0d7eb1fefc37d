#pragma once

#include "platform/voExport.h"
#include "tls/voCertificate.h"

#include <memory>
#include <string>
#include <vector>

namespace vo VOFTP_EXPORT {

/// A certificate of our own side with its private key, and the certificates of its chain.
/// An OnGetCertificate handler hands Certificate over (and the chain in AExtraCerts); the
/// bundle must outlive the handshake.
struct TvoCertificateBundle {
  std::unique_ptr<TvoCertificate> Certificate;
  std::vector<std::unique_ptr<TvoCertificate>> Chain;
};

/// Loads the first certificate of the PEM file ACertificateFile with the private key of
/// AKeyFile (empty: the same file; APassword decrypts it); further certificates of the first
/// file form the chain. Throws EvoCryptError naming the file when a file cannot be read,
/// holds no certificate or key, or the key does not belong to the certificate.
TvoCertificateBundle LoadCertificateFromPem(const std::string& ACertificateFile, const std::string& AKeyFile = {},
                                            const std::string& APassword = {});

/// Loads a certificate, its private key and its chain from a PKCS#12 (.p12, .pfx) file.
/// Throws EvoCryptError naming the file when it cannot be read or decrypted.
TvoCertificateBundle LoadCertificateFromPkcs12(const std::string& AFileName, const std::string& APassword);

/// The certificates of a PEM text, in order; throws EvoCryptError when it holds none.
std::vector<std::unique_ptr<TvoCertificate>> CertificatesFromPem(const std::string& APemText);

} // namespace VOFTP_EXPORT
