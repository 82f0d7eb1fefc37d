/*
 * Maps the first word of challenge and answer lines to scheme values, and scheme values and sets
 * back to text. ParseAuthorizationScheme compares that word with the names from
 * AuthorizationSchemeName, IsAuthorizationSchemeIn adds the membership test, and ChallengesOf
 * filters whole lists with it. OfferedSchemeNames works on the raw words instead, so schemes
 * outside the enum show up there too. Nothing here keeps state between calls.
 */
#include "http/voHttpAuthSchemes.h"

#include "platform/voTextCase.h"

#include <array>
#include <vector>

namespace vo {

namespace {

// Both the name listing and the parsing walk this table: its order is the order of the listed
// names, and a scheme left out would be neither listed nor recognized.
constexpr std::array<TvoAuthorizationScheme, 4> kSchemes = {
  TvoAuthorizationScheme::asBasic, TvoAuthorizationScheme::asDigest, TvoAuthorizationScheme::asNtlm,
  TvoAuthorizationScheme::asNegotiate};

/// The first word of ALine: up to the first space, tab or comma after leading blanks.
std::string_view FirstWord(std::string_view ALine)
{
  const size_t start = ALine.find_first_not_of(" \t");
  if (start == std::string_view::npos)
    return {};
  const std::string_view rest = ALine.substr(start);
  // Without a delimiter find_first_of gives npos and substr takes the whole rest, so a bare "NTLM"
  // comes back complete.
  return rest.substr(0, rest.find_first_of(" \t,"));
}

} // namespace

const char* AuthorizationSchemeName(TvoAuthorizationScheme AScheme) noexcept
{
  switch (AScheme) {
  case TvoAuthorizationScheme::asBasic:
    return "Basic";
  case TvoAuthorizationScheme::asDigest:
    return "Digest";
  case TvoAuthorizationScheme::asNtlm:
    return "NTLM";
  case TvoAuthorizationScheme::asNegotiate:
    break;
  }
  return "Negotiate";
}

std::string AuthorizationSchemeNames(TvoAuthorizationSchemes ASchemes)
{
  std::string names;
  for (TvoAuthorizationScheme scheme : kSchemes)
    if (ASchemes.Contains(scheme))
      names += (names.empty() ? "" : " or ") + std::string(AuthorizationSchemeName(scheme));
  return names.empty() ? "none" : names;
}

bool ParseAuthorizationScheme(std::string_view ALine, TvoAuthorizationScheme& AScheme)
{
  const std::string_view word = FirstWord(ALine);
  for (TvoAuthorizationScheme scheme : kSchemes)
    if (SameText(word, AuthorizationSchemeName(scheme))) {
      AScheme = scheme;
      return true;
    }
  return false;
}

bool IsAuthorizationSchemeIn(std::string_view ALine, TvoAuthorizationSchemes ASchemes)
{
  TvoAuthorizationScheme scheme{};
  return ParseAuthorizationScheme(ALine, scheme) && ASchemes.Contains(scheme);
}

TStringList ChallengesOf(const TStringList& AChallenges, TvoAuthorizationSchemes ASchemes)
{
  TStringList lines;
  for (int32_t i = 0; i < AChallenges.Count(); ++i)
    if (IsAuthorizationSchemeIn(AChallenges[i], ASchemes))
      lines.Add(AChallenges[i]);
  return lines;
}

std::string OfferedSchemeNames(const TStringList& AChallenges)
{
  std::vector<std::string> seen;
  std::string names;
  for (int32_t i = 0; i < AChallenges.Count(); ++i) {
    const std::string word(FirstWord(AChallenges[i]));
    if (word.empty())
      continue;
    bool known = false;
    for (const std::string& name : seen)
      known = known || SameText(name, word);
    // Offers of "Digest", "digest" and "NTLM" give "Digest, NTLM": the first spelling stays.
    if (known)
      continue;
    seen.push_back(word);
    names += (names.empty() ? "" : ", ") + word;
  }
  return names.empty() ? "none" : names;
}

} // namespace vo
