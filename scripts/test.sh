#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a PostgreSQL cluster on loopback,
# runs every test (SQLite and PostgreSQL), then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
dir=${EDI_BUILD_DIR:-build}

source scripts/pg-cluster.sh
trap edi_pg_stop EXIT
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

export QT_QPA_PLATFORM=offscreen
(cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600)

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi
