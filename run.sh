#!/usr/bin/env bash
# Set-up if needed, build, and start the desktop client.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
if [ -x build/src/app/voftp-client ]; then
  exec build/src/app/voftp-client "$@"
fi
echo "The library and tests are built; the desktop client (voftp-client) is not built yet."
