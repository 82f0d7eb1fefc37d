#!/usr/bin/env bash
# Renders the client's icon (packaging/icons/org.voftp.Client.svg) into the PNG sizes the
# desktop looks for, beside it. Run after changing the SVG and commit the PNGs with it; the
# build itself needs no SVG renderer. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" org.voftp.Client.svg -o "${size}x${size}/org.voftp.Client.png"
done
