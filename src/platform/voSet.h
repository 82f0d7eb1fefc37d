/*
 * Keeps a set of enum members in one 32-bit word, so that adding, removing and testing are single
 * bit operations on the mask from Bit, and the whole set is copied and compared as a number.
 */
#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <initializer_list>

namespace vo VOFTP_EXPORT {

/// A set of members of a small enumeration (values 0..31), stored as bits.
template <typename TEnum>
class TSet {
public:
  constexpr TSet() noexcept = default;
  constexpr TSet(std::initializer_list<TEnum> AMembers) noexcept
  {
    for (TEnum member : AMembers)
      Include(member);
  }

  constexpr bool Contains(TEnum AMember) const noexcept { return (FBits & Bit(AMember)) != 0; }
  constexpr void Include(TEnum AMember) noexcept { FBits |= Bit(AMember); }
  constexpr void Exclude(TEnum AMember) noexcept { FBits &= ~Bit(AMember); }
  constexpr bool Empty() const noexcept { return FBits == 0; }
  constexpr uint32_t Bits() const noexcept { return FBits; }

  friend constexpr bool operator==(TSet A, TSet B) noexcept { return A.FBits == B.FBits; }

private:
  // A member with value 3 gives 1 << 3 = 8. The enum value must stay within 0..31, because a wider
  // shift is undefined.
  static constexpr uint32_t Bit(TEnum AMember) noexcept { return uint32_t{1} << static_cast<unsigned>(AMember); }
  uint32_t FBits = 0;
};

} // namespace VOFTP_EXPORT
