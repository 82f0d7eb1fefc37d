#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vo::test {

/// True when the tests run in CI, where a missing peer is a failure instead of a skip.
inline bool RunningInCi()
{
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

} // namespace vo::test

/// Ends the current test when ACONDITION is false: a skip with AREASON on a developer's
/// machine, a failure when CI=true.
#define VO_REQUIRE_PEER(ACONDITION, AREASON)                                                                           \
  do {                                                                                                                 \
    if (!(ACONDITION)) {                                                                                               \
      if (::vo::test::RunningInCi())                                                                                   \
        FAIL() << "required test peer missing: " << (AREASON);                                                         \
      GTEST_SKIP() << (AREASON);                                                                                       \
    }                                                                                                                  \
  } while (false)
