#pragma once

#include "platform/voExport.h"

#include <string>

namespace vo VOFTP_EXPORT {

/// The certificate authorities that verify a server: the certificates of a PEM file, the
/// certificates of a folder prepared with `openssl rehash` (looked up by subject hash), or
/// both. With neither, the system trust store (OpenSSL's default paths, which honour
/// SSL_CERT_FILE and SSL_CERT_DIR). One value is handed from the component to each of its
/// streams and from there to each engine.
struct TvoTrustedAuthorities {
  std::string CAFile;
  std::string CAFolder;

  bool UsesSystemStore() const noexcept { return CAFile.empty() && CAFolder.empty(); }
  bool operator==(const TvoTrustedAuthorities&) const = default;
};

} // namespace VOFTP_EXPORT
