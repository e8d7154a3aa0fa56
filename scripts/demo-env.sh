# Lays out the demo environment; to be sourced (bash) by the demo scripts:
#
#   source scripts/demo-env.sh [BUILD_DIR]     (default $EDI_BUILD_DIR, else build/)
#   source /usr/share/edi/demo/demo-env.sh     (an installed program; $EDI_DEMO_DIR, default a
#                                               new private folder made by mktemp -d)
#
# Creates, afresh each time, the folder $EDI_DEMO_DIR (default demo-run/ in the repository) with
# EDI.ini in Shift-JIS (every section and key), odbc.ini with the SQLite data source EDI_DEMO, the
# demo database (edi create-db --demo), the work, archive and transfer folders, and the two
# simulators installed where MGCMDLINEKS and QTX_PACKAGE_PATH point. Exports EDI_BASE, ODBCINI,
# EDI_PROGRAM (the edi program used), EDI_DEMO_DIR and EDI_DEMO_SMTP_PORT (and EDI_BUILD_DIR from
# a build); defines edi_demo_smtp_start and edi_demo_smtp_stop for the mail server on loopback.
# The demo has no passwords.

edi_demo_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -d "$edi_demo_here/local" ]; then
  # Installed: <prefix>/share/edi/demo beside <prefix>/bin and <prefix>/libexec/edi.
  edi_demo_prefix=$(cd "$edi_demo_here/../../.." && pwd)
  export EDI_PROGRAM=$edi_demo_prefix/bin/edi
  edi_demo_sims=$edi_demo_prefix/libexec/edi
  edi_demo_samples=$edi_demo_here/local/
  edi_demo_smtp_sink=$edi_demo_here/smtp_sink.py
  if [ -z "${EDI_DEMO_DIR:-}" ]; then
    EDI_DEMO_DIR=$(mktemp -d "${TMPDIR:-/tmp}/edi-demo.XXXXXX") || return 1
    edi_demo_fresh=1
  fi
  export EDI_DEMO_DIR
else
  edi_demo_root=$(cd "$edi_demo_here/.." && pwd)
  EDI_BUILD_DIR=$(cd "$edi_demo_root" && cd "${1:-${EDI_BUILD_DIR:-build}}" && pwd) || {
    echo "demo-env: no build folder ${1:-${EDI_BUILD_DIR:-build}}" >&2
    return 1
  }
  export EDI_BUILD_DIR
  export EDI_PROGRAM=$EDI_BUILD_DIR/src/cli/edi
  edi_demo_sims=$EDI_BUILD_DIR/sim
  edi_demo_samples=$edi_demo_root/demo/local/
  edi_demo_smtp_sink=$edi_demo_root/tests/data/run/smtp_sink.py
  export EDI_DEMO_DIR=${EDI_DEMO_DIR:-$edi_demo_root/demo-run}
fi
for program in "$EDI_PROGRAM" "$edi_demo_sims/extract_sim" "$edi_demo_sims/z_tcp"; do
  if [ ! -x "$program" ]; then
    echo "demo-env: $program is not there (not built or not installed)" >&2
    return 1
  fi
done

# A folder given by name is laid out afresh, but only when it is this user's own: another user's
# folder (or a link) would have the demo run programs placed there by someone else.
if [ -z "${edi_demo_fresh:-}" ]; then
  if [ -L "$EDI_DEMO_DIR" ] || { [ -e "$EDI_DEMO_DIR" ] && [ ! -O "$EDI_DEMO_DIR" ]; }; then
    echo "demo-env: $EDI_DEMO_DIR is a link or another user's: not used (unset EDI_DEMO_DIR for a new folder)" >&2
    return 1
  fi
  rm -rf "$EDI_DEMO_DIR"
fi
unset edi_demo_fresh
d=$EDI_DEMO_DIR
mkdir -p "$d"/work/{in,out,old,pr,mgst} "$d"/qtx/STS "$d"/QTX/100BTCP "$d"/bin "$d"/partner \
  "$d"/qtx-send "$d"/save "$d"/mail

# A free port on loopback for the mail server.
export EDI_DEMO_SMTP_PORT=${EDI_DEMO_SMTP_PORT:-$(/usr/bin/python3 -c \
  'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')}

