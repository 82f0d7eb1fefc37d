#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"
#include "tls/voSspi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

class TMemoryStream;

/// The explicit credentials of an NTLM/Negotiate handshake. "DOMAIN\user" and "DOMAIN/user"
/// name a domain; otherwise the domain is empty. Not thread-safe.
class TvoAuthIdentity : public TObject {
public:
  /// The identity record handed to the security services: zero-terminated copies owned by
  /// the identity, lengths without the terminating zero, Flags 1 (8-bit text).
  struct TRecord {
    const char* User = nullptr;
    uint32_t UserLength = 0;
    const char* Domain = nullptr;
    uint32_t DomainLength = 0;
    const char* Password = nullptr;
    uint32_t PasswordLength = 0;
    uint32_t Flags = 1;
  };

  TvoAuthIdentity(std::string_view AUserText, std::string_view APassword);
  ~TvoAuthIdentity() override;
  TvoAuthIdentity(const TvoAuthIdentity&) = delete;
  TvoAuthIdentity& operator=(const TvoAuthIdentity&) = delete;

  const std::string& User() const noexcept { return FUser; }
  const std::string& Domain() const noexcept { return FDomain; }
  const std::string& Password() const noexcept { return FPassword; }

  /// Fresh copies of the non-empty texts.
  const TRecord& GetIdentity();
  /// Wipes and frees the copies; the record points to nothing.
  void ClearIdentity() noexcept;

private:
  std::string FUser;
  std::string FDomain;
  std::string FPassword;
  TRecord FIdentity;
  std::unique_ptr<char[]> FUserCopy;
  std::unique_ptr<char[]> FDomainCopy;
  std::unique_ptr<char[]> FPasswordCopy;
};

/// Client side of the NTLM and Negotiate security packages, on GSSAPI: "Negotiate" is the
/// SPNEGO mechanism, "NTLM" the NTLMSSP mechanism (the gss-ntlmssp plug-in). Holds one
/// credential and one security context. Not thread-safe.
///
/// Failures raise EvoSSPIError with the security-support status that matches the GSSAPI
/// failure (for example 0x80090305 "package not found" for a mechanism that is not
/// installed, 0x8009030E "no credentials") and GSSAPI's own text in the message.
class TvoNtAuthSspi : public TvoSspi {
public:
  TvoNtAuthSspi();
  ~TvoNtAuthSspi() override;

  bool HasCredentials() const noexcept;
  bool HasContext() const noexcept;
  /// Releases the context and the credentials.
  void ResetHandles() noexcept;
  /// Acquires credentials of APackage for ADirection (2 outbound, 1 inbound): AIdentity's
  /// user and password, or the default credentials when AIdentity is null.
  void AcquireCredentials(std::string_view APackage, int32_t ADirection, TvoAuthIdentity* AIdentity);
  /// One step of the handshake for ATargetName ("HTTP/host"). The unread bytes of AToken
  /// are the peer's token; none starts a new handshake with new credentials. An output
  /// token replaces AToken's content (position 0). True when the handshake is finished.
  bool GenerateToken(std::string_view APackage, TMemoryStream& AToken, TvoAuthIdentity* AIdentity,
                     std::string_view ATargetName);

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

/// The client context instantiated per requester.
class TvoNtAuthClientSspi : public TvoNtAuthSspi {};

} // namespace VOFTP_EXPORT
