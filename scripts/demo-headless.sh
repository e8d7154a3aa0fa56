#!/usr/bin/env bash
# The whole demo without a display, from a built tree:
#
#   scripts/demo-headless.sh [BUILD_DIR]      (default $EDI_BUILD_DIR, else build/)
#
# Lays out demo-run/ (scripts/demo-env.sh), starts a mail server on loopback, runs every center
# of the demo database with `edi run --all`, and prints the outcome, the history rows of each run
# and what reached the partners.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/demo-env.sh "${1:-}" || exit 1
trap edi_demo_smtp_stop EXIT
edi_demo_smtp_start || exit 1

edi=$EDI_PROGRAM
echo "== edi run --all (demo folder $EDI_DEMO_DIR)"
"$edi" run --operator 0000001 --all
status=$?

echo
echo "== history"
"$edi" history
serials=$("$edi" history --json | sed -n 's/^{"serial":\([0-9]*\),.*/\1/p')
for serial in $serials; do
  echo
  "$edi" history "$serial"
done

echo
echo "== delivered"
echo "TCP transfer (partner folder):"
ls -1 "$EDI_DEMO_DIR/partner" | sed 's/^/  /'
echo "saved files:"
ls -1 "$EDI_DEMO_DIR/save" | sed 's/^/  /'
echo "mails received by the server on 127.0.0.1:$EDI_DEMO_SMTP_PORT:"
ls -1 "$EDI_DEMO_DIR/mail" | grep '\.eml$' | sed 's/^/  /'
echo "archive (OLD_FILE):"
ls -1 "$EDI_DEMO_DIR/work/old" | sed 's/^/  /'
echo
echo "In a new shell, 'source $EDI_DEMO_DIR/env.sh' and the edi commands of the README work on the demo"
echo "(edi history, edi history SERIAL, edi check-config, edi codes)."
exit $status
