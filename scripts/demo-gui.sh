#!/usr/bin/env bash
# The demo in the desktop window: lays out demo-run/ (scripts/demo-env.sh), starts the mail server
# on loopback and opens the main screen for operator 0000001. Tick centers and press 処理実行(&S).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/demo-env.sh "${1:-}" || exit 1
trap edi_demo_smtp_stop EXIT
edi_demo_smtp_start || exit 1
echo "demo folder: $EDI_DEMO_DIR (in a new shell: source $EDI_DEMO_DIR/env.sh; edi history)"
"$EDI_BUILD_DIR/src/gui/edi-send" 0000001
