#pragma once

#include "cli/voCliExitCodes.h"

#include <exception>
#include <functional>

namespace vo::cli {

class TCliSession;

/// The failures of a command over several files: a file the server refused or that could
/// not be read or written is reported and the others go on; the first failure's exit
/// status ends the command. A broken connection or Ctrl-C ends it at once. With a single
/// file a failure is the command's own, raised as it came.
class TCliItemFailures {
public:
  TCliItemFailures(TCliSession& ASession, bool ASeveral) : FSession(ASession), FSeveral(ASeveral) {}

  void Run(const std::function<void()>& AItem);
  /// Counts AOther's items and failures as this one's (a step before this one's items).
  void Take(const TCliItemFailures& AOther);
  /// Raises ECliError with the first failure's status when any item failed.
  void Finish() const;

private:
  void Record(const std::exception& AError);

  TCliSession& FSession;
  bool FSeveral;
  int FItems = 0;
  int FFailed = 0;
  TCliExit FFirst = TCliExit::ceSuccess;
};

} // namespace vo::cli
