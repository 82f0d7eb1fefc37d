/*
 * Writes messages and the progress bar to standard error under one lock, so parallel transfers
 * cannot interleave them. Messages funnel through Say, which clears the bar first. The progress
 * calls keep the running total in FDone.
 */
#include "cli/voCliConsole.h"

#include <unistd.h>

namespace vo::cli {

// FBar's initializer reads FProgressShown, so that field has to stay declared before FBar.
TCliConsole::TCliConsole(bool AProgress, bool AVerbose, bool ASilent)
  : FVerbose(AVerbose), FSilent(ASilent), FProgressShown(AProgress && !ASilent),
    FBar(stderr, FProgressShown, TCliProgressBar::TerminalWidth(STDERR_FILENO))
{
}

void TCliConsole::Say(std::string_view APrefix, std::string_view AText)
{
  std::lock_guard lock(FLock);
  FBar.Clear();
  // A string_view need not end in a zero byte, so the lengths bound what is printed.
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(APrefix.size()), APrefix.data(), static_cast<int>(AText.size()),
               AText.data());
  std::fflush(stderr);
}

void TCliConsole::Error(std::string_view AText)
{
  Say("voftp: ", AText);
}

void TCliConsole::Warning(std::string_view AText)
{
  if (!FSilent)
    Say("voftp: warning: ", AText);
}

void TCliConsole::Info(std::string_view AText)
{
  if (!FSilent)
    Say("voftp: ", AText);
}

// FSilent is not consulted here: a verbose console traces even when silent.
void TCliConsole::Trace(std::string_view AText)
{
  if (FVerbose)
    Say("", AText);
}

void TCliConsole::StartProgress(std::string AName, int64_t ADone, int64_t ATotal)
{
  std::lock_guard lock(FLock);
  FDone = ADone;
  FBar.Start(std::move(AName), ADone, ATotal);
}

void TCliConsole::UpdateProgress(int64_t ADone)
{
  std::lock_guard lock(FLock);
  FDone = ADone;
  FBar.Update(ADone);
}

void TCliConsole::AddProgress(int64_t ABytes)
{
  std::lock_guard lock(FLock);
  // The sum is made under the lock, so two transfers adding 100 each move the bar by 200.
  FDone += ABytes;
  FBar.Update(FDone);
}

void TCliConsole::FinishProgress()
{
  std::lock_guard lock(FLock);
  FBar.Finish();
}

} // namespace vo::cli
