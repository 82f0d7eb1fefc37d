#pragma once

#include <string>
#include <vector>

namespace vo::cli {

/// The exit status of voftp, one per kind of failure. The numbers are part of the
/// program's interface: scripts test them.
enum class TCliExit : int {
  ceSuccess = 0,
  ceFailure = 1,
  ceUsage = 2,
  ceConnect = 3,
  ceLogin = 4,
  ceTls = 5,
  ceProxy = 6,
  ceRemoteFile = 7,
  ceLocalFile = 8,
  ceTimeOut = 9,
  ceVerify = 10,
  ceInterrupted = 130
};

struct TCliExitInfo {
  TCliExit Code;
  const char* Meaning;
};

/// Every exit status with what it means, in ascending order: the one table that --help
/// and the README are made from.
const std::vector<TCliExitInfo>& ExitCodeTable();

/// The table as plain text lines for --help ("  0  success").
std::string ExitCodesText();
/// The table as a Markdown table for the README.
std::string ExitCodesMarkdown();

} // namespace vo::cli
