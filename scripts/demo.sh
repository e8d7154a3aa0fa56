#!/usr/bin/env bash
# The main command: installs what is missing, builds, lays out the demo environment (SQLite
# database with demo data, simulators of the outside programs, a mail server on loopback) and runs
# the job: the desktop window where there is a display, the headless batch run where there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
export EDI_BUILD_DIR=${EDI_BUILD_DIR:-build}
if [ -n "${DISPLAY:-}" ] && [ -x "$EDI_BUILD_DIR/src/gui/edi-send" ] && [ -z "${EDI_HEADLESS:-}" ]; then
  exec scripts/demo-gui.sh
fi
exec scripts/demo-headless.sh
