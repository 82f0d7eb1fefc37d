#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build briefly. Usage: run-fuzzers.sh BUILD_DIR SECONDS
# Exits non-zero, with the fuzzer's report, when a target finds a crash.
set -euo pipefail
dir=$1
seconds=${2:-10}
shopt -s nullglob
found=0
for f in "$dir"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  corpus=$(mktemp -d)
  log=$(mktemp)
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "-- $name (${seconds}s)"
  if ! "$f" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$corpus/" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $name failed; the input that failed is in $corpus"
    exit 1
  fi
  tail -n 1 "$log"
  rm -rf "$corpus" "$log"
done
[ $found -eq 1 ] || echo "no fuzz targets built"
