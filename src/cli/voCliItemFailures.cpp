/*
 * Runs the items of a command and decides which failures end it and which are only counted. Run
 * passes the latter to Record, Take adds the counts of another step, and Finish turns them into a
 * single error.
 */
#include "cli/voCliItemFailures.h"

#include "cli/voCliError.h"
#include "cli/voCliSession.h"
#include "client/voTcpClient.h"

namespace vo::cli {

void TCliItemFailures::Run(const std::function<void()>& AItem)
{
  ++FItems;
  if (!FSeveral) {
    AItem();
    return;
  }
  try {
    AItem();
  } catch (const EvoTcpClientError& error) {
    Record(error);
  } catch (const ECliError& error) {
    if (error.Exit() == TCliExit::ceInterrupted)
      throw;
    Record(error);
  } catch (const EStreamError& error) {
    Record(error);
  }
}

void TCliItemFailures::Record(const std::exception& AError)
{
  FSession.Console().Error(FSession.Describe(AError));
  // Classified now, because the session's last verb changes with the next item's commands.
  if (++FFailed == 1)
    FFirst = ClassifyError(AError, FSession.ErrorContext());
}

void TCliItemFailures::Take(const TCliItemFailures& AOther)
{
  FItems += AOther.FItems;
  if (FFailed == 0 && AOther.FFailed > 0)
    FFirst = AOther.FFirst;
  FFailed += AOther.FFailed;
}

void TCliItemFailures::Finish() const
{
  // With 2 failures in 5 items the message is "2 of 5 failed".
  if (FFailed > 0)
    throw ECliError(FFirst, std::to_string(FFailed) + " of " + std::to_string(FItems) + " failed");
}

} // namespace vo::cli
