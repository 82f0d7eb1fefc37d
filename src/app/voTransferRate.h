#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <utility>

namespace vo {

/// The speed of one transfer and the time it has left, from the positions reported along
/// the way. The speed is that of the last few seconds, so that it follows a transfer that
/// slows down or speeds up.
class TvoTransferRate {
public:
  static constexpr int64_t kWindowMs = 5000;

  /// A new transfer; the first position noted is where it starts.
  void Start() { FSamples.clear(); }
  /// The transfer is at APosition at the moment ANowMs (any steady clock in ms).
  void Note(int64_t APosition, int64_t ANowMs);
  /// Bytes a second; 0 before half a second has passed.
  double BytesPerSecond() const;
  /// Whole seconds left until ATotal; negative when it cannot be told.
  int64_t SecondsLeft(int64_t ATotal) const;

private:
  std::deque<std::pair<int64_t, int64_t>> FSamples; ///< (ms, position), oldest first
};

/// "5.0 MiB of 16.0 MiB, 2.5 MiB/s, 4 s left"; the parts that cannot be told are left out.
QString ProgressInWords(int64_t APosition, int64_t ATotal, const TvoTransferRate& ARate);
/// "8 s", "3 min 5 s", "2 h 5 min".
QString DurationInWords(int64_t ASeconds);

} // namespace vo
