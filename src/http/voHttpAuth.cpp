/*
 * Turns the challenges of an HTTP server into the value of an authorization header. Authorize
 * walks the registered schemes from the newest to the oldest, lets each try the challenge lines
 * and takes the first answer that is not empty. The scheme objects are shared by all callers and
 * hold their last answer as state, so one lock covers both the attempt and the reading of its
 * result. Basic and Digest compute their answer within one call, while the NTLM scheme keeps a
 * context for each requester until its handshake ends.
 */
#include "http/voHttpAuth.h"

#include "http/voHeaderFieldList.h"
#include "http/voSspiAuth.h"
#include "http/voUriUtils.h"
#include "platform/voFormat.h"
#include "platform/voStream.h"
#include "platform/voTextCase.h"
#include "platform/voTickCount.h"
#include "text/voEncoder.h"
#include "tls/voCryptHash.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <mutex>
#include <vector>

namespace vo {

namespace {

/// Exists before any scheme is used and guards the registry and every Authenticate.
std::mutex RegistryLock;

/// The registered schemes; the built-in ones are registered on first use. Call under the lock.
std::vector<std::unique_ptr<TvoHttpAuthorization>>& Registry()
{
  // Filled once, in rising order of preference, because Authorize reads it backwards: Negotiate or
  // NTLM is tried first, then Digest, then Basic.
  static std::vector<std::unique_ptr<TvoHttpAuthorization>> registry = [] {
    std::vector<std::unique_ptr<TvoHttpAuthorization>> schemes;
    schemes.push_back(std::make_unique<TvoHttpBasicAuthorization>());
    schemes.push_back(std::make_unique<TvoHttpDigestAuthorization>());
    schemes.push_back(std::make_unique<TvoHttpNtlmAuthorization>());
    return schemes;
  }();
  return registry;
}

std::string Base64(std::string_view AText)
{
  return TvoEncoder::EncodeString(AText, TvoEncodeMethod::cmBase64);
}

} // namespace

// --- TvoHttpAuthorization --------------------------------------------------------------

void TvoHttpAuthorization::RegisterAuthorization(std::unique_ptr<TvoHttpAuthorization> AInstance)
{
  // The mutex is not recursive, so a scheme must not call RegisterAuthorization or Authorize from
  // its Authenticate.
  const std::lock_guard<std::mutex> lock(RegistryLock);
  // Registry() creates the built-in schemes before the push, so an added scheme always stands
  // behind them and is tried earlier. The instance must not be null, as Authorize dereferences
  // each entry.
  Registry().push_back(std::move(AInstance));
}

bool TvoHttpAuthorization::Authorize(const TvoUrlParser& AUrl, std::string_view AMethod, std::string_view AUserName,
                                     std::string_view APassword, const TStringList& AChallenges, const void* ARequester,
                                     std::string& AAnswer, bool& AStartNewConnection)
{
  return Authorize(AUrl, AMethod, AUserName, APassword, AChallenges, ARequester, kAllAuthorizationSchemes, AAnswer,
                   AStartNewConnection);
}

bool TvoHttpAuthorization::Authorize(const TvoUrlParser& AUrl, std::string_view AMethod, std::string_view AUserName,
                                     std::string_view APassword, const TStringList& AChallenges, const void* ARequester,
                                     TvoAuthorizationSchemes AAllowed, std::string& AAnswer, bool& AStartNewConnection)
{
  // The schemes find their challenge anywhere in a line (a Basic realm may name Digest),
  // so a restricted call hands them only the allowed lines and checks the answer's
  // scheme as well.
  const bool restricted = AAllowed != kAllAuthorizationSchemes;
  const TStringList allowedChallenges = restricted ? ChallengesOf(AChallenges, AAllowed) : TStringList();
  const TStringList& challenges = restricted ? allowedChallenges : AChallenges;
  const std::lock_guard<std::mutex> lock(RegistryLock);
  auto& registry = Registry();
  // A scheme reports that it cannot answer by an empty AuthValue, and the walk goes on. An
  // exception ends the walk instead; the lock is released and AAnswer keeps its former content.
  for (auto scheme = registry.rbegin(); scheme != registry.rend(); ++scheme) {
    (*scheme)->Authenticate(AUrl, AMethod, AUserName, APassword, challenges, ARequester);
    if (restricted && !IsAuthorizationSchemeIn((*scheme)->AuthValue(), AAllowed))
      continue;
    if (!(*scheme)->AuthValue().empty()) {
      AAnswer = (*scheme)->AuthValue();
      AStartNewConnection = (*scheme)->StartNewConnection();
      return true;
    }
  }
  AAnswer.clear();
  AStartNewConnection = false;
  return false;
}

// Returns the whole line in its original case, or an empty string when no line names the scheme. A
// match may lie anywhere in the line, so NextToken tests the beginning itself.
std::string TvoHttpAuthorization::FindChallenge(const TStringList& AChallenges, std::string_view AScheme)
{
  const std::string scheme = LowerCase(AScheme);
  for (int32_t i = 0; i < AChallenges.Count(); ++i)
    if (LowerCase(AChallenges[i]).find(scheme) != std::string::npos)
      return AChallenges[i];
  return {};
}

// --- Basic -----------------------------------------------------------------------------

void TvoHttpBasicAuthorization::Authenticate(const TvoUrlParser&, std::string_view, std::string_view AUserName,
                                             std::string_view APassword, const TStringList& AChallenges, const void*)
{
  // Clears the answer of the previous call; without this an early return would hand an old answer
  // to Authorize.
  SetAuthValue({});
  if (FindChallenge(AChallenges, "basic").empty())
    return;
  SetStartNewConnection(true);
  if (AUserName.empty() && APassword.empty())
    return;
  std::string credentials(AUserName);
  // "user" and "pass" are encoded as "user:pass". Without a user name the password is encoded
  // alone, with no colon in front.
  if (!AUserName.empty())
    credentials += ':';
  credentials += APassword;
  SetAuthValue("Basic " + Base64(credentials));
}

// --- Digest ----------------------------------------------------------------------------

void TvoDigestChallenge::ParseChallenge(std::string_view AChallenge)
{
  // Needs no Parse, because GetItem works only on the text it is given. An item that is missing
  // comes back empty.
  const TvoHeaderFieldList items;
  CharSet = items.GetItem(AChallenge, "charset");
  Realm = items.GetItem(AChallenge, "realm");
  Domain = items.GetItem(AChallenge, "domain");
  Nonce = items.GetItem(AChallenge, "nonce");
  Opaque = items.GetItem(AChallenge, "opaque");
  Stale = SameText(items.GetItem(AChallenge, "stale"), "true");
  Algorithm = items.GetItem(AChallenge, "algorithm");
  QopOptions = items.GetItem(AChallenge, "qop");
  UserName = items.GetItem(AChallenge, "username");
  Uri = items.GetItem(AChallenge, "uri");
  ClientNonce = items.GetItem(AChallenge, "cnonce");
  const std::string count = items.GetItem(AChallenge, "nc");
  uint32_t value = 0;
  // The count is hexadecimal and the whole text must be digits: "0000000A" gives 10, while an
  // empty text, "1G" or a number beyond 32 bits gives 0.
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), value, 16);
  NonceCount = (error == std::errc() && end == count.data() + count.size()) ? static_cast<int32_t>(value) : 0;
  Response = items.GetItem(AChallenge, "response");
}

