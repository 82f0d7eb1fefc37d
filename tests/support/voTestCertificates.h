#pragma once

#include <map>
#include <string>

namespace vo::test {

/// Certificates made for this test run in a private temporary folder (removed at exit):
/// a test CA and certificates it issued, each as a PEM certificate file and a PEM key
/// file. Server certificates name localhost and 127.0.0.1 unless said otherwise.
struct TTestCertificates {
  std::string Folder;
  std::string CaCertificate;     ///< the test CA (self-signed, the trust anchor)
  std::string ServerCertificate; ///< RSA 2048, localhost/127.0.0.1, issued by the CA
  std::string ServerKey;
  std::string ServerChain;        ///< server certificate followed by the CA
  std::string ServerPkcs12;       ///< server certificate, key and CA; password Pkcs12Password
  std::string ExpiredCertificate; ///< expired yesterday
  std::string ExpiredKey;
  std::string OtherHostCertificate; ///< names only other.example (and admin@other.example)
  std::string OtherHostKey;
  std::string SelfSignedCertificate; ///< localhost, not issued by the CA
  std::string SelfSignedKey;
  std::string ClientCertificate; ///< "voftp test client", e-mail client@example.org
  std::string ClientKey;
  std::string ClientPkcs12;
  std::string Pkcs12Password = "p12-secret";

  /// A certificate file (certificate, then the test CA) and its key.
  struct TPair {
    std::string Certificate;
    std::string Key;
  };
  /// Certificates of the test CA that verification judges by strength and name: "weak-key"
  /// (RSA 1024), "sha1" (signed with SHA-1), "cn-only" (localhost in the subject, no
  /// subjectAltName), "cn-other-san" (localhost in the subject, other.example as the only
  /// name), "ip-san" (127.0.0.1 only), "wildcard" (*.test.example).
  std::map<std::string, TPair> VerificationCases;
  /// A second CA, trusted by nothing unless named: its certificate alone in a folder of its
  /// own, and a server certificate (localhost/127.0.0.1) it issued, with the CA after it.
  std::string PrivateCaCertificate;
  std::string PrivateCaFolder;
  std::string PrivateServerChain;
  std::string PrivateServerKey;
};

/// The certificates of this run, made on first use (thread-safe).
const TTestCertificates& TestCertificates();

/// Makes the test CA the only trusted root of this process (SSL_CERT_FILE, SSL_CERT_DIR).
void TrustTestCertificateAuthority();

} // namespace vo::test
