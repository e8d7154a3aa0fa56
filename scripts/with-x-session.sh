#!/usr/bin/env bash
# Runs a command on a throw-away X server with a window manager, for the tests of what only a real
# desktop shows (focus, activation, repainting, the window manager's requests):
#
#   scripts/with-x-session.sh COMMAND [ARGS...]
#
# Starts Xvfb on a free display (1280x800, 24 bits, no backing store, so that a window shows only
# what its program paints), then openbox, waits until openbox manages the screen, runs the command
# with DISPLAY set and QT_QPA_PLATFORM=xcb, and ends both again. The command's exit status is the
# script's.
set -uo pipefail
for program in Xvfb openbox xprop; do
  command -v "$program" >/dev/null || { echo "with-x-session: $program is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
server= manager=
finish() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -bs -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "with-x-session: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 &
manager=$!
managed=
for _ in $(seq 200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then managed=1; break; fi
  kill -0 "$manager" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$managed" ]; then
  echo "with-x-session: openbox did not take the screen" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

export QT_QPA_PLATFORM=xcb
"$@"
status=$?
exit $status
