#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vo::cli {

/// The one-line progress bar on a terminal: name, percentage, bar, bytes, rate and the
/// time left, redrawn in place at most ten times a second. 64-bit throughout, so files
/// above 2 GiB show right. Nothing is drawn while disabled. Used from one thread at a
/// time (callers of a shared bar hold a lock).
class TCliProgressBar {
public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  /// AOut: where to draw (stderr); AWidth: the terminal's columns.
  TCliProgressBar(std::FILE* AOut, bool AEnabled, int AWidth, TClock AClock = nullptr);

  /// Starts a new transfer: ADone bytes there already (a resumed one), ATotal expected
  /// (0 or less: unknown).
  void Start(std::string AName, int64_t ADone, int64_t ATotal);
  /// ADone bytes in all; redraws when 100 ms have passed since the last drawing.
  void Update(int64_t ADone);
  /// Draws the final state and ends the line.
  void Finish();
  /// Clears the line (for a message to go out cleanly).
  void Clear();

  /// The line for the current state (without the leading CR).
  std::string Line() const;

  /// "1023 B", "1.5 KiB", "2.0 GiB".
  static std::string FormatBytes(int64_t ABytes);
  /// "0:05", "1:02:03"; "--:--" when unknown.
  static std::string FormatDuration(double ASeconds);
  /// The columns of the terminal on AFd; 80 when it does not tell.
  static int TerminalWidth(int AFd);

private:
  void Draw();
  double Elapsed() const;

  std::FILE* FOut;
  bool FEnabled;
  int FWidth;
  TClock FClock;
  std::string FName;
  int64_t FStartDone = 0;
  int64_t FDone = 0;
  int64_t FTotal = 0;
  std::chrono::steady_clock::time_point FStarted;
  std::chrono::steady_clock::time_point FLastDrawn;
  bool FDrawn = false;
  bool FActive = false;
};

} // namespace vo::cli
