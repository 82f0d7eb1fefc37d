#!/usr/bin/env bash
# Installs what the desktop client needs (scripts/setup.sh client: no server, no service),
# builds the client alone, and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh client
# A build folder that ./test.sh configured keeps its settings; a fresh one gets no tests,
# which would need the test libraries.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOFTP_TESTS=OFF
fi
cmake --build build -j "$(nproc)" --target voftp-client
exec build/src/app/voftp-client "$@"
