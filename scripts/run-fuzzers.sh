#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build briefly. Usage: run-fuzzers.sh BUILD_DIR SECONDS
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
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "-- $name (${seconds}s)"
  "$f" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 2
  rm -rf "$corpus"
done
[ $found -eq 1 ] || echo "no fuzz targets built"
