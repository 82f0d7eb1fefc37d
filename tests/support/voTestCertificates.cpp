/*
 * Issues the certificates and keys of a test run with OpenSSL and writes them to a temporary
 * folder. Make creates the CA first, since it signs others, writes the PEM and PKCS#12 files, lets
 * MakeVerificationCases add its own and then frees the OpenSSL objects; what remains is a
 * TTestCertificates with the file paths. TestCertificates runs Make once and keeps the result in
 * gCertificates, which RemoveFolder needs at exit. A failed Check throws, so a test does not get a
 * partly filled set.
 */
#include "support/voTestCertificates.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace vo::test {

namespace {

// Holds plain pointers without a destructor: whoever calls Issue must pass the result to Free
// once, after the last file or signature that uses it.
struct TIssued {
  X509* Certificate = nullptr;
  EVP_PKEY* Key = nullptr;
};

void Check(bool AOk, const char* AWhat)
{
  if (!AOk)
    throw std::runtime_error(std::string("test certificate factory: ") + AWhat);
}

// ARsaBits counts for RSA only; otherwise the key is on the P-256 curve.
EVP_PKEY* NewKey(bool ARsa, unsigned int ARsaBits)
{
  EVP_PKEY* key = ARsa ? EVP_RSA_gen(ARsaBits) : EVP_EC_gen("P-256");
  Check(key != nullptr, "key generation");
  return key;
}

void AddExtension(X509* ACertificate, X509* AIssuer, int ANid, const char* AValue)
{
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, AIssuer, ACertificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, ANid, AValue);
  Check(extension != nullptr, "extension");
  // Adds a copy at the end (-1), so the extension made here still has to be freed.
  X509_add_ext(ACertificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// The defaults describe a non-CA certificate with an elliptic-curve key, valid from one day ago
// until 30 days ahead. Callers use designated initializers, which must follow the declaration
// order, so moving a field can break them.
struct TRequest {
  std::string CommonName{};
  std::string Email{};
  std::string AltNames{}; // empty: none
  std::string KeyUsage{}; // extended key usage, empty: none
  bool IsCa = false;
  bool Rsa = false;
  unsigned int RsaBits = 2048;
  bool Sha1 = false; // signed with SHA-1 instead of SHA-256
  long NotBeforeDays = -1;
  long NotAfterDays = 30;
  long Serial = 1;
};

// Builds one certificate with a new key. With a null AIssuer it signs itself: its own subject
// becomes the issuer name and its own key makes the signature.
TIssued Issue(const TRequest& ARequest, const TIssued* AIssuer)
{
  TIssued result;
  result.Key = NewKey(ARequest.Rsa, ARequest.RsaBits);
  X509* certificate = X509_new();
  result.Certificate = certificate;
  // The field counts from zero, so 2 means X.509 version 3, the one that has extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), ARequest.Serial);
  // Offsets count from now in seconds: -1 day is -86400, 30 days are 2592000.
  X509_gmtime_adj(X509_getm_notBefore(certificate), ARequest.NotBeforeDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(certificate), ARequest.NotAfterDays * 86400);
  X509_set_pubkey(certificate, result.Key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("voftp tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(ARequest.CommonName.c_str()), -1, -1, 0);
  if (!ARequest.Email.empty())
    X509_NAME_add_entry_by_txt(name, "emailAddress", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(ARequest.Email.c_str()), -1, -1, 0);
  X509* issuer = AIssuer ? AIssuer->Certificate : certificate;
  // Has to follow the subject entries, because a self-signed certificate copies its own subject
  // here.
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
  AddExtension(certificate, issuer, NID_basic_constraints, ARequest.IsCa ? "critical,CA:TRUE" : "CA:FALSE");
  // Hashes the public key, which therefore has to be set already.
  AddExtension(certificate, issuer, NID_subject_key_identifier, "hash");
  if (ARequest.IsCa)
    AddExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!ARequest.AltNames.empty())
    AddExtension(certificate, issuer, NID_subject_alt_name, ARequest.AltNames.c_str());
  if (!ARequest.KeyUsage.empty())
    AddExtension(certificate, issuer, NID_ext_key_usage, ARequest.KeyUsage.c_str());
  // The signature covers everything set above, so it comes last. X509_sign returns the signature's
  // length, or 0 on failure.
  Check(X509_sign(certificate, AIssuer ? AIssuer->Key : result.Key, ARequest.Sha1 ? EVP_sha1() : EVP_sha256()) > 0,
        "signing");
  return result;
}

FILE* OpenForWriting(const std::string& AFileName)
{
  FILE* file = std::fopen(AFileName.c_str(), "wb");
  Check(file != nullptr, "cannot write a file");
  return file;
}

void WritePem(const std::string& AFileName, std::initializer_list<X509*> ACertificates)
{
  // The order of the list is the order in the file; a chain needs the server certificate before
  // its issuer.
  FILE* file = OpenForWriting(AFileName);
  for (X509* certificate : ACertificates)
    PEM_write_X509(file, certificate);
  std::fclose(file);
}

void WriteKey(const std::string& AFileName, EVP_PKEY* AKey)
{
  FILE* file = OpenForWriting(AFileName);
  // Without a cipher and a password the key is stored unencrypted, so it loads without a prompt.
  PEM_write_PrivateKey(file, AKey, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

void WritePkcs12(const std::string& AFileName, const TIssued& AIssued, X509* ACa, const std::string& APassword,
                 const char* AFriendlyName)
{
  // The stack only borrows ACa, so sk_X509_free releases the list and leaves the certificate to
  // its owner. The zeros passed below choose OpenSSL's defaults.
  STACK_OF(X509)* chain = sk_X509_new_null();
  sk_X509_push(chain, ACa);
  PKCS12* archive =
    PKCS12_create(APassword.c_str(), AFriendlyName, AIssued.Key, AIssued.Certificate, chain, 0, 0, 0, 0, 0);
  sk_X509_free(chain);
  Check(archive != nullptr, "PKCS#12");
  FILE* file = OpenForWriting(AFileName);
  i2d_PKCS12_fp(file, archive);
  std::fclose(file);
  PKCS12_free(archive);
}

void Free(TIssued& AIssued)
{
  X509_free(AIssued.Certificate);
  EVP_PKEY_free(AIssued.Key);
}

std::string MakeFolder()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "voftp-certs-XXXXXX").string();
  // mkdtemp replaces the X's in place and creates the folder for its owner only, so pattern then
  // holds the real name.
  Check(mkdtemp(pattern.data()) != nullptr, "temporary folder");
  return pattern;
}

void WriteIssued(const std::string& ACertificateFile, const std::string& AKeyFile, const TIssued& AIssued, X509* ACa)
{
  WritePem(ACertificateFile, {AIssued.Certificate, ACa});
  WriteKey(AKeyFile, AIssued.Key);
}

// The certificates that verification judges by their strength and their names, all
// issued by the test CA, and a server of a second CA that is trusted nowhere by default.
void MakeVerificationCases(TTestCertificates& ACerts, const TIssued& ACa)
{
  auto path = [&](const std::string& AName) { return ACerts.Folder + "/" + AName; };
  struct TCase {
    const char* Name;
    TRequest Request;
  };
  const std::string localNames = "DNS:localhost,IP:127.0.0.1";
  // Serial numbers must differ among the certificates of one issuer: 20 to 25 do not collide with
  // 1, 3, 4, 6 and 0x0A0201 from Make. "sha1" keeps the default 2048 bits, so only its digest is
  // weak, and "cn-only" leaves AltNames empty, so Issue adds no subjectAltName.
  const TCase cases[] = {
    {"weak-key", {.CommonName = "localhost", .AltNames = localNames, .Rsa = true, .RsaBits = 1024, .Serial = 20}},
    {"sha1", {.CommonName = "localhost", .AltNames = localNames, .Rsa = true, .Sha1 = true, .Serial = 21}},
    {"cn-only", {.CommonName = "localhost", .Serial = 22}},
    {"cn-other-san", {.CommonName = "localhost", .AltNames = "DNS:other.example", .Serial = 23}},
    {"ip-san", {.CommonName = "voftp address", .AltNames = "IP:127.0.0.1", .Serial = 24}},
    {"wildcard", {.CommonName = "voftp wildcard", .AltNames = "DNS:*.test.example", .Serial = 25}},
  };
  for (const TCase& item : cases) {
    TIssued issued = Issue(item.Request, &ACa);
    const std::string base = item.Name;
    WriteIssued(path(base + ".pem"), path(base + ".key"), issued, ACa.Certificate);
    ACerts.VerificationCases[base] = {path(base + ".pem"), path(base + ".key")};
    Free(issued);
  }

  TIssued privateCa =
    Issue({.CommonName = "voftp Private CA", .IsCa = true, .NotAfterDays = 60, .Serial = 30}, nullptr);
  TIssued privateServer =
    Issue({.CommonName = "localhost", .AltNames = localNames, .KeyUsage = "serverAuth", .Rsa = true, .Serial = 31},
          &privateCa);
  ACerts.PrivateCaFolder = path("private-ca");
  // Must exist before WritePem opens a file in it. It lies inside Folder, so it is removed with it
  // at exit.
  std::filesystem::create_directory(ACerts.PrivateCaFolder);
  ACerts.PrivateCaCertificate = ACerts.PrivateCaFolder + "/private-ca.pem";
  WritePem(ACerts.PrivateCaCertificate, {privateCa.Certificate});
  ACerts.PrivateServerChain = path("private-server-chain.pem");
  ACerts.PrivateServerKey = path("private-server.key");
  WriteIssued(ACerts.PrivateServerChain, ACerts.PrivateServerKey, privateServer, privateCa.Certificate);
  Free(privateCa);
  Free(privateServer);
}

// Not deleted, so references from TestCertificates stay valid until the process ends; a global
// because an atexit function takes no arguments.
TTestCertificates* gCertificates = nullptr;

void RemoveFolder()
{
  std::error_code ignored;
  std::filesystem::remove_all(gCertificates->Folder, ignored);
}

TTestCertificates* Make()
{
  auto* certs = new TTestCertificates;
  certs->Folder = MakeFolder();
  auto path = [&](const char* AName) { return certs->Folder + "/" + AName; };

  TIssued ca = Issue({.CommonName = "voftp Test CA", .IsCa = true, .NotAfterDays = 60}, nullptr);
  const std::string localNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
  TIssued server = Issue(
    {.CommonName = "localhost", .AltNames = localNames, .KeyUsage = "serverAuth", .Rsa = true, .Serial = 0x0A0201},
    &ca);
  // Valid from ten days ago until one day ago; its names and issuer are those of the good server
  // certificate.
  TIssued expired = Issue({.CommonName = "localhost",
                           .AltNames = localNames,
                           .KeyUsage = "serverAuth",
                           .NotBeforeDays = -10,
                           .NotAfterDays = -1,
                           .Serial = 3},
                          &ca);
  TIssued otherHost = Issue({.CommonName = "other.example",
                             .AltNames = "DNS:other.example,email:admin@other.example",
                             .KeyUsage = "serverAuth",
                             .Serial = 4},
                            &ca);
  TIssued selfSigned = Issue({.CommonName = "localhost", .AltNames = localNames, .Serial = 5}, nullptr);
  TIssued client = Issue({.CommonName = "voftp test client",
                          .Email = "client@example.org",
                          .AltNames = "email:alt@example.org",
                          .KeyUsage = "clientAuth,emailProtection",
                          .Serial = 6},
                         &ca);

  certs->CaCertificate = path("ca.pem");
  WritePem(certs->CaCertificate, {ca.Certificate});
  certs->ServerCertificate = path("server.pem");
  certs->ServerKey = path("server.key");
  WritePem(certs->ServerCertificate, {server.Certificate});
  WriteKey(certs->ServerKey, server.Key);
  certs->ServerChain = path("server-chain.pem");
  WritePem(certs->ServerChain, {server.Certificate, ca.Certificate});
  certs->ServerPkcs12 = path("server.p12");
  WritePkcs12(certs->ServerPkcs12, server, ca.Certificate, certs->Pkcs12Password, "voftp server");
  certs->ExpiredCertificate = path("expired.pem");
  certs->ExpiredKey = path("expired.key");
  WritePem(certs->ExpiredCertificate, {expired.Certificate});
  WriteKey(certs->ExpiredKey, expired.Key);
  certs->OtherHostCertificate = path("otherhost.pem");
  certs->OtherHostKey = path("otherhost.key");
  WritePem(certs->OtherHostCertificate, {otherHost.Certificate});
  WriteKey(certs->OtherHostKey, otherHost.Key);
  certs->SelfSignedCertificate = path("selfsigned.pem");
  certs->SelfSignedKey = path("selfsigned.key");
  WritePem(certs->SelfSignedCertificate, {selfSigned.Certificate});
  WriteKey(certs->SelfSignedKey, selfSigned.Key);
  certs->ClientCertificate = path("client.pem");
  certs->ClientKey = path("client.key");
  WritePem(certs->ClientCertificate, {client.Certificate});
  WriteKey(certs->ClientKey, client.Key);
  certs->ClientPkcs12 = path("client.p12");
  WritePkcs12(certs->ClientPkcs12, client, ca.Certificate, certs->Pkcs12Password, "voftp client");

  // Still signs with the CA's key, so the CA may be freed only afterwards.
  MakeVerificationCases(*certs, ca);
  for (TIssued* issued : {&ca, &server, &expired, &otherHost, &selfSigned, &client})
    Free(*issued);
  return certs;
}

} // namespace

const TTestCertificates& TestCertificates()
{
  static std::once_flag once;
  // If Make throws, call_once leaves the flag unset and the next call tries again. RemoveFolder is
  // registered after the assignment, so it finds gCertificates set.
  std::call_once(once, [] {
    gCertificates = Make();
    std::atexit(RemoveFolder);
  });
  return *gCertificates;
}

void TrustTestCertificateAuthority()
{
  const TTestCertificates& certs = TestCertificates();
  // OpenSSL reads these variables when it loads the default trust paths, so call this before that.
  // It searches the folder by hashed file names, which the files made here do not have, so the
  // folder replaces the system's without adding roots.
  setenv("SSL_CERT_FILE", certs.CaCertificate.c_str(), 1);
  setenv("SSL_CERT_DIR", certs.Folder.c_str(), 1);
}

} // namespace vo::test
