/*
 * Keeps the counters of one transfer and renders them as a single terminal line. Start resets the
 * state, Update stores the new count and redraws unless the last drawing is too recent, and Finish
 * prints the closing state with a line break. Line builds the text from the counters and the clock
 * alone, so it works while drawing is disabled.
 */
#include "cli/voCliProgress.h"

#include <cmath>
#include <sys/ioctl.h>

#include <algorithm>
#include <fmt/format.h>

namespace vo::cli {

TCliProgressBar::TCliProgressBar(std::FILE* AOut, bool AEnabled, int AWidth, TClock AClock)
  : FOut(AOut), FEnabled(AEnabled), FWidth(std::max(AWidth, 40)), FClock(std::move(AClock))
{
  if (!FClock)
    FClock = [] { return std::chrono::steady_clock::now(); };
}

void TCliProgressBar::Start(std::string AName, int64_t ADone, int64_t ATotal)
{
  FName = std::move(AName);
  FStartDone = ADone;
  FDone = ADone;
  FTotal = ATotal;
  FStarted = FClock();
  FDrawn = false;
  FActive = true;
}

void TCliProgressBar::Update(int64_t ADone)
{
  FDone = ADone;
  const auto now = FClock();
  // FDrawn is false after Start and Clear, so the next update draws at once, and FLastDrawn is
  // compared only after it was set.
  if (FDrawn && now - FLastDrawn < std::chrono::milliseconds(100))
    return;
  FLastDrawn = now;
  FDrawn = true;
  Draw();
}

void TCliProgressBar::Finish()
{
  if (!FActive)
    return;
  // Cleared even while disabled; a second Finish then does nothing and prints no extra line.
  FActive = false;
  if (!FEnabled)
    return;
  std::fprintf(FOut, "\r%s\n", Line().c_str());
  std::fflush(FOut);
}

void TCliProgressBar::Clear()
{
  if (FEnabled && FDrawn && FActive) {
    // Blanks one column less than the width, as filling the last column could wrap the line.
    std::fprintf(FOut, "\r%*s\r", FWidth - 1, "");
    std::fflush(FOut);
    FDrawn = false;
  }
}

void TCliProgressBar::Draw()
{
  if (!FEnabled || !FActive)
    return;
  std::fprintf(FOut, "\r%s", Line().c_str());
  std::fflush(FOut);
}

double TCliProgressBar::Elapsed() const
{
  return std::chrono::duration<double>(FClock() - FStarted).count();
}

std::string TCliProgressBar::Line() const
{
  const double elapsed = Elapsed();
  // Only bytes of this run count: resumed at 600 MiB and now at 700 MiB after 10 s, the rate is 10
  // MiB/s, not 70.
  const double rate = elapsed > 0 ? static_cast<double>(FDone - FStartDone) / elapsed : 0;
  const bool known = FTotal > 0;
  const double fraction = known ? std::clamp(static_cast<double>(FDone) / static_cast<double>(FTotal), 0.0, 1.0) : 0;
  // -1 stands for unknown and is shown as "--:--", as when nothing has arrived yet.
  const double left = known && rate > 0 ? static_cast<double>(std::max<int64_t>(FTotal - FDone, 0)) / rate : -1;
  const std::string tail =
    known
      ? fmt::format(" {:>3}% {:>10} / {:<10} {:>10}/s  {} left", static_cast<int>(fraction * 100), FormatBytes(FDone),
                    FormatBytes(FTotal), FormatBytes(static_cast<int64_t>(rate)), FormatDuration(left))
      : fmt::format(" {:>10} {:>10}/s  {}", FormatBytes(FDone), FormatBytes(static_cast<int64_t>(rate)),
                    FormatDuration(elapsed));
  // The name and the bar share what the numbers leave of the line.
  const int room = std::max(FWidth - 1 - static_cast<int>(tail.size()), 12);
  // With 80 columns and "0:05" left, the tail takes 53, so room is 26: a bar of 13, its 3
  // characters " [" and "]", and 10 for the name. The result is 79 long, and being padded it
  // covers the line drawn before.
  const int barWidth = known ? std::min(room / 2, 30) : 0;
  const int nameWidth = room - (barWidth > 0 ? barWidth + 3 : 0);
  std::string name = FName.size() > static_cast<size_t>(nameWidth) ? FName.substr(0, nameWidth) : FName;
  name.resize(nameWidth, ' ');
  std::string line = name;
  if (barWidth > 0) {
    const int filled = static_cast<int>(fraction * barWidth);
    line += " [" + std::string(filled, '=') + std::string(barWidth - filled, ' ') + "]";
  }
  return line + tail;
}

std::string TCliProgressBar::FormatBytes(int64_t ABytes)
{
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  if (ABytes < 1024)
    return fmt::format("{} B", ABytes);
  double value = static_cast<double>(ABytes) / 1024;
  int unit = 0;
  // Stops at index 4, the last unit, so larger values stay in PiB.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

std::string TCliProgressBar::FormatDuration(double ASeconds)
{
  if (ASeconds < 0 || ASeconds > 360000)
    return "--:--";
  // Rounds before splitting, so 59.6 s becomes 60 and shows as "1:00", never "0:60".
  const int64_t total = std::llround(ASeconds);
  if (total >= 3600)
    return fmt::format("{}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
  return fmt::format("{}:{:02}", total / 60, total % 60);
}

int TCliProgressBar::TerminalWidth(int AFd)
{
  winsize size{};
  // A terminal may answer with 0 columns, which counts as not telling.
  if (ioctl(AFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

} // namespace vo::cli
