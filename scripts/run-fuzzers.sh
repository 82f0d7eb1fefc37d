#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build briefly, as many at once as there are cores.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS
# Exits non-zero, with the fuzzer's report, when a target finds a crash.
set -euo pipefail
dir=$1
seconds=${2:-10}

# One target: its seeds copied to a scratch corpus, the run's DONE line on success, the
# report and the failing input's place on failure.
run_one() {
  local f=$1 seconds=$2 name corpus log seeds
  name=$(basename "$f")
  corpus=$(mktemp -d)
  log=$(mktemp)
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  if ! "$f" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$corpus/" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $name failed; the input that failed is in $corpus"
    return 1
  fi
  # The DONE line carries the coverage and exec/s; libFuzzer may print a dictionary after it.
  echo "-- $name (${seconds}s): $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)"
  rm -rf "$corpus" "$log"
}
export -f run_one

mapfile -t targets < <(find "$dir/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets built"
  exit 0
fi
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds"
