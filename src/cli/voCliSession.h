#pragma once

#include "cli/voCliConsole.h"
#include "cli/voCliError.h"
#include "cli/voCliInterrupt.h"
#include "cli/voCliLogin.h"
#include "cli/voCliOptions.h"
#include "cli/voCliUrl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vo {
class TStringList;
class TvoFtp;
class TvoHttpProxy;
} // namespace vo

namespace vo::cli {

/// One FTP session of the program: a TvoFtp set up from the options, its -v trace
/// (PASS and ACCT masked), the progress bar, the certificate verdict and the Ctrl-C
/// abort of a running transfer. Used from the thread that made it.
class TCliSession {
public:
  TCliSession(const TCliOptions& AOptions, const TCliUrl& AUrl, const TCliCredentials& ALogin, TCliConsole& AConsole);
  ~TCliSession();
  TCliSession(const TCliSession&) = delete;
  TCliSession& operator=(const TCliSession&) = delete;

  TvoFtp& Ftp() noexcept { return *FFtp; }
  /// The verb of the last command sent ("HASH").
  const std::string& LastVerb() const noexcept { return FLastVerb; }
  TCliConsole& Console() noexcept { return FConsole; }

  /// Connects and logs in. With --tls-try a server that refuses AUTH TLS is met again
  /// without TLS (and a warning says so).
  void Open();
  /// Says goodbye and closes; failures of the goodbye are of no interest any more.
  void Close() noexcept;

  /// Shows the progress of the next transfer under AName, which starts at ADone bytes
  /// (a resumed one). The bar ends with EndProgress.
  void BeginProgress(const std::string& AName, int64_t ADone);
  void EndProgress();

  /// Raises ECliError (interrupted) when Ctrl-C came.
  static void CheckInterrupt();

  /// What an error of this session needs to be classified.
  TCliErrorContext ErrorContext() const;
  /// The message for an error that ends the program.
  std::string Describe(const std::exception& AError) const;

private:
  void HookEvents();
  void TraceReply(const TStringList& ALines);
  /// Shows the control connection's TLS version and cipher once its handshake is done.
  void TraceTls();
  std::string ServerName() const;

  TCliConsole& FConsole;
  bool FTlsIfOffered;
  bool FPassive;
  std::string FRoute;
  double FMaxTimeSeconds;
  std::unique_ptr<TvoHttpProxy> FHttpProxy;
  std::unique_ptr<TvoFtp> FFtp;
  std::string FLastVerb;
  std::vector<std::string> FTracedReply;
  bool FCertificateRejected = false;
  std::string FCertificateProblem;
  bool FCertificateNameMismatch = false;
  std::string FCertificateSubject;
  bool FGreeted = false;
  bool FTlsTraced = false;
  int64_t FProgressOffset = 0;
  bool FProgressStarted = false;
  TCliInterrupt::TRegistration FInterrupt;
};

} // namespace vo::cli
