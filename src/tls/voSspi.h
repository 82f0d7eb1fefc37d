#pragma once

#include "platform/voException.h"
#include "platform/voExport.h"

#include <cstdint>
#include <string>

namespace vo VOFTP_EXPORT {

/// A failure of the security services: the engine's own negative codes with fixed texts,
/// or the TLS library's error code with the library's text.
class EvoSSPIError : public Exception {
  using Exception::Exception;
};

/// Steps of a TLS engine: what its driver must do next (also the TLS stream's state).
enum TvoTlsResult : uint8_t {
  trOk,                ///< step complete, nothing pending
  trNoProgress,        ///< the handshake loop ended on a status it does not act on
  trRenegotiate,       ///< the engine has bytes to send in the middle of reading
  trSendToken,         ///< the buffer holds a handshake token to send as is
  trWaitPeer,          ///< (stream only) token sent, waiting for the peer
  trNeedMoreData,      ///< handshake message incomplete, more bytes needed
  trSendCloseToken,    ///< the buffer holds a close-notify token to send as is
  trContinue,          ///< handshake continues (intermediate)
  trPeerClosed,        ///< the peer closed the TLS session
  trIncompleteRecord,  ///< a record is incomplete, more bytes needed
  trDoneWithExtraData, ///< handshake complete; application bytes follow
  trPartialRecord,     ///< some records decrypted; a partial record was kept
  trNeedCertificate,   ///< a certificate of our side is needed and was not given
};

/// Status values of the security-support interface that CheckSspiStatus knows.
namespace sec {
inline constexpr int32_t SEC_E_OK = 0;
inline constexpr int32_t SEC_I_CONTINUE_NEEDED = 0x00090312;
inline constexpr int32_t SEC_I_COMPLETE_NEEDED = 0x00090313;
inline constexpr int32_t SEC_I_COMPLETE_AND_CONTINUE = 0x00090314;
inline constexpr int32_t SEC_I_CONTEXT_EXPIRED = 0x00090317;
inline constexpr int32_t SEC_I_INCOMPLETE_CREDENTIALS = 0x00090320;
inline constexpr int32_t SEC_I_RENEGOTIATE = 0x00090321;
inline constexpr int32_t SEC_E_INCOMPLETE_MESSAGE = static_cast<int32_t>(0x80090318u);
} // namespace sec

/// The text for ACode: the engine's fixed texts, else the TLS library's; false (with
/// "The unknown error was occured: <hex>") when there is none.
bool GetSspiErrorText(int32_t ACode, std::string& AText);
/// Raises EvoSSPIError with ErrorCode ACode and its text, or the text of AFallbackCode when
/// ACode has none.
[[noreturn]] void RaiseSspiError(int32_t ACode, int32_t AFallbackCode);
[[noreturn]] inline void RaiseSspiError(int32_t ACode)
{
  RaiseSspiError(ACode, ACode);
}
/// The step result of a security-service status; other statuses raise through
/// RaiseSspiError(AStatus, AFallbackCode).
TvoTlsResult CheckSspiStatus(int32_t AStatus, int32_t AFallbackCode);

/// Base of the objects that use the security services: binds them on first use.
class TvoSspi {
public:
  TvoSspi() = default;
  virtual ~TvoSspi() = default;
  TvoSspi(const TvoSspi&) = delete;
  TvoSspi& operator=(const TvoSspi&) = delete;

protected:
  /// Initialises the TLS library once for this object (OpenSSL cannot fail to bind the
  /// way a loaded library can, so codes -1 to -3 never arise here).
  void BindSecurityLibrary();

private:
  bool FBound = false;
};

} // namespace VOFTP_EXPORT
