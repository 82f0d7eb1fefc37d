#pragma once

#include <utility>

namespace vo {

/// Runs a cleanup when the scope ends, however it ends (return or exception). The cleanup
/// must not throw. Not copyable or movable, so it runs exactly once.
template <typename TCleanup>
class TScopeGuard {
public:
  explicit TScopeGuard(TCleanup ACleanup) noexcept : FCleanup(std::move(ACleanup)) {}
  ~TScopeGuard() { FCleanup(); }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;

private:
  TCleanup FCleanup;
};

/// Gives AVariable the value AValue for the scope's life; its old value comes back at the end.
template <typename T, typename TValue>
[[nodiscard]] auto ScopedValue(T& AVariable, TValue AValue) noexcept
{
  T saved = std::exchange(AVariable, std::move(AValue));
  return TScopeGuard([&AVariable, saved = std::move(saved)]() mutable noexcept { AVariable = std::move(saved); });
}

} // namespace vo
