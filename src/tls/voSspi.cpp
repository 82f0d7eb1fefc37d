/*
 * Maps status codes to step results, texts and exceptions. CheckSspiStatus turns the statuses it
 * knows into TvoTlsResult values and passes others to RaiseSspiError, which gets its text from
 * GetSspiErrorText. That lookup tries the fixed table before it asks OpenSSL.
 */
#include "tls/voSspi.h"

#include "platform/voFormat.h"
#include "tls/voCryptAPI.h"

namespace vo {

namespace {

struct TFixedText {
  int32_t Code;
  const char* Text;
};

constexpr TFixedText kFixedTexts[] = {
  {20, "Out of memory"},
  {-1, "Could not load the dll (schannel.dll, security.dll or secur32.dll)"},
  {-2, "Could not get security initialization routine"},
  {-3, "Could not initialize the security package"},
  {-4, "AcquireCredentials failed"},
  {-5, "None of needed security package was found"},
  {-6, "Could not query package information"},
  {-9, "Error querying local certificate"},
  {-11, "Error occured when authenticating server credentials"},
  {-12, "Not supported"},
};

std::string TrimTrailing(std::string AText)
{
  // The cast keeps bytes above 127 from comparing as negative and being cut off.
  while (!AText.empty() && (static_cast<unsigned char>(AText.back()) <= 32 || AText.back() == '.'))
    AText.pop_back();
  return AText;
}

} // namespace

bool GetSspiErrorText(int32_t ACode, std::string& AText)
{
  for (const auto& fixed : kFixedTexts)
    if (fixed.Code == ACode) {
      AText = fixed.Text;
      return true;
    }
  // Only positive codes are looked up in OpenSSL; -7, absent from the table, ends as "FFFFFFF9"
  // and false.
  AText = ACode > 0 ? TrimTrailing(CryptoLibraryErrorText(static_cast<uint32_t>(ACode))) : std::string();
  if (!AText.empty())
    return true;
  AText = Format("The unknown error was occured: %X", static_cast<uint32_t>(ACode));
  return false;
}

void RaiseSspiError(int32_t ACode, int32_t AFallbackCode)
{
  std::string text;
  // The fallback changes only the text: codes -7 and -4 throw "AcquireCredentials failed" with
  // error code -7.
  if (!GetSspiErrorText(ACode, text))
    GetSspiErrorText(AFallbackCode, text);
  throw EvoSSPIError(text, ACode);
}

TvoTlsResult CheckSspiStatus(int32_t AStatus, int32_t AFallbackCode)
{
  switch (AStatus) {
  case sec::SEC_E_OK:
    return trOk;
  case sec::SEC_I_CONTINUE_NEEDED:
    return trContinue;
  case sec::SEC_I_COMPLETE_NEEDED:
    return trSendCloseToken;
  case sec::SEC_I_CONTEXT_EXPIRED:
    return trPeerClosed;
  case sec::SEC_I_RENEGOTIATE:
    return trRenegotiate;
  case sec::SEC_E_INCOMPLETE_MESSAGE:
    return trIncompleteRecord;
  default:
    RaiseSspiError(AStatus, AFallbackCode);
  }
}

void TvoSspi::BindSecurityLibrary()
{
  if (FBound)
    return;
  InitCryptoLibrary();
  // Set only once initialisation has returned, so after an exception the next call tries again.
  FBound = true;
}

} // namespace vo