export EDI_BASE=$d
export ODBCINI=$d/odbc.ini
cat > "$ODBCINI" <<ODBC
[EDI_DEMO]
Driver=SQLite3
Database=$d/edi.db
Timeout=60000
StepAPI=1
ODBC

# EDI.ini, written in UTF-8 here and stored in Shift-JIS with CR LF line ends.
cat <<INI | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' > "$d/EDI.ini"
[動作環境]
USERID=
PASSWD=
DBSTRING=EDI_DEMO

[Setting0]
FormBackColor=-2147483633
LabelBackColor=-2147483633
LabelFontBold=False
LabelFontItalic=False
LabelFontName=ＭＳ ゴシック
LabelFontSize=12
LabelFontStrikethru=False
LabelFontUnderline=False
LabelForeColor=0
TextBackColor=16777215
TextFocusColor=12648447
TextFontBold=False
TextFontItalic=False
TextFontName=ＭＳ ゴシック
TextFontSize=12
TextFontStrikethru=False
TextFontUnderline=False
TextForeColor=0
TitleBackColor=8421376
TitleFontBold=True
TitleFontItalic=False
TitleFontName=ＭＳ ゴシック
TitleFontSize=12
TitleFontStrikethru=False
TitleFontUnderline=False
TitleForeColor=16777215

[K407365]
MINIMAIZE=1
DEMOMODE=0

[PATH]
QTX100_PATH=$d/qtx/
EDIINFIL=$d/work/in/
EDIOUTFIL=$d/work/out/
MGSTPATH=$d/work/mgst
OLD_FILE=$d/work/old/
PRPATH=$d/work/pr
MGCMDLINEKS=$d/bin/extract_sim
QTX_PACKAGE_PATH=$d/QTX/100BTCP/

[COLOR]
通常=0
エラー=255
処理済=16711680
処理中=32768

[JKBN_K_S]
0100
\\

[MAPI]
ProfileName=
Password=
SmtpUrl=smtp://127.0.0.1:$EDI_DEMO_SMTP_PORT
From=edi-sender@localhost

[MAIL]
MAIL-TEXT=お世話になっております。\\nEDIデータを送付します。
INI

# The outside programs' stand-ins.
cp "$edi_demo_sims/extract_sim" "$d/bin/"
cat > "$d/bin/extract_sim.ini" <<SIM
EDI_OUT=$d/work/out/
SAMPLES=$edi_demo_samples
SIM
cp "$edi_demo_sims/z_tcp" "$d/QTX/100BTCP/"
cat > "$d/QTX/100BTCP/z_tcp.ini" <<SIM
QTX100_PATH=$d/qtx/
SEND_FILE=$d/qtx-send/C01SEND.CII
DELIVER_TO=$d/partner/
SIM

# The demo database, with the demo's transfer and save paths moved into the demo folder.
"$EDI_PROGRAM" create-db --demo >/dev/null || return 1
sqlite3 "$d/edi.db" "UPDATE FL1903EDI制御マスタ SET QTX送信ファイルパス =
  replace(QTX送信ファイルパス, '/tmp/edi-demo/', '$(printf %s "$d/" | sed "s/'/''/g")')" || return 1

# For a new shell: `source demo-run/env.sh` makes the README's edi commands work on the demo.
cat > "$d/env.sh" <<ENV
# The demo's settings for a new shell (written by scripts/demo-env.sh).
export EDI_BASE='$d' ODBCINI='$d/odbc.ini'
export PATH='$(dirname "$EDI_PROGRAM")':"\$PATH"
ENV

edi_demo_smtp_pid=
edi_demo_smtp_start() {
  /usr/bin/python3 "$edi_demo_smtp_sink" "$EDI_DEMO_DIR/mail" \
    --port "$EDI_DEMO_SMTP_PORT" --forever < /dev/null > "$EDI_DEMO_DIR/mail/server.log" 2>&1 &
  edi_demo_smtp_pid=$!
  for _ in $(seq 50); do
    grep -q "^$EDI_DEMO_SMTP_PORT" "$EDI_DEMO_DIR/mail/server.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo-env: the mail server did not start" >&2
  return 1
}
edi_demo_smtp_stop() {
  if [ -n "$edi_demo_smtp_pid" ]; then
    kill "$edi_demo_smtp_pid" 2>/dev/null
    wait "$edi_demo_smtp_pid" 2>/dev/null
    edi_demo_smtp_pid=
  fi
}
