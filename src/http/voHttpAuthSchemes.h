#pragma once

#include "platform/voExport.h"
#include "platform/voSet.h"
#include "platform/voStringList.h"

#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// The HTTP authorization schemes the built-in registry answers, by the name that begins a
/// challenge ("Basic realm=...") and an answer ("Basic dXNlcg==").
enum class TvoAuthorizationScheme { asBasic, asDigest, asNtlm, asNegotiate };
using TvoAuthorizationSchemes = TSet<TvoAuthorizationScheme>;

inline constexpr TvoAuthorizationSchemes kAllAuthorizationSchemes = {
  TvoAuthorizationScheme::asBasic, TvoAuthorizationScheme::asDigest, TvoAuthorizationScheme::asNtlm,
  TvoAuthorizationScheme::asNegotiate};

/// "Basic", "Digest", "NTLM" or "Negotiate".
const char* AuthorizationSchemeName(TvoAuthorizationScheme AScheme) noexcept;
/// The names of the members of ASchemes in the order above, joined by " or "; "none" when
/// it is empty.
std::string AuthorizationSchemeNames(TvoAuthorizationSchemes ASchemes);
/// The first word of a challenge or answer line (without regard to case) as a scheme;
/// false when it names none of the four.
bool ParseAuthorizationScheme(std::string_view ALine, TvoAuthorizationScheme& AScheme);
/// Whether the first word of ALine names a member of ASchemes.
bool IsAuthorizationSchemeIn(std::string_view ALine, TvoAuthorizationSchemes ASchemes);
/// The lines of AChallenges whose first word names a member of ASchemes.
TStringList ChallengesOf(const TStringList& AChallenges, TvoAuthorizationSchemes ASchemes);
/// The first word of each challenge line as the proxy wrote it, each name once, joined
/// by ", "; "none" when there is no challenge.
std::string OfferedSchemeNames(const TStringList& AChallenges);

} // namespace VOFTP_EXPORT
