#!/usr/bin/env bash
# Set-up if needed, checks of layering, formatting and clang-tidy, then build and run every
# test: once in a normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# and each fuzz target briefly. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh tests
./scripts/check-layers.sh
./scripts/check-format.sh

jobs=$(nproc)
# Most tests wait on their servers rather than compute, so twice as many run as there are
# cores; the servers take ports leased to them alone, so they never collide.
test_jobs=$((jobs * 2))
run_suite() {
  local preset=$1 dir=$2
  cmake --preset "$preset"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$test_jobs" --timeout 600)
}

echo "== normal build =="
run_suite dev build
echo "== clang-tidy =="
./scripts/check-tidy.sh build
echo "== sanitizer build =="
run_suite asan-ubsan build-asan
if command -v clang++-14 >/dev/null 2>&1; then
  echo "== fuzz targets (clang, brief runs) =="
  cmake --preset fuzz-clang
  cmake --build build-fuzz -j "$jobs"
  ./scripts/run-fuzzers.sh build-fuzz 10
fi
echo "All test runs passed."
