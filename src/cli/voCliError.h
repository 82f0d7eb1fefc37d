#pragma once

#include "cli/voCliExitCodes.h"
#include "platform/voException.h"

#include <exception>
#include <string>

namespace vo::cli {

/// A failure the program itself detects (usage, local files, a refused netrc); carries
/// the exit status it ends with.
class ECliError : public Exception {
public:
  ECliError(TCliExit AExit, std::string AMessage) : Exception(std::move(AMessage)), FExit(AExit) {}
  TCliExit Exit() const noexcept { return FExit; }

private:
  TCliExit FExit;
};

/// What the session knew when an error reached the program: the verb of the last
/// command sent, whether the server's certificate was refused, and whether a proxy
/// carries the connection that has not been greeted by the server yet.
struct TCliErrorContext {
  std::string LastVerb;
  bool CertificateRejected = false;
  bool Interrupted = false;
  bool ViaProxy = false;
  bool Greeted = false;
};

/// The exit status for an error that ended a command.
TCliExit ClassifyError(const std::exception& AError, const TCliErrorContext& AContext);

} // namespace vo::cli