// An empty result stands for an algorithm that is not handled; CalcResponse passes it on and
// Authenticate then gives no answer. The "md5-sess" form contains ClientNonce, which must be set
// before.
std::string TvoDigestChallenge::CalcA1(std::string_view APassword) const
{
  std::string secret = UserName + ":" + Realm + ":" + std::string(APassword);
  if (Algorithm.empty() || SameText(Algorithm, "md5"))
    return secret;
  if (SameText(Algorithm, "md5-sess"))
    return GetMd5HashHex(secret) + ":" + Nonce + ":" + ClientNonce;
  return {};
}

std::string TvoDigestChallenge::CalcA2()
{
  // Narrows the list of options to "auth" if it is among them, which is why this method is not
  // const. In "auth-int, auth" the first piece differs, the second matches after trimming, and
  // QopOptions becomes "auth".
  for (size_t start = 0; start <= QopOptions.size();) {
    const size_t comma = std::min(QopOptions.find(',', start), QopOptions.size());
    if (LowerCase(Trim(std::string_view(QopOptions).substr(start, comma - start))) == "auth") {
      QopOptions = "auth";
      break;
    }
    start = comma + 1;
  }
  return Method + ":" + Uri;
}

std::string TvoDigestChallenge::NonceCountText() const
{
  // Eight upper-case hexadecimal digits, so 10 becomes "0000000A". CalcResponse hashes this text
  // and BuildAnswer sends it, so both must take it from here.
  return Format("%.8X", static_cast<uint32_t>(NonceCount));
}

