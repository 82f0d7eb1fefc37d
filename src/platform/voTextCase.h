#pragma once

#include "platform/voExport.h"

#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// ASCII case folding, independent of the locale (protocol words and names).
char LowerChar(char AChar) noexcept;
char UpperChar(char AChar) noexcept;
std::string LowerCase(std::string_view AText);
std::string UpperCase(std::string_view AText);
/// Equal ignoring ASCII case.
bool SameText(std::string_view A, std::string_view B) noexcept;
/// Removes leading and trailing characters at or below the space.
std::string Trim(std::string_view AText);
std::string TrimLeft(std::string_view AText);
std::string TrimRight(std::string_view AText);

} // namespace VOFTP_EXPORT
