#pragma once

#include "platform/voException.h"
#include "platform/voExport.h"
#include "platform/voTypes.h"
#include "text/voUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// A failure of the cryptography library; ErrorCode is the library's error code.
class EvoCryptError : public Exception {
  using Exception::Exception;
};

/// Raises EvoCryptError for the failed call AFunctionName from the calling thread's last
/// cryptography error: its text, or "<name> error - <code>" when the library has none.
[[noreturn]] void RaiseCryptError(std::string_view AFunctionName);

/// A byte buffer whose size is fixed at creation, for output of the cryptography library.
class TvoCryptData : public TvoBinaryData {
public:
  explicit TvoCryptData(int32_t ASize) : TvoBinaryData(ASize) {}
};

} // namespace VOFTP_EXPORT
