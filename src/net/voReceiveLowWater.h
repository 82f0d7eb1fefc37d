#pragma once

#include "platform/voExport.h"

#include <cstdint>

namespace vo VOFTP_EXPORT {

/// The receive low-water mark of a data connection's socket, raised while the peer sends
/// faster than the reader drains: the reader then wakes once per kMark bytes instead of
/// once per arriving segment, which on a fast link costs both sides more than the bytes.
/// A peer that falls slow must not wait for a mark it will not reach soon: a wait for the
/// mark gives up kPatience ms after the last bytes came (however often the wait was
/// woken for other things in between), the mark drops to 1 and stays there until one wake
/// again drains kFastDrain bytes (more than one receive call: the bytes came faster than
/// the reader woke). The end of the data and a closing peer wake the reader
/// whatever the mark. Used by the thread of its connection.
class TvoReceiveLowWater {
public:
  static constexpr int32_t kMark = 128 * 1024;
  static constexpr int32_t kFastDrain = 64 * 1024 + 1;
  static constexpr uint32_t kPatience = 20;

  /// Before a wait on ASocket: raises the mark (at most ALeft bytes when ALeft is not
  /// negative) when AWanted and the peer was fast, else lowers it to 1. Only changes are
  /// set on the socket; a socket that refuses them keeps the system's default.
  void Prepare(int ASocket, bool AWanted, int64_t ALeft) noexcept;
  /// After a wake: ABytes came in one drain of the socket.
  void NoteDrained(int64_t ABytes) noexcept;
  /// Milliseconds a wait may still wait for the raised mark: kPatience, counted from the
  /// first wait since bytes last came.
  uint32_t PatienceLeft() noexcept;
  /// A wait for the mark ran out of patience: the mark goes, so that the bytes there are
  /// reported at once.
  void GiveUp() noexcept;
  /// Forgets the socket (a new one starts at the system's default).
  void Reset() noexcept;
  bool Raised() const noexcept { return FMark > 1; }

private:
  void Apply(int32_t AMark) noexcept;

  int FSocket = -1;
  int32_t FMark = 1;
  bool FFastPeer = false;
  bool FWaiting = false;
  uint32_t FWaitStart = 0;
};

} // namespace VOFTP_EXPORT