std::string TvoDigestChallenge::CalcResponse(std::string_view APassword)
{
  const std::string a1 = CalcA1(APassword);
  // Has to run before QopOptions is read below, because CalcA2 may reduce it to the single option
  // that is hashed and sent.
  const std::string a2 = CalcA2();
  if (a1.empty() || a2.empty())
    return {};
  std::string digest = Nonce + ":";
  // Without qop the count, the client nonce and the option are left out of the hash, just as
  // BuildAnswer leaves out their items.
  if (!QopOptions.empty())
    digest += NonceCountText() + ":" + ClientNonce + ":" + QopOptions + ":";
  digest += GetMd5HashHex(a2);
  return GetMd5HashHex(GetMd5HashHex(a1) + ":" + digest);
}

// Uses a header field in a temporary list to join the items; its name serves only to find the
// field and is not part of the result. Response and the narrowed QopOptions must already be set,
// so CalcResponse comes first.
std::string TvoDigestChallenge::BuildAnswer() const
{
  TStringList lines;
  TvoHeaderFieldList fields;
  // With 0 characters per line nothing is folded, and InsertItem appends each item to the same
  // line.
  fields.SetCharsPerLine(0);
  fields.SetItemDelimiter(',');
  // Attaches the empty list; before a Parse the field list has no source and AddEmptyField would
  // do nothing.
  fields.Parse(0, lines);
  fields.AddEmptyField("authfield");
  fields.AddQuotedItem("authfield", "username", UserName);
  fields.AddQuotedItem("authfield", "realm", Realm);
  if (!QopOptions.empty()) {
    fields.AddQuotedItem("authfield", "qop", QopOptions);
    fields.AddQuotedItem("authfield", "algorithm", Algorithm);
  }
  fields.AddQuotedItem("authfield", "uri", Uri);
  fields.AddQuotedItem("authfield", "nonce", Nonce);
  if (!QopOptions.empty()) {
    // The count goes out without quotes, unlike the other items. "authfield:" grows to authfield:
    // username="u", then to authfield: username="u", realm="r", with the comma set by InsertItem.
    fields.AddItem("authfield", "nc", NonceCountText());
    fields.AddQuotedItem("authfield", "cnonce", ClientNonce);
  }
  fields.AddQuotedItem("authfield", "opaque", Opaque);
  fields.AddQuotedItem("authfield", "response", Response);
  return "Digest " + fields.GetFieldValueByName("authfield");
}

std::string TvoDigestChallenge::MakeClientNonce()
{
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto milliseconds =
    std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const uint32_t ticks = GetTickCount();
  // Always 32 characters: "ab", five fields of two digits, one of four and two of eight. The
  // numbers are hexadecimal, so 13 June, 14:20:05 is written as 060d0e1405; tm_mon counts from 0,
  // hence the 1 added.
  return Format("ab%.2x%.2x%.2x%.2x%.2x%.4x%.8x%.8x", local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(milliseconds), ticks, ticks + 1);
}

void TvoHttpDigestAuthorization::Authenticate(const TvoUrlParser& AUrl, std::string_view AMethod,
                                              std::string_view AUserName, std::string_view APassword,
                                              const TStringList& AChallenges, const void*)
{
  SetAuthValue({});
  const std::string challengeLine = FindChallenge(AChallenges, "digest");
  if (challengeLine.empty() || AUserName.empty())
    return;
  TvoDigestChallenge challenge;
  challenge.ParseChallenge(challengeLine);
  if (!challenge.QopOptions.empty()) {
    // A line without a client nonce, or one marked stale, starts a new count at 1. A line that
    // carries its own client nonce continues with the next count, so the same pair is not used
    // twice.
    if (challenge.ClientNonce.empty() || challenge.Stale) {
      challenge.ClientNonce = TvoDigestChallenge::MakeClientNonce();
      challenge.NonceCount = 1;
    } else {
      ++challenge.NonceCount;
    }
  }
  // These values go into the hashes, so they are set before CalcResponse, and after
  // ParseChallenge, which would overwrite the user name and the URI.
  challenge.Method = AMethod;
  challenge.UserName = AUserName;
  challenge.Uri = AUrl.GetRequestUri();
  challenge.Response = challenge.CalcResponse(APassword);
  // Leaves AuthValue empty for an algorithm that CalcA1 does not handle, so that Authorize can go
  // on to the next scheme.
  if (!challenge.Response.empty())
    SetAuthValue(challenge.BuildAnswer());
}

