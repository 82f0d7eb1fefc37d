#pragma once

#include "platform/voException.h"
#include "platform/voExport.h"

#include <cstdint>

namespace vo VOFTP_EXPORT {

/// Error codes of the decompressor; each has its fixed message (see RaiseZLibError).
enum TvoZLibErrorCode : int32_t {
  zeOldInputNotProcessed = -101,
  zeInvalidStreamOperation = -102,
  zeInvalidCrc = -103,
  zeInvalidDataSize = -104,
  zeNotByteAligned = -105,
  zeArgumentOutOfRange = -106,
  zeUnknownError = -110,
  zeStaticTreeLengthIllegal = -111,
  zeWindowFull = -112,
  zeInvalidOperation = -113,
  zeHeaderChecksumIllegal = -114,
  zeCompressionMethodUnknown = -115,
  zeIllegalRepLengthCode = -116,
  zeIllegalRepDistCode = -117,
  zeUnknownMode = -118,
  zeAdlerMismatch = -119,
  zeUnknownBlockType = -120,
  zeBrokenStoredBlock = -121,
  zeNeedDictionary = -122,
};

/// A failure of the inflater or the gzip stream; the decoder is unusable afterwards.
class EvoZLibError : public Exception {
  using Exception::Exception;
};

/// The fixed message of ACode ("Unknown error" for a code outside the table).
const char* ZLibErrorMessage(int32_t ACode) noexcept;
/// Throws EvoZLibError with ACode and its message.
[[noreturn]] void RaiseZLibError(int32_t ACode);

} // namespace VOFTP_EXPORT
