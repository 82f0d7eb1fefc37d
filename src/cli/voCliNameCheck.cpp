/*
 * Makes a name fit for display by rewriting control bytes and backslashes.
 */
#include "cli/voCliNameCheck.h"

#include <fmt/format.h>

namespace vo::cli {
namespace {

bool IsControl(unsigned char AChar)
{
  return AChar < 0x20 || AChar == 0x7F;
}

} // namespace

std::string PrintableName(std::string_view AName)
{
  std::string text;
  for (char c : AName) {
    const auto byte = static_cast<unsigned char>(c);
    // A tab becomes \x09 and a backslash \x5c, so an escape cannot be confused with a literal one;
    // bytes from 0x80 pass, which keeps UTF-8 whole.
    if (IsControl(byte) || c == '\\')
      text += fmt::format("\\x{:02x}", byte);
    else
      text += c;
  }
  return text;
}

} // namespace vo::cli
