#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vo::test {

/// One reply a server gives to a command, the error code the command then fails with (0:
/// none) and the texts OnReceiveResponse is to see for it.
struct TReportedReplyCase {
  const char* Name;
  std::string Reply;
  int32_t ErrorCode;
  std::vector<std::string> Reported;
};

// Names the case in test listings (instead of its raw bytes).
inline void PrintTo(const TReportedReplyCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

} // namespace vo::test
