#pragma once

#include "cli/voCliProgress.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vo::cli {

/// Everything voftp says on standard error: errors, warnings, the -v trace and the
/// progress bar, kept apart so that a message never runs into the bar. Thread-safe:
/// parallel transfers share one console.
class TCliConsole {
public:
  /// AProgress: draw the bar; AVerbose: the command trace; ASilent: errors only.
  TCliConsole(bool AProgress, bool AVerbose, bool ASilent);

  bool Verbose() const noexcept { return FVerbose; }
  bool ProgressShown() const noexcept { return FProgressShown; }

  void Error(std::string_view AText);
  void Warning(std::string_view AText);
  /// A note for the user (not with -s).
  void Info(std::string_view AText);
  /// A line of the -v trace (shown only with -v).
  void Trace(std::string_view AText);

  void StartProgress(std::string AName, int64_t ADone, int64_t ATotal);
  void UpdateProgress(int64_t ADone);
  /// Adds ABytes to what the bar shows (for many transfers under one bar).
  void AddProgress(int64_t ABytes);
  void FinishProgress();

private:
  void Say(std::string_view APrefix, std::string_view AText);

  std::mutex FLock;
  bool FVerbose;
  bool FSilent;
  bool FProgressShown;
  TCliProgressBar FBar;
  int64_t FDone = 0;
};

} // namespace vo::cli
