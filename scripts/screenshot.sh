#!/usr/bin/env bash
# Writes docs/screenshot.png, the main screen after a run over the demo environment, and
# docs/history.png, the history window after a mail run that failed (the mail server was down)
# and was sent again.
#
#   scripts/screenshot.sh [BUILD_DIR]      (default $EDI_BUILD_DIR, else build/)
#
# Lays out the demo (scripts/demo-env.sh), starts its mail server, and runs edi-send under a
# virtual X display with EDI_SEND_AUTORUN=1 (every center ticked, the run button pressed, the save
# dialog answered with its proposed file) and EDI_SEND_SCREENSHOT (the window saved as a picture).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-${EDI_BUILD_DIR:-build}}
cmake --build "$build" --target edi extract_sim z_tcp edi-send -j4 >/dev/null || exit 1
source scripts/demo-env.sh "$build" || exit 1
trap edi_demo_smtp_stop EXIT
edi_demo_smtp_start || exit 1

out=$root/docs/screenshot.png
mkdir -p "$root/docs"
rm -f "$out"
export EDI_SEND_AUTORUN=1 EDI_SEND_SCREENSHOT=$out
unset QT_QPA_PLATFORM
command -v xvfb-run >/dev/null || { echo "screenshot: xvfb-run is missing (package xvfb)" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1280x800x24" "$EDI_BUILD_DIR/src/gui/edi-send" 0000001
status=$?
if [ $status -ne 0 ] || [ ! -s "$out" ]; then
  echo "screenshot: edi-send ended with $status and no picture" >&2
  exit 1
fi
echo "wrote $out"

# A mail run while the server is down, then sent again once it is up; the history window shows it.
history=$root/docs/history.png
rm -f "$history"
edi_demo_smtp_stop
"$EDI_PROGRAM" run --operator 0000001 C02 >/dev/null 2>&1
edi_demo_smtp_start || exit 1
serial=$("$EDI_PROGRAM" history --json --last 1 | sed -n 's/^{"serial":\([0-9]*\),.*/\1/p')
"$EDI_PROGRAM" resend "$serial" --operator 0000001 >/dev/null 2>&1 || { echo "screenshot: edi resend $serial failed" >&2; exit 1; }
unset EDI_SEND_AUTORUN EDI_SEND_SCREENSHOT
EDI_SEND_HISTORY_SCREENSHOT=$history xvfb-run -a -s "-screen 0 1280x800x24" "$EDI_BUILD_DIR/src/gui/edi-send" 0000001
status=$?
if [ $status -ne 0 ] || [ ! -s "$history" ]; then
  echo "screenshot: edi-send ended with $status and no picture of the history window" >&2
  exit 1
fi
echo "wrote $history"
