#!/usr/bin/env bash
# Installs the Debian packages that building, testing, packaging and the demo use (skipping those
# present), and says which it installs.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config   # the build; dpkg-dev (in build-essential) for the package
  clang libclang-rt-14-dev                       # the fuzz targets (libFuzzer, sanitizers)
  clang-format                                   # the format check of the sources
  libgtest-dev                                   # the tests
  unixodbc unixodbc-dev libsqliteodbc            # the database access and the SQLite driver
  odbc-postgresql postgresql                     # the PostgreSQL driver and the test cluster
  sqlite3                                        # the demo's database set-up
  qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic  # the screens, Qt's Japanese texts, the font
  libxml2-dev libxml2-utils                      # XML; xmllint for bench_xml
  libcurl4-openssl-dev libicu-dev libsodium-dev  # mail, full-width mapping, password hashes
  python3-aiosmtpd                               # the mail server on loopback (tests, demo)
  openssh-server                                 # the SFTP server on loopback (tests of send method S)
  strace                                         # the settings-read test
  openbox x11-utils libx11-dev libxtst-dev       # the screens' tests under Xvfb with a window manager
  xvfb xauth                                     # the X server of those tests and the screenshots
  lintian systemd                                # the packages' check; systemd-analyze for the units
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: the ${#packages[@]} packages needed are installed"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "setup: installing ${#missing[@]} package(s) and what they depend on: ${missing[*]}"
apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
dpkg-query -W -f='  ${Package} ${Version}\n' "${missing[@]}"
