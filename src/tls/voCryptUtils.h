#pragma once

#include "platform/voException.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vo {

/// A failure of the cryptography library; ErrorCode is the library's error code.
class EvoCryptError : public Exception { using Exception::Exception; };

/// Raises EvoCryptError for the failed call AFunctionName from the calling thread's last
/// cryptography error: its text, or "<name> error - <code>" when the library has none.
[[noreturn]] void RaiseCryptError(std::string_view AFunctionName);

/// A byte buffer whose size is fixed at creation, for output of the cryptography library.
class TvoCryptData : public TObject {
public:
  explicit TvoCryptData(int32_t ASize) : FData(ASize > 0 ? static_cast<size_t>(ASize) : 0) {}

  uint8_t* Data() noexcept { return FData.data(); }
  const uint8_t* Data() const noexcept { return FData.data(); }
  int32_t DataSize() const noexcept { return static_cast<int32_t>(FData.size()); }

private:
  TBytes FData;
};

/// Two hexadecimal digits per byte, bytes in order, upper case unless ALowerCase.
std::string HexOfBytes(const uint8_t* ABytes, size_t ACount, bool ALowerCase = false);

} // namespace vo
