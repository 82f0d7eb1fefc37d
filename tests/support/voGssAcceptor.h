#pragma once

#include "platform/voTypes.h"

#include <memory>
#include <string>

namespace vo::test {

/// The server side of an NTLM handshake run in-process through GSSAPI with the gss-ntlmssp
/// mechanism, directly or (ASpnego) inside SPNEGO as a Negotiate handshake. Users and passwords come from an
/// NTLM_USER_FILE ("DOMAIN:user:password" per line) written into a temporary folder; the variable is set while the
/// acceptor lives.
class TGssNtlmAcceptor {
public:
  enum class TStep { stContinue, stComplete, stFailed };

  /// Writes AUserFileLines into a new temporary folder and acquires acceptor credentials
  /// for NTLMSSP, or for SPNEGO when ASpnego.
  /// Throws std::runtime_error when GSSAPI refuses.
  TGssNtlmAcceptor(const std::string& AUserFileLines, bool ASpnego = false);
  ~TGssNtlmAcceptor();
  TGssNtlmAcceptor(const TGssNtlmAcceptor&) = delete;
  TGssNtlmAcceptor& operator=(const TGssNtlmAcceptor&) = delete;

  /// True when GSSAPI offers the NTLMSSP mechanism (the gss-ntlmssp package is installed).
  static bool IsNtlmAvailable();

  /// Consumes the client's token; AOutput receives the token to send back (the challenge).
  TStep Accept(const TBytes& AInput, TBytes& AOutput);
  /// The authenticated user ("DOMAIN\user") once Accept completed.
  const std::string& SourceName() const noexcept { return FSourceName; }
  /// GSSAPI's text for the last failure.
  const std::string& LastError() const noexcept { return FLastError; }
  const std::string& Folder() const noexcept { return FFolder; }

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::string FFolder;
  std::string FSourceName;
  std::string FLastError;
};

} // namespace vo::test
