#pragma once

#include "platform/voExport.h"

#include <cstdint>

namespace vo VOFTP_EXPORT {

/// Milliseconds of a steady clock, wrapping at 2^32; subtract two values with uint32_t
/// arithmetic to get an elapsed time across the wrap.
uint32_t GetTickCount() noexcept;

/// Milliseconds from AStart to now, correct across the wrap.
inline uint32_t TicksSince(uint32_t AStart) noexcept
{
  return GetTickCount() - AStart;
}

} // namespace VOFTP_EXPORT
