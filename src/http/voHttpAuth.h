#pragma once

#include "http/voHttpAuthSchemes.h"
#include "platform/voExport.h"
#include "platform/voStringList.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

class TvoUrlParser;
class TvoNtAuthClientSspi;

/// One HTTP authorization scheme: answers the challenges of a 401/407 reply.
///
/// The schemes live in a process-wide registry; Authorize offers the challenge lines to
/// them, the last registered first, under one process-wide lock, so a scheme object never
/// computes two answers at once.
class TvoHttpAuthorization : public TObject {
public:
  TvoHttpAuthorization() = default;
  TvoHttpAuthorization(const TvoHttpAuthorization&) = delete;
  TvoHttpAuthorization& operator=(const TvoHttpAuthorization&) = delete;

  /// Computes the answer to AChallenges (one challenge per line) into AuthValue (empty: no
  /// answer). AUrl holds the request URL; ARequester is the component that asks.
  virtual void Authenticate(const TvoUrlParser& AUrl, std::string_view AMethod, std::string_view AUserName,
                            std::string_view APassword, const TStringList& AChallenges, const void* ARequester) = 0;

  const std::string& AuthValue() const noexcept { return FAuthValue; }
  /// True when the answer may travel on a new connection.
  bool StartNewConnection() const noexcept { return FStartNewConnection; }

  /// Adds AInstance to the registry, which owns it from then on.
  static void RegisterAuthorization(std::unique_ptr<TvoHttpAuthorization> AInstance);
  /// Offers AChallenges to the registered schemes (built in: NTLM/Negotiate, then Digest,
  /// then Basic); the first answer wins. False, with an empty answer, when none answers.
  /// Errors of a scheme (EvoSSPIError) pass out.
  static bool Authorize(const TvoUrlParser& AUrl, std::string_view AMethod, std::string_view AUserName,
                        std::string_view APassword, const TStringList& AChallenges, const void* ARequester,
                        std::string& AAnswer, bool& AStartNewConnection);
  /// The same, answering only in the schemes of AAllowed: the schemes see only the
  /// challenges of those schemes, and an answer in any other scheme is passed over, so
  /// that no credentials go out in a scheme the caller ruled out. All four allowed is the
  /// call above.
  static bool Authorize(const TvoUrlParser& AUrl, std::string_view AMethod, std::string_view AUserName,
                        std::string_view APassword, const TStringList& AChallenges, const void* ARequester,
                        TvoAuthorizationSchemes AAllowed, std::string& AAnswer, bool& AStartNewConnection);
  /// The first line that contains AScheme, ignoring case; empty when none.
  static std::string FindChallenge(const TStringList& AChallenges, std::string_view AScheme);

protected:
  void SetAuthValue(std::string AValue) { FAuthValue = std::move(AValue); }
  void SetStartNewConnection(bool AValue) noexcept { FStartNewConnection = AValue; }

private:
  bool FStartNewConnection = false;
  std::string FAuthValue;
};

/// Basic (RFC 7617): "Basic " + Base64 of user ":" password. Answers as soon as a Basic
/// challenge is offered and a user name or password is set.
class TvoHttpBasicAuthorization : public TvoHttpAuthorization {
public:
  void Authenticate(const TvoUrlParser& AUrl, std::string_view AMethod, std::string_view AUserName,
                    std::string_view APassword, const TStringList& AChallenges, const void* ARequester) override;
};

/// The parameters of one Digest challenge and of the answer computed for it.
class TvoDigestChallenge : public TObject {
public:
  /// Reads the parameters of AChallenge (the whole challenge line).
  void ParseChallenge(std::string_view AChallenge);
  /// The MD5 response of RFC 2617 for APassword; empty for an unsupported algorithm.
  /// Settles QopOptions to "auth" when it is offered.
  std::string CalcResponse(std::string_view APassword);
  /// The Proxy-Authorization value: "Digest " and the parameters.
  std::string BuildAnswer() const;
  /// A new client nonce of 32 lower-case hexadecimal characters.
  static std::string MakeClientNonce();

  bool Stale = false;
  std::string Realm;
  std::string Algorithm;
  std::string QopOptions;
  std::string Nonce;
  std::string Domain;
  std::string Opaque;
  int32_t NonceCount = 0;
  std::string UserName;
  std::string ClientNonce;
  std::string Response;
  std::string Uri;
  std::string Method;
  std::string CharSet;

private:
  std::string CalcA1(std::string_view APassword) const;
  std::string CalcA2();
  std::string NonceCountText() const;
};

/// Digest (RFC 2617) with MD5 or MD5-sess, and qop "auth" when the challenge offers it.
class TvoHttpDigestAuthorization : public TvoHttpAuthorization {
public:
  void Authenticate(const TvoUrlParser& AUrl, std::string_view AMethod, std::string_view AUserName,
                    std::string_view APassword, const TStringList& AChallenges, const void* ARequester) override;
};

/// Negotiate (SPNEGO) or, when no Negotiate challenge is offered, NTLM. Each requester has
/// its own security context, kept across the 407 replies of one handshake and dropped when
/// the handshake is finished.
class TvoHttpNtlmAuthorization : public TvoHttpAuthorization {
public:
  TvoHttpNtlmAuthorization();
  ~TvoHttpNtlmAuthorization() override;

  void Authenticate(const TvoUrlParser& AUrl, std::string_view AMethod, std::string_view AUserName,
                    std::string_view APassword, const TStringList& AChallenges, const void* ARequester) override;

  /// Number of requesters with a handshake in progress.
  int32_t ContextCount() const noexcept { return static_cast<int32_t>(FContexts.size()); }

private:
  /// Runs one step of the handshake; returns the answer and whether the context is done.
  std::string NextToken(TvoNtAuthClientSspi& AContext, const TvoUrlParser& AUrl, std::string_view AUserName,
                        std::string_view APassword, std::string_view AChallenge, std::string_view AScheme,
                        bool& AFinished);

  /// Requester key (the decimal text of its address) -> its context.
  std::map<std::string, std::unique_ptr<TvoNtAuthClientSspi>> FContexts;
};

} // namespace VOFTP_EXPORT
