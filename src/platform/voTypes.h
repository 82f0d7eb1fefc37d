#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vo VOFTP_EXPORT {

/// Raw bytes.
using TBytes = std::vector<uint8_t>;

/// Days since 30 December 1899, local time; the fraction is the time of day.
using TDateTime = double;

/// Time-out value that never expires (milliseconds).
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

/// Root of every class that can be the sender of an event.
class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

/// Event types shared by every layer.
using TvoNotifyEvent = std::function<void(TObject* Sender)>;
using TvoProgressEvent = std::function<void(TObject* Sender, int64_t ABytesProceed, int64_t ATotalBytes)>;

/// Stores AValue in AField and reports whether it differed; keeps property setters to one line.
template <typename T, typename U>
bool StoreIfChanged(T& AField, U&& AValue)
{
  if (AField == AValue)
    return false;
  AField = std::forward<U>(AValue);
  return true;
}

} // namespace VOFTP_EXPORT
