#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a PostgreSQL cluster on loopback,
# runs every test (SQLite and PostgreSQL), builds the Debian package and tries the installed
# programs on the demo, then runs the fuzz targets for a bounded time. Ends with a summary: tests
# passed and failed per database, the package check, fuzz targets run and their findings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
dir=${EDI_BUILD_DIR:-build}
logs=$(mktemp -d /tmp/edi-test-logs.XXXXXX)

source scripts/pg-cluster.sh
package_root=
cleanup() {
  edi_pg_stop
  [ -n "$package_root" ] && rm -rf "$package_root"
  return 0
}
trap cleanup EXIT
if [ -z "${EDI_TEST_PG_PORT:-}" ]; then
  if edi_pg_start; then
    [ "$(id -u)" -eq 0 ] && export EDI_TEST_PG_REQUIRED=1
  elif [ "$(id -u)" -eq 0 ]; then
    echo "could not start PostgreSQL" >&2
    exit 1
  else
    echo "PostgreSQL tests will be skipped (no cluster)" >&2
  fi
fi

status=0
export QT_QPA_PLATFORM=offscreen
(cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600) 2>&1 | tee "$logs/ctest.txt" || status=1

# The Debian package, unpacked into a throw-away root; its programs against the demo.
echo "== Debian package"
package=failed
if (cd "$dir" && rm -rf package && cpack -G DEB -B "$PWD/package" >"$logs/cpack.txt" 2>&1); then
  deb=$(ls "$dir"/package/*.deb)
  package_root=$(mktemp -d /tmp/edi-package.XXXXXX)
  if dpkg -x "$deb" "$package_root" &&
    "$package_root/usr/bin/edi" --version &&
    EDI_DEMO_DIR=$package_root/demo bash -c \
      'source "$1/usr/share/edi/demo/demo-env.sh" && "$1/usr/bin/edi" check-config' _ "$package_root" \
      >"$logs/check-config.txt" 2>&1; then
    sed -n '/^checks/,$p' "$logs/check-config.txt"
    package="$(basename "$deb") installs, edi --version and edi check-config on the demo pass"
  else
    cat "$logs/check-config.txt" 2>/dev/null || true
    status=1
  fi
else
  cat "$logs/cpack.txt"
  status=1
fi

fuzz=skipped
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh 2>&1 | tee "$logs/fuzz.txt" || status=1
  fuzz="$(grep -c '^== fuzz_' "$logs/fuzz.txt") target(s) run, $(grep -c ': finding' "$logs/fuzz.txt" || true) finding(s)"
fi

# The summary, last on the screen: ctest's result lines counted per database (the parameterised
# database tests end their names with /Sqlite or /Postgres).
echo
echo "== summary"
awk '
  / Test +#[0-9]+: / {
    db = "no database"
    if ($0 ~ /\/Sqlite( |$)/) db = "Sqlite"
    if ($0 ~ /\/Postgres( |$)/) db = "Postgres"
    if ($0 ~ / +Passed +[0-9.]+ sec/) { passed[db]++; all_passed++ }
    else if ($0 ~ /\*\*\*Skipped/) { skipped[db]++; all_skipped++ }
    else { failed[db]++; all_failed++ }
  }
  END {
    split("Sqlite Postgres", dbs, " ")
    for (i = 1; i <= 2; i++) printf "%s: %d passed, %d failed, %d skipped\n", dbs[i], passed[dbs[i]], failed[dbs[i]], skipped[dbs[i]]
    printf "no database: %d passed, %d failed, %d skipped\n", passed["no database"], failed["no database"], skipped["no database"]
    printf "tests: %d passed, %d failed, %d skipped\n", all_passed, all_failed, all_skipped
  }' "$logs/ctest.txt" > "$logs/summary.txt"
head -n 3 "$logs/summary.txt"
echo "package: $package"
echo "fuzz: $fuzz"
tail -n 1 "$logs/summary.txt"
rm -rf "$logs"
exit $status
