#!/usr/bin/env bash
# Fails when a source file includes a header from a folder above its own in the layer
# order, so that each folder keeps depending only on the folders below it.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(platform text net tls http client ftp sync app cli)

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

status=0
while IFS= read -r file; do
  own=$(rank_of "$(echo "$file" | cut -d/ -f2)")
  [ "$own" -ge 0 ] || continue
  while IFS=: read -r line folder; do
    target=$(rank_of "$folder")
    if [ "$target" -gt "$own" ]; then
      echo "$file:$line: includes $folder/, which is above $(echo "$file" | cut -d/ -f2)/" >&2
      status=1
    fi
  done < <(grep -nE '^\s*#\s*include\s+"[a-z]+/' "$file" | sed -E 's/^([0-9]+):.*"([a-z]+)\/.*/\1:\2/')
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

if [ "$status" -ne 0 ]; then
  echo "Layer order (each folder may include only from those before it): ${layers[*]}" >&2
fi
exit "$status"
