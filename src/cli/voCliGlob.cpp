#include "cli/voCliGlob.h"

#include <fnmatch.h>
#include <locale.h>

namespace vo::cli {

bool IsGlobPattern(std::string_view AName)
{
  return AName.find_first_of("*?[") != std::string_view::npos;
}

bool GlobMatches(const std::string& APattern, const std::string& AName)
{
  // Names are UTF-8 on nearly every server: "?" stands for one character, not one byte,
  // whatever the program's own locale (this thread's only, for this call).
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  const locale_t saved = utf8 ? uselocale(utf8) : locale_t{};
  const bool matches = fnmatch(APattern.c_str(), AName.c_str(), FNM_PERIOD) == 0;
  if (utf8)
    uselocale(saved);
  return matches;
}

} // namespace vo::cli
