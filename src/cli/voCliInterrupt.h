#pragma once

#include <cstdint>
#include <functional>

namespace vo {
class TMessageLoop;
}

namespace vo::cli {

/// Ctrl-C (SIGINT) and SIGTERM for the whole program. Install blocks both signals in
/// every thread and starts one thread that waits for them: the first one marks the
/// program as interrupted and posts each registered call to its thread's message loop
/// (where a running transfer's wait dispatches it); a second one ends the program at
/// once with 130.
class TCliInterrupt {
public:
  using TCallback = std::function<void()>;

  /// Before any other thread starts.
  static void Install();
  static bool Requested() noexcept;

  /// Registers ACallback to run on the calling thread's loop when interrupted, for the
  /// registration's life; when the program is interrupted already, it is posted at once.
  class TRegistration {
  public:
    explicit TRegistration(TCallback ACallback);
    ~TRegistration();
    TRegistration(const TRegistration&) = delete;
    TRegistration& operator=(const TRegistration&) = delete;

  private:
    uint64_t FId;
  };
};

} // namespace vo::cli
