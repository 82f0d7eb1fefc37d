#pragma once

#include "platform/voExport.h"

#include <string>

namespace vo VOFTP_EXPORT {

/// A command that follows a download on the same session, its reply read after the
/// transfer's final one. Empty Command: none. Used from one thread.
struct TvoFtpFollowUp {
  std::string Command;
  /// Sent as soon as the data has ended, before the final reply has come.
  bool Pipelined = false;
  /// The data ended whole (no abort): the command is to be asked.
  bool Due = false;
  /// Sent; its reply is still to be read.
  bool Sent = false;
};

} // namespace VOFTP_EXPORT
