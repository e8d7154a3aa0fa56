#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a PostgreSQL cluster on loopback,
# runs every test (SQLite and PostgreSQL), builds the two Debian packages, checks them with
# lintian (no error or warning), checks the systemd units with systemd-analyze verify and tries
# the installed programs on the demo, then runs the fuzz targets for a bounded time. Ends with a
# summary: tests passed and failed per database, the package check, fuzz targets run and their
# findings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
dir=${EDI_BUILD_DIR:-build}
logs=$(mktemp -d /tmp/edi-test-logs.XXXXXX)

source scripts/pg-cluster.sh
package_root=
prefix_root=
cleanup() {
  edi_pg_stop
  [ -n "$package_root" ] && rm -rf "$package_root"
  [ -n "$prefix_root" ] && rm -rf "$prefix_root"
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

# The Debian packages: lintian on both; the systemd units of an installation (at a throw-away
# prefix, so that the programs they name are there) verified; the packages unpacked into a
# throw-away root (dpkg -x) and their programs tried on the demo.
echo "== Debian packages"
package=failed
check_packages() {
  (cd "$dir" && rm -rf package && cpack -G DEB -B "$PWD/package") >"$logs/cpack.txt" 2>&1 || {
    cat "$logs/cpack.txt"
    return 1
  }
  debs=("$dir"/package/*.deb)
  [ ${#debs[@]} -eq 2 ] || {
    echo "expected two packages, found: ${debs[*]}"
    return 1
  }
  lintian --fail-on error,warning "${debs[@]}" 2>&1 | grep -v '^running with root privileges' | tee "$logs/lintian.txt"
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  prefix_root=$(mktemp -d /tmp/edi-prefix.XXXXXX)
  cmake --install "$dir" --prefix "$prefix_root/usr" >/dev/null
  units=("$prefix_root"/usr/lib/systemd/system/edi-run.{service,timer} \
    "$prefix_root/usr/share/doc/edi-send/examples/edi-run-failure@.service")
  systemd-analyze verify --man=no "${units[@]}" || return 1
  systemd-analyze security --offline=yes "${units[0]}" 2>/dev/null | tail -n 1 | sed 's/^/  /'
  package_root=$(mktemp -d /tmp/edi-package.XXXXXX)
  for deb in "${debs[@]}"; do dpkg -x "$deb" "$package_root" || return 1; done
  "$package_root/usr/bin/edi" --version || return 1
  EDI_DEMO_DIR=$package_root/demo bash -c \
    'source "$1/usr/share/edi/demo/demo-env.sh" && "$1/usr/bin/edi" check-config' _ "$package_root" \
    >"$logs/check-config.txt" 2>&1 || {
    cat "$logs/check-config.txt"
    return 1
  }
  sed -n '/^checks/,$p' "$logs/check-config.txt"
}
if check_packages; then
  package="$(cd "$dir/package" && echo *.deb): lintian clean, units verified, edi --version and edi check-config on the demo pass"
else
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
