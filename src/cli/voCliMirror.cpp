/*
 * Mirrors a folder with TvoSyncEngine and turns the engine's events into console lines, counts and
 * one exit status. RunMirror fills in the settings, hooks a TMirrorReport to the engine, calls
 * Plan and then Run, and reads the outcome from the report, raising ECliError unless it is
 * success. TMirrorSession presents a program session to the engine; SessionOf gets it back from an
 * event, so that an error is described and classified with the context of the session it happened
 * on.
 */
#include "cli/voCliMirror.h"

#include "cli/voCliError.h"
#include "cli/voCliNameCheck.h"
#include "cli/voCliSession.h"
#include "ftp/voFtpCopyCheck.h"
#include "sync/voSyncEngine.h"

#include <mutex>

namespace vo::cli {
namespace {

/// A session of the program as one of the engine's sessions.
class TMirrorSession : public TvoSyncSession {
public:
  explicit TMirrorSession(TCliSession& ASession) : FSession(ASession) {}
  // For a further session, which this object owns; the other constructor only borrows the
  // caller's.
  explicit TMirrorSession(std::unique_ptr<TCliSession> AOwned) : FOwned(std::move(AOwned)), FSession(*FOwned) {}

  TvoFtp& Ftp() override { return FSession.Ftp(); }
  void Open() override { FSession.Open(); }
  TCliSession& Session() noexcept { return FSession; }

private:
  // Must stay declared before FSession: members are initialized in this order, and FSession is
  // bound to *FOwned.
  std::unique_ptr<TCliSession> FOwned;
  TCliSession& FSession;
};

TCliSession* SessionOf(TvoSyncSession* ASession)
{
  // A null ASession gives null as well. Callers then fall back to the error's own text and an
  // empty error context.
  auto* own = dynamic_cast<TMirrorSession*>(ASession);
  return own != nullptr ? &own->Session() : nullptr;
}

/// Turns the engine's events into the program's words, and keeps the counts and the
/// exit status of the first failure.
class TMirrorReport {
public:
  explicit TMirrorReport(TCliConsole& AConsole) : FConsole(AConsole) {}

  /// AEngine must go before this object: its sessions may still report while it ends.
  void Hook(TvoSyncEngine& AEngine)
  {
    // The handlers capture this, so the report must not be moved or destroyed while the engine can
    // still call them.
    AEngine.OnItemChanged = [this](const TvoSyncItem& AItem, TvoSyncSession* ASession) { Changed(AItem, ASession); };
    AEngine.OnItemProgress = [this](const TvoSyncItem&, int64_t AAdded) { FConsole.AddProgress(AAdded); };
    AEngine.OnWarning = [this](TvoSyncWarning AWarning, const std::string& AFolder, const std::string& AName) {
      Warned(AWarning, AFolder, AName);
    };
    AEngine.OnError = [this](const std::exception& AError, TvoSyncSession* ASession, const std::string& APath) {
      const TCliSession* session = SessionOf(ASession);
      const std::string text = session ? session->Describe(AError) : std::string(AError.what());
      // A further session refused (too many logins, say) leaves its share to the others.
      if (APath.empty()) {
        FConsole.Warning("a further connection failed: " + text);
        return;
      }
      FConsole.Error(PrintableName(APath) + ": " + text);
      Record(ClassifyError(AError, session ? session->ErrorContext() : TCliErrorContext{}));
    };
  }

  int64_t Bytes() const noexcept { return FBytes; }
  int Copied() const noexcept { return FCopied; }
  int UpToDate() const noexcept { return FUpToDate; }
  int Kept() const noexcept { return FKept; }
  int Differing() const noexcept { return FDiffering; }
  /// A copy that differs from the server's outweighs any other failure: it is what
  /// --verify is asked for.
  TCliExit Exit() const noexcept
  {
    // Ctrl-C comes before everything, even a differing copy. Otherwise, if a refused file set
    // FExit to 7 and a later copy differs, FDiffering is 1 and the result is 10, not 7.
    if (TCliInterrupt::Requested())
      return TCliExit::ceInterrupted;
    return FDiffering > 0 ? TCliExit::ceVerify : FExit;
  }

private:
  static bool IsCopy(const TvoSyncItem& AItem)
  {
    return AItem.Action == TvoSyncAction::saDownload || AItem.Action == TvoSyncAction::saUpload;
  }

