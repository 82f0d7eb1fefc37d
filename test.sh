#!/usr/bin/env bash
# Set-up if needed, build, and run every test: once in a normal build and once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh tests
./scripts/check-layers.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOFTP_TESTS=ON -DVOFTP_BENCH=ON
echo "== sanitizer build =="
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVOFTP_TESTS=ON "-DVOFTP_SANITIZE=address;undefined"
if command -v clang++-14 >/dev/null 2>&1; then
  echo "== fuzz targets (clang, brief runs) =="
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DVOFTP_FUZZ=ON -DVOFTP_TESTS=OFF -DVOFTP_CLIENT=OFF
  cmake --build build-fuzz -j "$jobs"
  ./scripts/run-fuzzers.sh build-fuzz 10
fi
echo "All test runs passed."
