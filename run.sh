#!/usr/bin/env bash
# Installs what the desktop client needs (scripts/setup.sh client: no server, no service),
# builds the client alone, and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh client
cmake --preset client >/dev/null
cmake --build build-client -j "$(nproc)" --target voftp-client
exec build-client/src/app/voftp-client "$@"