  void Changed(const TvoSyncItem& AItem, TvoSyncSession* ASession)
  {
    const std::string shown =
      PrintableName(AItem.Action == TvoSyncAction::saDeleteLocal ? AItem.LocalPath : AItem.RemotePath);
    switch (AItem.State) {
    // Sizes add up as copies are queued; RunMirror uses the sum as the total of the progress
    // display.
    case TvoSyncItemState::isQueued:
      if (IsCopy(AItem))
        FBytes += AItem.Source.Size;
      break;
    case TvoSyncItemState::isRunning:
      if (IsCopy(AItem))
        FConsole.Trace((AItem.Action == TvoSyncAction::saUpload ? "put " : "get ") + shown);
      break;
    case TvoSyncItemState::isDone:
      TellCheck(AItem);
      // A finished item that is not a copy is told as a removal, so a new kind of action in the
      // engine would need its own case here.
      if (IsCopy(AItem))
        ++FCopied;
      else
        FConsole.Info("removed " + shown);
      break;
    case TvoSyncItemState::isSkipped:
      Skipped(AItem, shown);
      break;
    case TvoSyncItemState::isFailed:
      // A failed copy may carry a check too: when the very first one differs, the method is still
      // told before the error.
      TellCheck(AItem);
      Failed(AItem, ASession, shown);
      break;
    }
  }

  // The server answers every file alike: its way of checking is told once.
  void TellCheck(const TvoSyncItem& AItem)
  {
    if (!AItem.Check || FCheckTold)
      return;
    FCheckTold = true;
    if (AItem.Check->Method == TvoFtpCopyCheckMethod::cmSize)
      FConsole.Info("mirror: --verify compares each copy by size only (the server offers no checksum)");
    else
      FConsole.Info("mirror: --verify compares each copy with " + CopyCheckName(*AItem.Check));
  }

  void Skipped(const TvoSyncItem& AItem, const std::string& AShown)
  {
    // Up-to-date and kept files are only counted, for the summary; a skip for a reason not listed
    // here leaves no trace in the output.
    if (AItem.SkipReason == TvoSyncSkipReason::srUpToDate)
      ++FUpToDate;
    else if (AItem.SkipReason == TvoSyncSkipReason::srKeptExisting)
      ++FKept;
    else if (AItem.SkipReason == TvoSyncSkipReason::srNotAFile)
      FConsole.Warning("skipped " + AShown + ": something that is not a file has its name here");
  }

  void Failed(const TvoSyncItem& AItem, TvoSyncSession* ASession, const std::string& AShown)
  {
    const TCliSession* session = SessionOf(ASession);
    try {
      // Rethrown because an exception_ptr shows its type only in a catch, and ClassifyError works
      // by type. A failed item must have Error set: rethrowing a null pointer is undefined.
      std::rethrow_exception(AItem.Error);
    } catch (const std::exception& error) {
      const TCliExit exit = ClassifyError(error, session ? session->ErrorContext() : TCliErrorContext{});
      if (exit == TCliExit::ceVerify)
        ++FDiffering;
      // An interrupted copy is not printed as an error of its file; RunMirror ends with
      // "interrupted" instead.
      if (exit != TCliExit::ceInterrupted)
        FConsole.Error(AShown + ": " + (session ? session->Describe(error) : std::string(error.what())));
      Record(exit);
    }
  }

