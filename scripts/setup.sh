#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need (skipping those present).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  unixodbc unixodbc-dev odbc-postgresql libsqliteodbc sqlite3 postgresql
  qt6-base-dev libxml2-dev libxml2-utils libcurl4-openssl-dev libicu-dev libsodium-dev
  python3-aiosmtpd xvfb xauth fonts-ipafont-gothic strace
  openbox x11-utils libx11-dev libxtst-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
