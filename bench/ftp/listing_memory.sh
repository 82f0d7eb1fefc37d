#!/bin/sh
# Peak memory of one directory listing, each case in a process of its own: 200,000 Unix
# lines through ListDirectory and through ReadList, a 256 MiB listing through
# ListDirectory, 300 MiB of names through ReadList (NLST), and one 900 MiB line without a
# break through LIST, MLSD and NLST, and through `voftp ls` (NLST, peak from
# /usr/bin/time -v), served by bench/ftp/listing_server.py on a free loopback port.
# Usage: bench/ftp/listing_memory.sh <build folder with -DVOFTP_BENCH=ON>
set -eu
BUILD=${1:?build folder}
HERE=$(dirname "$0")
DRIVER="$BUILD/bench/voftp_listing_memory_driver"
[ -x "$DRIVER" ] || DRIVER=$(find "$BUILD" -name voftp_listing_memory_driver -type f | head -1)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

start_server() { # server arguments
  python3 "$HERE/listing_server.py" $1 > "$OUT/port" &
  SERVER=$!
  for _ in $(seq 100); do [ -s "$OUT/port" ] && break; sleep 0.1; done
}

run_case() { # name, server arguments, driver mode
  start_server "$2"
  printf '%-28s ' "$1"
  "$DRIVER" 127.0.0.1 "$(cat "$OUT/port")" "$3" || true
  wait $SERVER || true
  : > "$OUT/port"
}

run_cli() { # name, server arguments
  CLI=$(find "$BUILD" -name voftp -type f -perm -u+x | head -1)
  [ -n "$CLI" ] || return 0
  start_server "$2"
  printf '%-28s ' "$1"
  /usr/bin/time -v "$CLI" -s ls "ftp://bench:bench@127.0.0.1:$(cat "$OUT/port")/" 2> "$OUT/time" > /dev/null || true
  grep -v '^\s' "$OUT/time" | head -1 | tr '\n' ' '
  sed -n 's/.*Maximum resident set size (kbytes): /peak_rss_kib /p' "$OUT/time"
  wait $SERVER || true
  : > "$OUT/port"
}

run_case "200000 lines ListDirectory" "--lines 200000" list
run_case "200000 lines ReadList" "--lines 200000" readlist
run_case "256 MiB ListDirectory" "--bytes 268435456" list
run_case "300 MiB of names ReadList" "--bytes 314572800" nlst
run_case "900 MiB line LIST" "--line 943718400" list
run_case "900 MiB line MLSD" "--line 943718400" mlsd
run_case "900 MiB line NLST" "--line 943718400" nlst
run_cli "900 MiB line voftp ls" "--line 943718400"
