#include "cli/voCliGlob.h"

#include <fnmatch.h>

namespace vo::cli {

bool IsGlobPattern(std::string_view AName)
{
  return AName.find_first_of("*?[") != std::string_view::npos;
}

bool GlobMatches(const std::string& APattern, const std::string& AName)
{
  return fnmatch(APattern.c_str(), AName.c_str(), FNM_PERIOD) == 0;
}

} // namespace vo::cli
