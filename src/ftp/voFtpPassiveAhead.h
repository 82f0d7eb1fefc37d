#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vo VOFTP_EXPORT {

/// Asked whether the session's next command is another transfer (TvoFtp::OnTransferFollows).
using TvoFtpTransferFollowsEvent = std::function<void(TObject* Sender, bool& AFollows)>;

/// How long an address asked ahead is used: below the time servers keep a passive port
/// open for nobody (pyftpdlib gives it up after 30 s, and says so with a 421).
constexpr std::chrono::seconds kPassiveAheadLifetime{10};

/// The passive address of a session's next transfer, asked for before that transfer
/// starts: the command goes as soon as a download's data has ended, so that its answer
/// comes with the download's final reply instead of a round trip later. Used from one
/// thread.
struct TvoFtpPassiveAhead {
  /// The command that went ("PASV" or "EPSV"); its reply is still to be read.
  std::string Sent;
  /// The answer's address, while Ready.
  std::string Host;
  int32_t Port = 0;
  bool Ready = false;
  /// When the answer came: an address kept too long may have been given up by the server.
  std::chrono::steady_clock::time_point Received;
};

} // namespace VOFTP_EXPORT