  void Warned(TvoSyncWarning AWarning, const std::string& AFolder, const std::string& AName)
  {
    const std::string path = PrintableName(AFolder.empty() ? AName : AFolder + "/" + AName);
    switch (AWarning) {
    case TvoSyncWarning::swUnsafeName:
      FConsole.Warning("skipped the unsafe name \"" + PrintableName(AName) + "\" in " +
                       PrintableName(AFolder.empty() ? "/" : AFolder));
      break;
    case TvoSyncWarning::swLinkSkipped:
      FConsole.Warning("skipped the symbolic link " + path);
      break;
    case TvoSyncWarning::swLinkReplaced:
      FConsole.Warning("replaced the symbolic link " + path + " in the target by the real thing");
      break;
    }
  }

  void Record(TCliExit AExit)
  {
    const std::lock_guard lock(FLock);
    // The first failure wins. The lock makes the test and the assignment one step when several
    // sessions fail together.
    if (FExit == TCliExit::ceSuccess)
      FExit = AExit;
  }

  TCliConsole& FConsole;
  std::mutex FLock;
  int64_t FBytes = 0;
  int FCopied = 0;
  int FUpToDate = 0;
  int FKept = 0;
  int FDiffering = 0;
  bool FCheckTold = false;
  TCliExit FExit = TCliExit::ceSuccess;
};

} // namespace

void RunMirror(TCliSession& ASession, const TCliOptions& AOptions, const TCliUrl& AUrl, const std::string& ALocalRoot,
               const std::function<std::unique_ptr<TCliSession>()>& AFactory)
{
  TvoSyncSettings settings;
  settings.Direction = AOptions.Reverse ? TvoSyncDirection::sdUpload : TvoSyncDirection::sdDownload;
  settings.RemoteRoot = AUrl.Path;
  settings.LocalRoot = ALocalRoot;
  settings.Delete = AOptions.Delete;
  settings.Connections = AOptions.Parallel;
  settings.Verify = AOptions.Verify;
  if (AOptions.NoClobber)
    settings.Overwrite = TvoSyncOverwrite::owNever;
  settings.StopRequested = [] { return TCliInterrupt::Requested(); };
  TCliConsole& console = ASession.Console();
  TMirrorReport report(console);
  TMirrorSession first(ASession);
  // The order of these three objects matters: they are destroyed in reverse, so the engine goes
  // first, while the report and the first session it refers to still exist. AFactory is captured
  // by value, so the engine's copy does not depend on the caller's.
  TvoSyncEngine engine(settings, first, [AFactory] { return std::make_unique<TMirrorSession>(AFactory()); });
  // Hooked before Plan, so that events raised while planning reach the report.
  report.Hook(engine);
  engine.Plan();
  TCliSession::CheckInterrupt();
  // The total is read once, here: sizes queued after this point would not be in it.
  console.StartProgress("mirror", 0, report.Bytes());
  engine.Run();
  console.FinishProgress();
  // Failures of single files do not leave Run as exceptions through the report; they are collected
  // there and raised from here as one error.
  const TCliExit exit = report.Exit();
  if (exit == TCliExit::ceVerify)
    throw ECliError(exit, "mirror: " + std::to_string(report.Differing()) +
                            (report.Differing() == 1 ? " copy differs from the server's file (--verify)"
                                                     : " copies differ from the server's files (--verify)"));
  if (exit != TCliExit::ceSuccess)
    throw ECliError(exit, exit == TCliExit::ceInterrupted ? "interrupted" : "mirror: some files were not copied");
  std::string summary =
    "mirror: " + std::to_string(report.Copied()) + " copied, " + std::to_string(report.UpToDate()) + " up to date";
  // Mentioned only when there are some, so a run without --no-clobber keeps the short summary.
  if (report.Kept() > 0)
    summary += ", " + std::to_string(report.Kept()) + " kept as they are (--no-clobber)";
  console.Info(summary);
}

} // namespace vo::cli
