/*
 * Plays the accepting side of an NTLM handshake inside the process, so a test can pass tokens to
 * it directly. The constructor writes the user file, publishes its path in the environment and
 * then acquires credentials. Accept feeds each client token into one security context that lives
 * across calls, until it reports completion or failure. The destructor releases the GSSAPI objects
 * before it removes the variable and the folder.
 */
#include "support/voGssAcceptor.h"

#include <gssapi/gssapi.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vo::test {

namespace {

gss_OID_desc NtlmMechanism = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
gss_OID_desc SpnegoMechanism = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// Joins the texts of the major and minor codes with a colon, skipping a code that is zero or that
// GSSAPI cannot describe, so the result can be empty.
std::string StatusText(OM_uint32 AMajor, OM_uint32 AMinor)
{
  std::string text;
  for (const auto& [status, type] : {std::pair{AMajor, GSS_C_GSS_CODE}, std::pair{AMinor, GSS_C_MECH_CODE}}) {
    OM_uint32 context = 0;
    OM_uint32 minor = 0;
    gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
    if (status == 0 || GSS_ERROR(gss_display_status(&minor, status, type, &NtlmMechanism, &context, &message)))
      continue;
    text += (text.empty() ? "" : ": ") + std::string(static_cast<const char*>(message.value), message.length);
    gss_release_buffer(&minor, &message);
  }
  return text;
}

int FindNtlmPlugin(dl_phdr_info* AInfo, size_t, void*)
{
  return AInfo->dlpi_name != nullptr && std::strstr(AInfo->dlpi_name, "gssntlmssp.so") != nullptr;
}

} // namespace

// gss-ntlmssp loses an OpenSSL library context on every credential acquisition, and the
// leak checker's quick stacks end inside libcrypto. The leak reports are dropped for
// processes that loaded the plug-in; no other test process loads it, so their leaks still count.
extern "C" const char* __lsan_default_suppressions()
{
  // dl_iterate_phdr stops at the first callback that returns non-zero and passes that value on, so
  // 0 means no loaded object matched.
  const bool loaded = dl_iterate_phdr(FindNtlmPlugin, nullptr) != 0;
  return loaded ? "leak:gssntlmssp.so\nleak:libcrypto.so\n" : "";
}

struct TGssNtlmAcceptor::TImpl {
  gss_cred_id_t Credentials = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t Context = GSS_C_NO_CONTEXT;
};

bool TGssNtlmAcceptor::IsNtlmAvailable()
{
  OM_uint32 minor = 0;
  gss_OID_set mechanisms = GSS_C_NO_OID_SET;
  int present = 0;
  // When the query fails, present keeps its 0 and the answer is false.
  if (!GSS_ERROR(gss_indicate_mechs(&minor, &mechanisms)))
    gss_test_oid_set_member(&minor, &NtlmMechanism, mechanisms, &present);
  gss_release_oid_set(&minor, &mechanisms);
  return present != 0;
}

TGssNtlmAcceptor::TGssNtlmAcceptor(const std::string& AUserFileLines, bool ASpnego) : FImpl(std::make_unique<TImpl>())
{
  std::string pattern = (std::filesystem::temp_directory_path() / "voftp-ntlm-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary folder");
  FFolder = pattern;
  const std::string userFile = FFolder + "/users";
  std::ofstream(userFile) << AUserFileLines;
  // The variable belongs to the whole process, so a second acceptor alive at the same time would
  // replace this one's user file.
  setenv("NTLM_USER_FILE", userFile.c_str(), 1);

  gss_OID_set_desc mechanisms{1, ASpnego ? &SpnegoMechanism : &NtlmMechanism};
  OM_uint32 minor = 0;
  const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms, GSS_C_ACCEPT,
                                           &FImpl->Credentials, nullptr, nullptr);
  if (GSS_ERROR(major))
    throw std::runtime_error("acceptor credentials: " + StatusText(major, minor));
}

TGssNtlmAcceptor::~TGssNtlmAcceptor()
{
  OM_uint32 minor = 0;
  if (FImpl->Context != GSS_C_NO_CONTEXT)
    gss_delete_sec_context(&minor, &FImpl->Context, GSS_C_NO_BUFFER);
  if (FImpl->Credentials != GSS_C_NO_CREDENTIAL)
    gss_release_cred(&minor, &FImpl->Credentials);
  unsetenv("NTLM_USER_FILE");
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
}

// The first call creates the context and later calls continue it, so one acceptor serves one
// handshake. AOutput is replaced on every call, and is empty when GSSAPI has no token to send.
TGssNtlmAcceptor::TStep TGssNtlmAcceptor::Accept(const TBytes& AInput, TBytes& AOutput)
{
  gss_buffer_desc input{AInput.size(), const_cast<uint8_t*>(AInput.data())};
  gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
  gss_name_t source = GSS_C_NO_NAME;
  OM_uint32 minor = 0;
  const OM_uint32 major =
    gss_accept_sec_context(&minor, &FImpl->Context, FImpl->Credentials, &input, GSS_C_NO_CHANNEL_BINDINGS, &source,
                           nullptr, &output, nullptr, nullptr, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(output.value);
  AOutput.assign(bytes, bytes + output.length);
  // Clean-up calls write their status here, so that minor still holds the handshake's code for
  // StatusText below.
  OM_uint32 ignored = 0;
  gss_release_buffer(&ignored, &output);
  if (GSS_ERROR(major) || major != GSS_S_COMPLETE) {
    if (source != GSS_C_NO_NAME)
      gss_release_name(&ignored, &source);
    if (GSS_ERROR(major))
      FLastError = StatusText(major, minor);
    return GSS_ERROR(major) ? TStep::stFailed : TStep::stContinue;
  }
  gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
  if (!GSS_ERROR(gss_display_name(&ignored, source, &name, nullptr))) {
    // gss-ntlmssp counts the terminating zero in the length.
    FSourceName.assign(static_cast<const char*>(name.value), name.length);
    // "DOM\bob" arrives with length 8: the last non-zero character is at 6, so erasing from 7
    // leaves seven characters. With zeros only, npos + 1 wraps to 0 and the name becomes empty.
    FSourceName.erase(FSourceName.find_last_not_of('\0') + 1);
  }
  gss_release_buffer(&ignored, &name);
  gss_release_name(&ignored, &source);
  return TStep::stComplete;
}

} // namespace vo::test
