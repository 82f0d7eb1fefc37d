#pragma once

// OpenSSL side of TvoCertificate; only the TLS units include this.

#include "tls/voCertificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace vo {

struct TvoCertificate::TImpl {
  X509* Certificate = nullptr;
  EVP_PKEY* PrivateKey = nullptr;
  std::string KeySource;

  TImpl() = default;
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;
  ~TImpl()
  {
    X509_free(Certificate);
    EVP_PKEY_free(PrivateKey);
  }
};

/// A certificate over ACertificate, taking its own reference (and one of AKey when given).
std::unique_ptr<TvoCertificate> WrapCertificate(X509* ACertificate, EVP_PKEY* AKey = nullptr,
                                                std::string AKeySource = {});

} // namespace vo
