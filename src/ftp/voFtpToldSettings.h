#pragma once

#include "platform/voExport.h"

#include <optional>
#include <string>

namespace vo VOFTP_EXPORT {

/// What one FTP session last told the server with its setting commands, each as the
/// argument sent; empty: nothing yet, so the server's default holds and the command must
/// go. A setting goes again only when it differs, since each round trip costs a whole
/// network delay per file on a real link. Forgotten at each login: a new session starts
/// with the server's defaults. Used from one thread.
struct TvoFtpToldSettings {
  std::optional<std::string> Mode;
  std::optional<std::string> Structure;
  std::optional<std::string> Type;
  /// PBSZ.
  std::optional<std::string> ProtectionBufferSize;
  /// PROT.
  std::optional<std::string> Protection;

  void Forget() noexcept
  {
    Mode.reset();
    Structure.reset();
    Type.reset();
    ProtectionBufferSize.reset();
    Protection.reset();
  }
};

} // namespace VOFTP_EXPORT
