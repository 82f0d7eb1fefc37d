#!/bin/sh
# Peak memory of one directory listing, each case in a process of its own: 200,000 Unix
# lines through ListDirectory and through ReadList, and a 256 MiB listing through
# ListDirectory, served by bench/ftp/listing_server.py on a free loopback port.
# Usage: bench/ftp/listing_memory.sh <build folder with -DVOFTP_BENCH=ON>
set -eu
BUILD=${1:?build folder}
HERE=$(dirname "$0")
DRIVER="$BUILD/bench/voftp_listing_memory_driver"
[ -x "$DRIVER" ] || DRIVER=$(find "$BUILD" -name voftp_listing_memory_driver -type f | head -1)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

run_case() { # name, server arguments, driver mode
  python3 "$HERE/listing_server.py" $2 > "$OUT/port" &
  SERVER=$!
  for _ in $(seq 100); do [ -s "$OUT/port" ] && break; sleep 0.1; done
  printf '%-28s ' "$1"
  "$DRIVER" 127.0.0.1 "$(cat "$OUT/port")" "$3" || true
  wait $SERVER || true
  : > "$OUT/port"
}

run_case "200000 lines ListDirectory" "--lines 200000" list
run_case "200000 lines ReadList" "--lines 200000" readlist
run_case "256 MiB ListDirectory" "--bytes 268435456" list
