#pragma once

// Number conversions shared by the FTP units; not part of the installed headers.

#include <cstdint>
#include <string_view>

namespace vo::ftp_detail {

/// Decimal text as a number: optional leading spaces, an optional sign, at least one digit
/// and nothing after. False (AValue untouched) for anything else, including values that do
/// not fit; the Def forms give ADefault then.
bool TryTextToInt64(std::string_view AText, int64_t& AValue) noexcept;
int64_t TextToInt64Def(std::string_view AText, int64_t ADefault) noexcept;
int32_t TextToIntDef(std::string_view AText, int32_t ADefault) noexcept;

} // namespace vo::ftp_detail
