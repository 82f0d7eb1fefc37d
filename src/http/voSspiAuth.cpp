/*
 * Runs the client side of an NTLM or Negotiate handshake on GSSAPI and reports failures as
 * security-support statuses. GenerateToken drives it: a call without a peer token drops the old
 * handles, acquires credentials and starts a context, and each later call feeds the peer's reply
 * into that same context. The credential and context handles live in the object between calls, so
 * one object serves one handshake at a time. The identity class supplies the user, domain and
 * password as short-lived copies that exist only around the acquisition of credentials.
 */
#include "http/voSspiAuth.h"

#include "platform/voStream.h"
#include "platform/voTextCase.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <cstring>

namespace vo {

namespace {

// Security-support statuses reported for GSSAPI failures.
constexpr int32_t SEC_E_INVALID_HANDLE = static_cast<int32_t>(0x80090301u);
// These values have the top bit set and do not fit a positive int32_t, hence the unsigned literals
// and the casts; as int32_t they are negative.
constexpr int32_t SEC_E_TARGET_UNKNOWN = static_cast<int32_t>(0x80090303u);
constexpr int32_t SEC_E_INTERNAL_ERROR = static_cast<int32_t>(0x80090304u);
constexpr int32_t SEC_E_SECPKG_NOT_FOUND = static_cast<int32_t>(0x80090305u);
constexpr int32_t SEC_E_INVALID_TOKEN = static_cast<int32_t>(0x80090308u);
constexpr int32_t SEC_E_LOGON_DENIED = static_cast<int32_t>(0x8009030Cu);
constexpr int32_t SEC_E_NO_CREDENTIALS = static_cast<int32_t>(0x8009030Eu);
constexpr int32_t SEC_E_MESSAGE_ALTERED = static_cast<int32_t>(0x8009030Fu);
constexpr int32_t SEC_E_CONTEXT_EXPIRED = static_cast<int32_t>(0x80090317u);

// Ties the package name callers use to the OID GSSAPI needs; Dotted serves only the error text.
// The length in Oid counts encoded bytes, not arcs: 311 alone takes two bytes, 0x82 0x37. The
// table is not const because GSSAPI takes non-const OID pointers.
struct TMechanism {
  const char* Package;
  const char* Dotted;
  gss_OID_desc Oid;
};

// SPNEGO 1.3.6.1.5.5.2 and NTLMSSP 1.3.6.1.4.1.311.2.2.10, DER-encoded.
TMechanism Mechanisms[] = {
  {"Negotiate", "1.3.6.1.5.5.2", {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")}},
  {"NTLM", "1.3.6.1.4.1.311.2.2.10", {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")}},
};

int32_t SspiStatusOf(OM_uint32 AMajor) noexcept
{
  // The macro keeps only the routine error field. A major status that carries just a calling error
  // therefore becomes 0 here and ends in the default case.
  switch (GSS_ROUTINE_ERROR(AMajor)) {
  case GSS_S_BAD_MECH:
    return SEC_E_SECPKG_NOT_FOUND;
  case GSS_S_BAD_NAME:
  case GSS_S_BAD_NAMETYPE:
    return SEC_E_TARGET_UNKNOWN;
  case GSS_S_NO_CRED:
  case GSS_S_DEFECTIVE_CREDENTIAL:
  case GSS_S_CREDENTIALS_EXPIRED:
    return SEC_E_NO_CREDENTIALS;
  case GSS_S_NO_CONTEXT:
    return SEC_E_INVALID_HANDLE;
  case GSS_S_DEFECTIVE_TOKEN:
    return SEC_E_INVALID_TOKEN;
  case GSS_S_BAD_SIG:
    return SEC_E_MESSAGE_ALTERED;
  case GSS_S_CONTEXT_EXPIRED:
    return SEC_E_CONTEXT_EXPIRED;
  case GSS_S_UNAUTHORIZED:
    return SEC_E_LOGON_DENIED;
  default:
    return SEC_E_INTERNAL_ERROR;
  }
}

/// Every message GSSAPI has for AStatus, joined by "; ".
std::string StatusText(OM_uint32 AStatus, int AType)
{
  std::string text;
  // GSSAPI keeps its place in this value: 0 asks for the first message, and it is set back to 0
  // once the last one has been delivered.
  OM_uint32 context = 0;
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss_display_status(&minor, AStatus, AType, GSS_C_NO_OID, &context, &message)))
      break;
    if (!text.empty())
      text += "; ";
    text.append(static_cast<const char*>(message.value), message.length);
    // Each message is allocated by GSSAPI and has to be released before the next round replaces
    // the buffer.
    gss_release_buffer(&minor, &message);
  } while (context != 0);
  return TrimRight(text);
}

[[noreturn]] void RaiseGssError(std::string_view APackage, const char* AStep, OM_uint32 AMajor, OM_uint32 AMinor)
{
  std::string message =
    std::string(APackage) + " authentication failed (" + AStep + "): " + StatusText(AMajor, GSS_C_GSS_CODE);
  // A minor status of 0 means the mechanism has no detail of its own to add.
  if (AMinor != 0) {
    const std::string detail = StatusText(AMinor, GSS_C_MECH_CODE);
    if (!detail.empty())
      message += ": " + detail;
  }
  throw EvoSSPIError(message, SspiStatusOf(AMajor));
}

/// The mechanism of APackage; raises "package not found" when it is unknown or when GSSAPI
/// does not have it (the NTLM one comes with the gss-ntlmssp package).
gss_OID MechanismOf(std::string_view APackage)
{
  for (TMechanism& mechanism : Mechanisms) {
    if (!SameText(mechanism.Package, APackage))
      continue;
    OM_uint32 minor = 0;
    gss_OID_set available = GSS_C_NO_OID_SET;
    int present = 0;
    // If the list of mechanisms cannot be read, present stays 0 and the package is reported as not
    // installed.
    if (!GSS_ERROR(gss_indicate_mechs(&minor, &available)))
      gss_test_oid_set_member(&minor, &mechanism.Oid, available, &present);
    // Released before the check below, since the throw would otherwise leak the set.
    gss_release_oid_set(&minor, &available);
    if (!present)
      throw EvoSSPIError("The " + std::string(mechanism.Package) +
                           " security package is not installed (GSSAPI has no " + "mechanism " + mechanism.Dotted +
                           (SameText(APackage, "NTLM") ? "; install gss-ntlmssp)" : ")"),
                         SEC_E_SECPKG_NOT_FOUND);
    // Points into the static table, so it stays valid for the whole program and callers must not
    // release it.
    return &mechanism.Oid;
  }
  throw EvoSSPIError("The security package \"" + std::string(APackage) + "\" is not supported", SEC_E_SECPKG_NOT_FOUND);
}

/// A GSSAPI name that releases itself.
class TGssName {
public:
  TGssName() = default;
  ~TGssName()
  {
    OM_uint32 minor = 0;
    if (FName != GSS_C_NO_NAME)
      gss_release_name(&minor, &FName);
  }
  // A copy would hold the same handle, and both destructors would release it.
  TGssName(const TGssName&) = delete;
  TGssName& operator=(const TGssName&) = delete;

  // Meant for one call per object: the new handle overwrites FName without releasing an earlier
  // one.
  void Import(std::string_view APackage, const std::string& AText, gss_OID AType)
  {
    OM_uint32 minor = 0;
    gss_buffer_desc buffer{AText.size(), const_cast<char*>(AText.data())};
    const OM_uint32 major = gss_import_name(&minor, &buffer, AType, &FName);
    if (GSS_ERROR(major))
      RaiseGssError(APackage, "name", major, minor);
  }
  gss_name_t Get() const noexcept { return FName; }

private:
  gss_name_t FName = GSS_C_NO_NAME;
};

/// The user as the mechanism expects it: "DOMAIN\user" for NTLM, "user@REALM" otherwise.
std::string PrincipalOf(std::string_view APackage, const TvoAuthIdentity::TRecord& ARecord)
{
  std::string user = ARecord.User != nullptr ? std::string(ARecord.User, ARecord.UserLength) : std::string();
  // The record has a null domain when the identity's domain is empty, and the user then goes out
  // unqualified.
  if (ARecord.Domain == nullptr)
    return user;
  const std::string domain(ARecord.Domain, ARecord.DomainLength);
  // User "ann" in domain "CORP" gives "CORP\ann" for NTLM and "ann@CORP" for Negotiate.
  return SameText(APackage, "NTLM") ? domain + "\\" + user : user + "@" + domain;
}

} // namespace

// --- TvoAuthIdentity -------------------------------------------------------------------

TvoAuthIdentity::TvoAuthIdentity(std::string_view AUserText, std::string_view APassword) : FPassword(APassword)
{
  // A backslash wins over a slash, and only the first one splits: "A/b\c" gives domain "A/b" and
  // user "c". Text such as "ann@corp" has no separator and stays whole as the user.
  size_t separator = AUserText.find('\\');
  if (separator == std::string_view::npos)
    separator = AUserText.find('/');
  if (separator == std::string_view::npos) {
    FUser = AUserText;
  } else {
    FDomain = AUserText.substr(0, separator);
    FUser = AUserText.substr(separator + 1);
  }
}

TvoAuthIdentity::~TvoAuthIdentity()
{
  ClearIdentity();
  std::fill(FPassword.begin(), FPassword.end(), '\0');
}

namespace {

// Leaves APointer and ALength untouched for an empty text, so it relies on the record having been
// reset beforehand. The copy includes the terminating zero, which ALength does not count.
std::unique_ptr<char[]> CopyText(const std::string& AText, const char*& APointer, uint32_t& ALength)
{
  if (AText.empty())
    return nullptr;
  auto copy = std::make_unique<char[]>(AText.size() + 1);
  std::memcpy(copy.get(), AText.c_str(), AText.size() + 1);
  APointer = copy.get();
  ALength = static_cast<uint32_t>(AText.size());
  return copy;
}

} // namespace

const TvoAuthIdentity::TRecord& TvoAuthIdentity::GetIdentity()
{
  // Resets the record for CopyText and frees the previous copies, so pointers from an earlier call
  // are no longer valid. The returned reference shows the same record after any later
  // ClearIdentity.
  ClearIdentity();
  FUserCopy = CopyText(FUser, FIdentity.User, FIdentity.UserLength);
  FDomainCopy = CopyText(FDomain, FIdentity.Domain, FIdentity.DomainLength);
  FPasswordCopy = CopyText(FPassword, FIdentity.Password, FIdentity.PasswordLength);
  return FIdentity;
}

void TvoAuthIdentity::ClearIdentity() noexcept
{
  // The length comes from the record, so this has to run before the record is reset at the end.
  if (FPasswordCopy)
    std::memset(FPasswordCopy.get(), 0, FIdentity.PasswordLength);
  FUserCopy.reset();
  FDomainCopy.reset();
  FPasswordCopy.reset();
  FIdentity = TRecord();
}

// --- TvoNtAuthSspi ---------------------------------------------------------------------

struct TvoNtAuthSspi::TImpl {
  // Keeping the handles here keeps the GSSAPI headers out of the class's own header.
  gss_cred_id_t Credentials = GSS_C_NO_CREDENTIAL;
  // Filled by the first gss_init_sec_context call and passed back in for each further step.
  gss_ctx_id_t Context = GSS_C_NO_CONTEXT;
};

TvoNtAuthSspi::TvoNtAuthSspi() : FImpl(std::make_unique<TImpl>())
{
  ResetHandles();
}

TvoNtAuthSspi::~TvoNtAuthSspi()
{
  ResetHandles();
}

bool TvoNtAuthSspi::HasCredentials() const noexcept
{
  return FImpl->Credentials != GSS_C_NO_CREDENTIAL;
}
bool TvoNtAuthSspi::HasContext() const noexcept
{
  return FImpl->Context != GSS_C_NO_CONTEXT;
}

void TvoNtAuthSspi::ResetHandles() noexcept
{
  // The results of the release calls are ignored and both fields end as "none", so repeated calls
  // do nothing more.
  OM_uint32 minor = 0;
  if (FImpl->Context != GSS_C_NO_CONTEXT)
    gss_delete_sec_context(&minor, &FImpl->Context, GSS_C_NO_BUFFER);
  if (FImpl->Credentials != GSS_C_NO_CREDENTIAL)
    gss_release_cred(&minor, &FImpl->Credentials);
  FImpl->Context = GSS_C_NO_CONTEXT;
  FImpl->Credentials = GSS_C_NO_CREDENTIAL;
}

// The new handle is written straight into FImpl->Credentials, so an object that already holds
// credentials must be reset first, as GenerateToken does.
void TvoNtAuthSspi::AcquireCredentials(std::string_view APackage, int32_t ADirection, TvoAuthIdentity* AIdentity)
{
  // An unknown or uninstalled package throws here, before anything is acquired.
  gss_OID_set_desc mechanisms{1, MechanismOf(APackage)};
  // Only 1 selects the accepting side; every other value initiates.
  const gss_cred_usage_t usage = ADirection == 1 ? GSS_C_ACCEPT : GSS_C_INITIATE;
  OM_uint32 minor = 0;
  OM_uint32 major = 0;
  if (AIdentity == nullptr) {
    major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms, usage, &FImpl->Credentials, nullptr,
                             nullptr);
  } else {
    // The record points into copies owned by AIdentity, so it may be used only until ClearIdentity
    // below.
    const TvoAuthIdentity::TRecord& record = AIdentity->GetIdentity();
    TGssName name;
    name.Import(APackage, PrincipalOf(APackage, record), GSS_C_NT_USER_NAME);
    gss_buffer_desc password{record.PasswordLength, const_cast<char*>(record.Password)};
    major = gss_acquire_cred_with_password(&minor, name.Get(), &password, GSS_C_INDEFINITE, &mechanisms, usage,
                                           &FImpl->Credentials, nullptr, nullptr);
    // Runs before the status check, so the copies are also cleared when the acquisition fails.
    AIdentity->ClearIdentity();
  }
  if (GSS_ERROR(major))
    RaiseGssError(APackage, "credentials", major, minor);
}

bool TvoNtAuthSspi::GenerateToken(std::string_view APackage, TMemoryStream& AToken, TvoAuthIdentity* AIdentity,
                                  std::string_view ATargetName)
{
  // Delegation goes only to services the realm marks as trusted for it, as the security
  // packages do; mutual authentication, replay and sequence detection, confidentiality and
  // integrity as they request.
  constexpr OM_uint32 RequestedFlags = GSS_C_DELEG_POLICY_FLAG | GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG |
                                       GSS_C_SEQUENCE_FLAG | GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG;

  const int64_t position = AToken.Position();
  // With size 40 and position 0, 40 bytes count as the peer's token. An output token is also left
  // at position 0, so the caller must replace it with the peer's reply before the next call, or it
  // would be read back as input.
  const int64_t unread = AToken.Size() - position;
  if (unread <= 0) {
    ResetHandles();
    AcquireCredentials(APackage, 2, AIdentity);
  } else if (!HasCredentials()) {
    throw EvoSSPIError(std::string(APackage) + " authentication failed: a token arrived before the handshake began",
                       SEC_E_INVALID_HANDLE);
  }

  // "HTTP/host" becomes the host-based service name "HTTP@host".
  TGssName target;
  std::string service(ATargetName);
  if (const size_t slash = service.find('/'); slash != std::string::npos)
    service[slash] = '@';
  // Without a host ("HTTP/" or an empty name) nothing is imported, and GSSAPI gets GSS_C_NO_NAME
  // as the target.
  if (!service.empty() && service.back() != '@')
    target.Import(APackage, service, GSS_C_NT_HOSTBASED_SERVICE);

  // Points directly into AToken's memory, which must therefore stay unchanged until
  // gss_init_sec_context has returned.
  gss_buffer_desc input{static_cast<size_t>(unread > 0 ? unread : 0),
                        unread > 0 ? const_cast<uint8_t*>(AToken.Memory() + position) : nullptr};
  gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
  OM_uint32 minor = 0;
  const OM_uint32 major = gss_init_sec_context(
    &minor, FImpl->Credentials, &FImpl->Context, target.Get(), MechanismOf(APackage), RequestedFlags, 0,
    GSS_C_NO_CHANNEL_BINDINGS, unread > 0 ? &input : GSS_C_NO_BUFFER, nullptr, &output, nullptr, nullptr);

  // Done before the error check, so a token GSSAPI produces along with a failure still reaches the
  // stream. Without output, AToken keeps its content.
  if (output.length > 0) {
    AToken.Clear();
    AToken.WriteBuffer(output.value, static_cast<int64_t>(output.length));
    AToken.SetPosition(0);
  }
  // A separate variable, because minor is still needed for the error message below.
  OM_uint32 ignored = 0;
  gss_release_buffer(&ignored, &output);

  if (GSS_ERROR(major))
    RaiseGssError(APackage, "context", major, minor);
  // False means GSSAPI expects another token from the peer. The final step can return true and
  // still leave an output token in AToken for the caller to send.
  return major == GSS_S_COMPLETE;
}

} // namespace vo
