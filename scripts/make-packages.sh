#!/usr/bin/env bash
# Makes the Debian packages (libvoftp0, libvoftp-dev, voftp, voftp-client) from a clean copy
# of the committed tree, so that nothing uncommitted and no earlier build gets into them:
#
#   scripts/make-packages.sh [FOLDER]     the .deb files go to FOLDER (default: packages/)
#
# A Release build with Debian's hardening flags (dpkg-buildflags) in a temporary folder,
# then `cpack -G DEB`, then lintian, which must find no error (README.md lists the warnings
# that remain). CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: all cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/packages}")
work=$(mktemp -d "${TMPDIR:-/tmp}/voftp-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" archive --format=tar HEAD | tar -x --no-same-permissions -C "$work/src"
else
  tar -C "$root" --exclude='./build*' --exclude='./.deps' --exclude='./packages' -c . | tar -x -C "$work/src"
fi

# Debian's flags, with every hardening feature (bindnow too). CMake reads CXXFLAGS and
# LDFLAGS but not CPPFLAGS (_FORTIFY_SOURCE).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVOFTP_TESTS=OFF -DVOFTP_BENCH=OFF -DVOFTP_SHARED=ON >/dev/null
cmake --build "$work/build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
(cd "$work/build" && cpack -G DEB -B "$work/out" >/dev/null)
if command -v lintian >/dev/null; then
  lintian --fail-on error "$work"/out/*.deb
else
  echo "lintian is not installed (scripts/setup.sh tests installs it): the packages are not checked" >&2
fi
mkdir -p "$out"
cp "$work"/out/*.deb "$out"/
ls -1 "$out"/*.deb
