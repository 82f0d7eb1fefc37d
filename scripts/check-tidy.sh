#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the library, the command line and the desktop client with
# the compile commands of BUILD_DIR; fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }
mapfile -t files < <(git ls-files 'src/*.cpp')
findings=$(printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy-14 -p "$build" --quiet --warnings-as-errors='*' 2>/dev/null |
  grep -E '(warning|error):' | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings" >&2
  echo "clang-tidy: $(echo "$findings" | wc -l) findings" >&2
  exit 1
fi
