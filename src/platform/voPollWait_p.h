#pragma once

// Shared by the message loops that wait with poll(2); not part of the public headers.
#include "platform/voMessageLoop.h"

#include <cstddef>
#include <optional>
#include <poll.h>

namespace vo::detail {

/// The first of AHandles that poll reported ready in AFds (same order); an auto-reset
/// handle counts only when this wait consumed its signal. None when no handle counts.
std::optional<TWaitOutcome> FirstReadyHandle(const pollfd* AFds, const TWaitHandle* AHandles, size_t ACount);
/// The outcome of a failed poll, with the system's code.
TWaitOutcome WaitFailure();

} // namespace vo::detail
