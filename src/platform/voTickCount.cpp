/*
 * Reads the steady clock in milliseconds and keeps the low 32 bits of the count.
 */
#include "platform/voTickCount.h"

#include <chrono>

namespace vo {

uint32_t GetTickCount() noexcept
{
  const auto ms =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

} // namespace vo
