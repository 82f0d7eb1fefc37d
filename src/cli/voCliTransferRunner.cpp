/*
 * Copies a list of files in either direction, sharing the work among sessions on several threads.
 * Run stores the jobs, starts the extra workers and then works on the first session itself; each
 * worker takes jobs from NextJob until none is left or its connection fails. The job index and the
 * result are shared under FLock, while a session stays with one worker. An interrupt stops the
 * handing out of jobs and overrides the recorded result.
 */
#include "cli/voCliTransferRunner.h"

#include "cli/voCliConsole.h"
#include "cli/voCliFileTime.h"
#include "cli/voCliInterrupt.h"
#include "cli/voCliNameCheck.h"
#include "cli/voCliSession.h"
#include "cli/voCliStreams.h"
#include "ftp/voFtp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace vo::cli {
namespace {

// Connection-level failures end a session's work; a refused or unwritable file does not.
bool SessionStillUsable(TCliExit AExit)
{
  return AExit == TCliExit::ceRemoteFile || AExit == TCliExit::ceLocalFile;
}

void Download(TCliSession& ASession, const TCliTransferJob& AJob)
{
  // A link in the file's place is replaced, not written through.
  struct stat info {};
  if (lstat(AJob.Local.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    unlink(AJob.Local.c_str());
  TCliDownloadFile file(AJob.Local, false);
  ASession.Ftp().RetrieveFile(AJob.Remote, file, 0, -1);
  TCliSession::CheckInterrupt();
  // Must precede setting the time: it creates the file for an empty download, and the time is set
  // by name on a file that no longer receives data.
  file.Finish();
  if (AJob.Time && !SetLocalModificationTime(AJob.Local, *AJob.Time))
    ASession.Console().Warning(PrintableName(AJob.Local) + ": the modification time could not be set");
}

void Upload(TCliSession& ASession, const TCliTransferJob& AJob)
{
  TFileStream source(AJob.Local, TFileMode::fmOpenRead);
  ASession.Ftp().StoreFile(source, AJob.Remote, 0, -1);
  TCliSession::CheckInterrupt();
  const std::optional<std::time_t> modified = LocalModificationTime(AJob.Local);
  if (!modified)
    return;
  try {
    ASession.Ftp().SetRemoteFileModifiedUtc(AJob.Remote, UnixToUtcDateTime(*modified));
  } catch (const EvoTcpClientError&) {
    // Without MFMT (or refused) the server keeps the upload's own time.
  }
}

} // namespace

TCliTransferRunner::TCliTransferRunner(TCliConsole& AConsole, TSessionFactory AFactory)
  : FConsole(AConsole), FFactory(std::move(AFactory))
{
}

TCliExit TCliTransferRunner::Run(std::vector<TCliTransferJob> AJobs, int AParallel, TCliSession& AFirst)
{
  FJobs = std::move(AJobs);
  FNext = 0;
  // No more sessions than jobs: AParallel 4 with 2 jobs gives min(3, 1) = 1 extra. Values below 1
  // count as 1, and the empty check keeps size() - 1 from wrapping around.
  const size_t extra =
    std::min<size_t>(static_cast<size_t>(std::max(AParallel, 1) - 1), FJobs.empty() ? 0 : FJobs.size() - 1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < extra; ++i)
    threads.emplace_back([this] { WorkOnNewSession(); });
  Work(AFirst);
  // The threads use this object, and FResult is read below without the lock, so all must have
  // ended first.
  for (std::thread& thread : threads)
    thread.join();
  if (TCliInterrupt::Requested())
    return TCliExit::ceInterrupted;
  return FResult;
}

void TCliTransferRunner::Transfer(TCliSession& ASession, const TCliTransferJob& AJob)
{
  ASession.Console().Trace((AJob.Upload ? "put " : "get ") + PrintableName(AJob.Remote));
  ASession.CountIntoSharedProgress();
  if (AJob.Upload)
    Upload(ASession, AJob);
  else
    Download(ASession, AJob);
}

void TCliTransferRunner::Work(TCliSession& ASession)
{
  while (const std::optional<TCliTransferJob> job = NextJob()) {
    try {
      Transfer(ASession, *job);
    } catch (const std::exception& error) {
      const TCliExit exit = ClassifyError(error, ASession.ErrorContext());
      if (exit != TCliExit::ceInterrupted)
        FConsole.Error(PrintableName(job->Remote) + ": " + ASession.Describe(error));
      Record(exit);
      // The failed job is not put back; jobs not yet taken remain for the other sessions.
      if (!SessionStillUsable(exit))
        return;
    }
  }
}

void TCliTransferRunner::WorkOnNewSession()
{
  // An exception leaving a thread's function would terminate the program, so failures become a
  // message and a result here.
  try {
    std::unique_ptr<TCliSession> session = FFactory();
    try {
      session->Open();
    } catch (const std::exception& error) {
      FConsole.Error("a further connection failed: " + session->Describe(error));
      Record(ClassifyError(error, session->ErrorContext()));
      return;
    }
    Work(*session);
  } catch (const std::exception& error) {
    FConsole.Error(error.what());
    Record(TCliExit::ceFailure);
  }
}

std::optional<TCliTransferJob> TCliTransferRunner::NextJob()
{
  std::lock_guard lock(FLock);
  if (TCliInterrupt::Requested() || FNext >= FJobs.size())
    return std::nullopt;
  // Copying the job and advancing the index under one lock gives each job to a single session.
  return FJobs[FNext++];
}

void TCliTransferRunner::Record(TCliExit AExit)
{
  std::lock_guard lock(FLock);
  // The first failure in time is kept, not the first in list order.
  if (FResult == TCliExit::ceSuccess)
    FResult = AExit;
}

} // namespace vo::cli
