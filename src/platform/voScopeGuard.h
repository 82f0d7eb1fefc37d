#pragma once

#include "platform/voExport.h"

#include <utility>

namespace vo VOFTP_EXPORT {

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

/// Gives a variable a value for the scope's life; its old value comes back at the end.
template <typename T>
class TScopedValue {
public:
  TScopedValue(T& AVariable, T AValue) noexcept
    : FVariable(AVariable), FSaved(std::exchange(AVariable, std::move(AValue)))
  {
  }
  ~TScopedValue() { FVariable = std::move(FSaved); }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

private:
  T& FVariable;
  T FSaved;
};

/// TScopedValue for AVariable, with the type taken from it.
template <typename T, typename TValue>
[[nodiscard]] TScopedValue<T> ScopedValue(T& AVariable, TValue AValue) noexcept
{
  return TScopedValue<T>(AVariable, T(std::move(AValue)));
}

} // namespace VOFTP_EXPORT
