#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: does nothing when
# everything is already there, and runs apt-get update once before the first install.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config libssl-dev libfmt-dev libkrb5-dev qt6-base-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gss-ntlmssp vsftpd python3-pyftpdlib python3-openssl dante-server microsocks squid
  apache2-utils tinyproxy openssl zlib1g-dev clang-14 libclang-rt-14-dev
  libcli11-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
