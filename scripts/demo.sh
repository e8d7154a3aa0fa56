#!/usr/bin/env bash
# The main command: installs what is missing, builds, lays out the demo environment (SQLite
# database with demo data, simulators of the outside programs, a mail server on loopback) and runs
# the job: the desktop window where there is a display, the headless batch run where there is none
# (or where $DISPLAY names a display that cannot be opened).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
export EDI_BUILD_DIR=${EDI_BUILD_DIR:-build}

# Whether the X display of $DISPLAY answers: its socket (":N", "unix:N") or its TCP port
# ("host:N"). An answer is no promise that the program may use it: see below.
display_answers() {
  local display=${DISPLAY#unix} host number
  host=${display%%:*}
  number=${display#*:}
  number=${number%%.*}
  [[ $number =~ ^[0-9]+$ ]] || return 1
  if [ -z "$host" ]; then
    [ -S "/tmp/.X11-unix/X$number" ]
  else
    (exec 3<>"/dev/tcp/$host/$((6000 + number))") 2>/dev/null
  fi
}

if [ -n "${DISPLAY:-}" ] && [ -x "$EDI_BUILD_DIR/src/gui/edi-send" ] && [ -z "${EDI_HEADLESS:-}" ]; then
  if display_answers; then
    status=0
    scripts/demo-gui.sh || status=$?
    # 134: the toolkit gave up on the display (refused, no authority); anything else is the
    # program's own end.
    [ "$status" -ne 134 ] && exit "$status"
    echo "demo: the display $DISPLAY could not be opened; running the demo without a display instead" >&2
  else
    echo "demo: DISPLAY is $DISPLAY, but no display answers there; running the demo without a display instead" >&2
  fi
fi
exec scripts/demo-headless.sh