// --- NTLM / Negotiate ------------------------------------------------------------------

TvoHttpNtlmAuthorization::TvoHttpNtlmAuthorization() = default;
// Defined where TvoNtAuthClientSspi is a complete type, which unique_ptr needs to delete the
// contexts.
TvoHttpNtlmAuthorization::~TvoHttpNtlmAuthorization() = default;

void TvoHttpNtlmAuthorization::Authenticate(const TvoUrlParser& AUrl, std::string_view, std::string_view AUserName,
                                            std::string_view APassword, const TStringList& AChallenges,
                                            const void* ARequester)
{
  SetAuthValue({});
  std::string scheme = "Negotiate";
  std::string challenge = FindChallenge(AChallenges, scheme);
  // NTLM is used only when no line names Negotiate.
  if (challenge.empty()) {
    scheme = "NTLM";
    challenge = FindChallenge(AChallenges, scheme);
    if (challenge.empty())
      return;
  }
  // A handshake takes several calls, so the requester must pass the same pointer each time to find
  // its context again. Requesters passing equal pointers share one context.
  const std::string key = std::to_string(reinterpret_cast<uintptr_t>(ARequester));
  auto& context = FContexts[key];
  if (!context)
    context = std::make_unique<TvoNtAuthClientSspi>();
  bool finished = true;
  try {
    SetAuthValue(NextToken(*context, AUrl, AUserName, APassword, challenge, scheme, finished));
  } catch (...) {
    // A failed handshake cannot go on; the next challenge starts a new one.
    FContexts.erase(key);
    throw;
  }
  // The context is dropped when the handshake is over, so a later challenge to the same requester
  // begins a new one.
  if (finished)
    FContexts.erase(key);
}

std::string TvoHttpNtlmAuthorization::NextToken(TvoNtAuthClientSspi& AContext, const TvoUrlParser& AUrl,
                                                std::string_view AUserName, std::string_view APassword,
                                                std::string_view AChallenge, std::string_view AScheme, bool& AFinished)
{
  // Set before the early return, so that a line which does not begin with the scheme also makes
  // Authenticate drop the context.
  AFinished = true;
  const std::string line = Trim(AChallenge);
  if (UpperCase(line).rfind(UpperCase(AScheme), 0) != 0)
    return {};
  const std::string token = Trim(std::string_view(line).substr(AScheme.size()));
  // "NTLM" alone has no token and opens the handshake, which may take a new connection. With a
  // token the exchange is under way and must stay on its connection, because NTLM authenticates
  // the connection and not the single request.
  SetStartNewConnection(token.empty());

  TMemoryStream stream;
  if (!token.empty()) {
    TvoEncoder decoder;
    decoder.SetEncodeMethod(TvoEncodeMethod::cmBase64);
    decoder.SetSuppressCrlf(true);
    decoder.DecodeString(token, stream);
    // Decoding has moved the position behind the server's token, so it is set back to the start.
    stream.SetPosition(0);
  }
  std::unique_ptr<TvoAuthIdentity> identity;
  // Without a user name the identity stays null and the password is not used.
  if (!AUserName.empty())
    identity = std::make_unique<TvoAuthIdentity>(AUserName, APassword);
  // The stream serves both ways: it brings in the server's token and afterwards holds the one to
  // send. The last argument is the service name, "HTTP/" followed by the host.
  AFinished = AContext.GenerateToken(AScheme, stream, identity.get(), "HTTP/" + AUrl.Host());
  return std::string(AScheme) + " " + Base64(stream.DataString());
}

} // namespace vo
