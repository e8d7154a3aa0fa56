#!/usr/bin/env bash
# Writes the README's pictures of the desktop program, each taken from a virtual X display with a
# window manager, over the demo environment (scripts/demo-env.sh):
#
#   docs/main-during-run.png   the main screen while the first center's extraction runs
#   docs/screenshot.png        the main screen after every center has run
#   docs/sign-on.png           the sign-on screen, operator 0000001 looked up
#   docs/password-change.png   the password change screen, the new password typed twice
#   docs/history.png           the history window (F3) after a mail run that failed while the
#                              mail server could not be reached and was sent again (edi resend)
#   docs/cii-view.png          the look inside the XML center's run (内容(V)): its CII file, a
#                              value found, its XML documents beside it
#
#   scripts/screenshot.sh [BUILD_DIR]      (default $EDI_BUILD_DIR, else build/)
#
# The main screen runs with EDI_SEND_AUTORUN=1 (every center ticked, the run button pressed, the
# save dialog answered with its proposed file); the stand-in extraction program holds the first
# run until its picture is taken. The sign-on pictures come from a second start with SIGNON=1,
# driven with real key events (x11_drive).
set -uo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--in-session" ]; then
  d=$EDI_DEMO_DIR
  drive=$EDI_BUILD_DIR/src/ui/x11_drive
  send=$EDI_BUILD_DIR/src/gui/edi-send
  app=
  stop_app() { [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null; app=; }
  trap stop_app EXIT
  # Waits for a condition of the demo folder (15 seconds at most).
  wait_for() {
    for _ in $(seq 150); do eval "$1" && return 0; sleep 0.1; done
    echo "screenshot: gave up waiting for $2" >&2
    return 1
  }

  gate=$d/let-the-extraction-end
  echo "WAIT_FOR=$gate" >> "$d/bin/extract_sim.ini"
  EDI_SEND_AUTORUN=1 "$send" 0000001 2>"$d/edi-send.log" &
  app=$!
  wait_for 'ls "$d"/work/pr/*.INI >/dev/null 2>&1' "the first extraction" || exit 1
  "$drive" windows:2 wait:0.5 shot:docs/main-during-run.png || exit 1
  touch "$gate"
  closed="SELECT count(*) FROM FL1102処理履歴ファイル WHERE 枝番 = 0 AND 終了コード IS NOT NULL"
  wait_for '[ "$(sqlite3 "$d/edi.db" "$closed" 2>/dev/null)" = 5 ]' "the run of every center" || exit 1
  "$drive" wait:1 shot:docs/screenshot.png || exit 1
  stop_app

  # A mail run while the mail server cannot be reached, sent again once it can; F3 shows it.
  cp "$d/EDI.ini" "$d/EDI.ini.kept"
  sed -i 's|^SmtpUrl=.*\r$|SmtpUrl=smtp://127.0.0.1:1\r|' "$d/EDI.ini"
  "$EDI_PROGRAM" run --operator 0000001 C02 >>"$d/edi-send.log" 2>&1
  mv "$d/EDI.ini.kept" "$d/EDI.ini"
  serial=$("$EDI_PROGRAM" history --json --last 1 | sed -n 's/^{"serial":\([0-9]*\),.*/\1/p')
  "$EDI_PROGRAM" resend "$serial" --operator 0000001 >>"$d/edi-send.log" 2>&1 || exit 1
  "$send" 0000001 2>>"$d/edi-send.log" &
  app=$!
  # Then the look inside the XML center's run (the fourth of the first batch): Alt+V, the first
  # message opened, a value found with Ctrl+F.
  "$drive" windows:1 wait:0.5 key:F3 windows:2 wait:0.5 shot:docs/history.png key:Down key:Down key:Alt_L+v \
    windows:3 wait:1 key:Down key:Right key:Control_L+f key:Shift_L+p key:Shift_L+o key:Shift_L+c type:04002 key:Return wait:1 shot:docs/cii-view.png \
    key:Escape wait:0.3 key:Escape || exit 1
  stop_app

  sed -i 's/^\[K407365\]\r$/[K407365]\r\nSIGNON=1\r/' "$d/EDI.ini"
  "$send" 2>>"$d/edi-send.log" &
  app=$!
  "$drive" windows:1 wait:0.5 type:0000001 type:demo wait:0.5 shot:docs/sign-on.png \
    key:F5 windows:2 wait:0.5 key:Down key:Down type:s3cret key:Return type:s3cret wait:0.5 \
    shot:docs/password-change.png key:Escape wait:0.5 key:Escape || exit 1
  wait "$app"
  app=
  exit 0
fi

build=${1:-${EDI_BUILD_DIR:-build}}
cmake --build "$build" --target edi extract_sim z_tcp edi-send x11_drive -j4 >/dev/null || exit 1
source scripts/demo-env.sh "$build" || exit 1
trap edi_demo_smtp_stop EXIT
edi_demo_smtp_start || exit 1
mkdir -p docs
unset QT_QPA_PLATFORM
bash scripts/with-x-session.sh bash scripts/screenshot.sh --in-session || {
  echo "screenshot: the pictures could not be taken (see $EDI_DEMO_DIR/edi-send.log)" >&2
  exit 1
}
echo "wrote docs/main-during-run.png docs/screenshot.png docs/history.png docs/cii-view.png docs/sign-on.png docs/password-change.png"
