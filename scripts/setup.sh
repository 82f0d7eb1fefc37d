#!/usr/bin/env bash
# Installs what one part of the project needs, and nothing more. Idempotent and quiet when
# everything is there; runs apt-get update once before the first install.
#
#   scripts/setup.sh client   the compiler, CMake, Ninja and the libraries the desktop client
#                             builds with (Qt 6, OpenSSL, fmt, krb5, QtKeychain), and the
#                             demo server's pyftpdlib. No server or service is installed.
#   scripts/setup.sh tests    the client's packages, the test libraries, clang for the fuzz
#                             targets, and the servers and proxies the tests start (vsftpd,
#                             dante, squid, tinyproxy, microsocks, ftp-proxy). No service is
#                             started while they install, and each service a package brings
#                             is disabled afterwards, so that nothing is left running or
#                             starts at the next boot. ProFTPD and pure-ftpd are not installed
#                             at all: their Debian packages are downloaded and unpacked into
#                             .deps/servers/ in the source tree, where the tests run them from.
set -euo pipefail
cd "$(dirname "$0")/.."

client_packages=(
  cmake ninja-build g++ pkg-config libssl-dev openssl libfmt-dev libkrb5-dev qt6-base-dev
  qtkeychain-qt6-dev libcli11-dev python3-pyftpdlib python3-openssl
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev clang-14 libclang-rt-14-dev
  clang-format-14 clang-tidy-14
  gss-ntlmssp apache2-utils xvfb curl lftp
  # The man page and completions, and the checks of the Debian packages.
  groff-base zsh lintian desktop-file-utils appstream dpkg-dev fakeroot file librsvg2-bin
  vsftpd dante-server microsocks squid tinyproxy ftp-proxy
  # What the unpacked ProFTPD and pure-ftpd need to run.
  libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3 libsodium23
)
# The services the test packages bring (systemd unit or init script names).
declare -A service_of=([vsftpd]=vsftpd [dante-server]=danted [squid]=squid [tinyproxy]=tinyproxy
  [ftp-proxy]=ftp-proxy)
# Fetched and unpacked, never installed: they conflict with vsftpd as installed packages.
unpacked_packages=(proftpd-core proftpd-mod-crypto proftpd-mod-proxy pure-ftpd)
unpacked_folder=.deps/servers

usage() {
  echo "usage: $0 client|tests" >&2
  exit 2
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt_updated=false

apt_update_once() {
  if ! $apt_updated; then
    "${sudo_cmd[@]}" apt-get update -q
    apt_updated=true
  fi
}

missing_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}

install_packages() {
  echo "Installing: $*"
  apt_update_once
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "$@"
}

# Installs server packages with every service start refused (a policy-rc.d that answers
# 101, which invoke-rc.d and deb-systemd-invoke obey), then disables the services those
# packages brought. A policy-rc.d already in place is kept and put back afterwards.
install_without_services() {
  local policy=/usr/sbin/policy-rc.d saved=""
  if [ -e "$policy" ]; then
    saved=$(mktemp)
    "${sudo_cmd[@]}" cp -p "$policy" "$saved"
  fi
  restore_policy() {
    if [ -n "$saved" ]; then
      "${sudo_cmd[@]}" cp -p "$saved" "$policy"
      rm -f "$saved"
    else
      "${sudo_cmd[@]}" rm -f "$policy"
    fi
  }
  trap restore_policy EXIT
  printf '#!/bin/sh\n# No service starts while the voftp test set-up installs.\nexit 101\n' |
    "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  install_packages "$@"
  disable_services "$@"
  restore_policy
  trap - EXIT
}

# Disables the services of the packages just installed (and stops any that started
# anyway): with systemctl where systemd runs, with update-rc.d otherwise. A service the
# user had set up before is left alone.
disable_services() {
  local p s
  for p in "$@"; do
    s=${service_of[$p]:-}
    [ -n "$s" ] || continue
    if [ -d /run/systemd/system ] && systemctl list-unit-files "$s.service" >/dev/null 2>&1; then
      "${sudo_cmd[@]}" systemctl disable --now "$s.service" >/dev/null 2>&1 || true
    elif [ -x "/etc/init.d/$s" ]; then
      # Never started (policy-rc.d), so there is nothing to stop.
      "${sudo_cmd[@]}" update-rc.d "$s" disable >/dev/null 2>&1 || true
    fi
  done
}

# Downloads the packages of unpacked_packages (as whoever runs this, no root needed once the
# package lists are there) and unpacks them with dpkg -x into unpacked_folder. The list of
# package versions is kept beside them, so that a second run with the same versions does
# nothing.
candidate_versions() {
  apt-cache policy "${unpacked_packages[@]}" 2>/dev/null | awk '/^[^ ]/ {p=$1} /Candidate:/ {print p $2}'
}

unpack_servers() {
  local stamp="$unpacked_folder/.packages" wanted
  wanted=$(candidate_versions)
  if [ "$(grep -c -v '(none)' <<<"$wanted")" -ne "${#unpacked_packages[@]}" ]; then
    apt_update_once
    wanted=$(candidate_versions)
  fi
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    return 0
  fi
  echo "Unpacking ${unpacked_packages[*]} into $unpacked_folder"
  local download
  download=$(mktemp -d)
  # apt's download sandbox user must be able to write here.
  chmod 755 "$download"
  (cd "$download" && apt-get download -q "${unpacked_packages[@]}" 2>&1 | grep -v -e 'unsandboxed' -e '^Get:' -e '^Fetched' || true)
  local deb count=0
  rm -rf "$unpacked_folder.new"
  mkdir -p "$unpacked_folder.new"
  for deb in "$download"/*.deb; do
    [ -e "$deb" ] || continue
    dpkg-deb -x "$deb" "$unpacked_folder.new"
    count=$((count + 1))
  done
  rm -rf "$download"
  if [ "$count" -ne "${#unpacked_packages[@]}" ]; then
    rm -rf "$unpacked_folder.new"
    echo "Could not download ${unpacked_packages[*]}" >&2
    return 1
  fi
  echo "$wanted" >"$unpacked_folder.new/.packages"
  rm -rf "$unpacked_folder"
  mv "$unpacked_folder.new" "$unpacked_folder"
}

[ $# -eq 1 ] || usage
case "$1" in
client)
  mapfile -t missing < <(missing_packages "${client_packages[@]}")
  [ ${#missing[@]} -eq 0 ] || install_packages "${missing[@]}"
  ;;
tests)
  mapfile -t missing < <(missing_packages "${client_packages[@]}" "${test_packages[@]}")
  [ ${#missing[@]} -eq 0 ] || install_without_services "${missing[@]}"
  unpack_servers
  ;;
*)
  usage
  ;;
esac
