/*
 * Takes one command line from its arguments to an exit status. RunProgram parses the options and
 * returns at once when the parser already supplies a status; otherwise it hands them to a
 * TProgram. That object finds the URL among the operands, resolves the login, opens a session and
 * passes it to the mirror or the file commands. Run turns a std::exception escaping from there
 * into one message and a status.
 */
#include "cli/voCliProgram.h"

#include "cli/voCliArgumentMask.h"
#include "cli/voCliArguments.h"
#include "cli/voCliCommands.h"
#include "cli/voCliConsole.h"
#include "cli/voCliError.h"
#include "cli/voCliInterrupt.h"
#include "cli/voCliLogin.h"
#include "cli/voCliMirror.h"
#include "cli/voCliSession.h"

#include <csignal>
#include <memory>
#include <unistd.h>

namespace vo::cli {
namespace {

/// Which operand is the URL: the last of put, either of mirror, else the first.
size_t UrlOperand(const TCliOptions& AOptions)
{
  if (AOptions.Command == "put")
    return AOptions.Operands.size() - 1;
  if (AOptions.Command == "mirror")
    return IsFtpUrl(AOptions.Operands[0]) || !IsFtpUrl(AOptions.Operands[1]) ? 0 : 1;
  return 0;
}

class TProgram {
public:
  explicit TProgram(const TCliOptions& AOptions)
    : FOptions(AOptions),
      FConsole(!AOptions.NoProgress && (AOptions.Progress || isatty(STDERR_FILENO)), AOptions.Verbose, AOptions.Silent)
  {
  }

  int Run();

private:
  void RunCommand();
  std::unique_ptr<TCliSession> NewSession() const
  {
    return std::make_unique<TCliSession>(FOptions, FUrl, FLogin, FConsole);
  }

  const TCliOptions& FOptions;
  // Mutable because the const NewSession hands it out as a non-const reference.
  mutable TCliConsole FConsole;
  TCliUrl FUrl;
  TCliCredentials FLogin;
  // Declared last, so destroyed first: its destructor closes the connection and may still trace to
  // FConsole.
  std::unique_ptr<TCliSession> FSession;
};

int TProgram::Run()
{
  try {
    RunCommand();
    return 0;
  } catch (const std::exception& error) {
    // FSession is null when the URL or the login failed; the default context and the bare message
    // serve then.
    const TCliErrorContext context = FSession ? FSession->ErrorContext() : TCliErrorContext{};
    const TCliExit exit = ClassifyError(error, context);
    FConsole.FinishProgress();
    FConsole.Error(exit == TCliExit::ceInterrupted ? std::string("interrupted")
                   : FSession                      ? FSession->Describe(error)
                                                   : std::string(error.what()));
    return static_cast<int>(exit);
  }
}

void TProgram::RunCommand()
{
  const size_t urlIndex = UrlOperand(FOptions);
  FUrl = ParseFtpUrl(FOptions.Operands[urlIndex]);
  FLogin = ResolveCredentials(FOptions, FUrl);
  if (FOptions.Insecure)
    FConsole.Error("warning: --insecure: the server's certificate is not verified");
  FSession = NewSession();
  FSession->Open();
  if (FOptions.Command == "mirror")
    RunMirror(*FSession, FOptions, FUrl, FOptions.Operands[1 - urlIndex], [this] { return NewSession(); });
  else
    RunFileCommand(*FSession, FOptions, FUrl);
  FSession->Close();
}

} // namespace

int RunProgram(int AArgc, char** AArgv)
{
  TCliOptions options;
  if (const std::optional<int> done = ParseArguments(AArgc, AArgv, options))
    return *done;
  HideArgumentSecrets(AArgc, AArgv);
  std::signal(SIGPIPE, SIG_IGN);
  TCliInterrupt::Install();
  return TProgram(options).Run();
}

} // namespace vo::cli
