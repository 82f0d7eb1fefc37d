#pragma once

#include "platform/voExport.h"

#include <fmt/printf.h>

#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

/// printf-style formatting, type-checked ("%3s%3s%3s   1 %8s %8s     %8d", "=%2.2X").
template <typename... TArgs>
std::string Format(std::string_view AFormat, const TArgs&... AArgs)
{
  return fmt::sprintf(AFormat, AArgs...);
}

} // namespace VOFTP_EXPORT
