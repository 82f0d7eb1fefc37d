#pragma once

#include "cli/voCliOptions.h"
#include "cli/voCliUrl.h"

#include <string>

namespace vo::cli {

struct TCliCredentials {
  std::string User;
  std::string Password;
};

/// The login for AUrl: user and password from --user, else from the URL; a missing
/// password from the netrc (with --netrc or --netrc-file), else asked for on the
/// terminal, else empty. Without any user: the netrc's entry for the host, else
/// anonymous. Raises ECliError for a netrc that is not private.
TCliCredentials ResolveCredentials(const TCliOptions& AOptions, const TCliUrl& AUrl);

} // namespace vo::cli
