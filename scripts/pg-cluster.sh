#!/usr/bin/env bash
# Sourced by the test command: starts a throw-away PostgreSQL cluster on loopback, exports
# EDI_TEST_PG_HOST/PORT/USER/PASSWORD for the database tests and stops the cluster on exit.
# PostgreSQL's tools refuse to run as root, so the cluster runs as the postgres system user.
edi_pg_start() {
  local pgbin
  pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$pgbin" ]; then
    echo "PostgreSQL server binaries not found" >&2
    return 1
  fi
  EDI_PG_DIR=$(mktemp -d /tmp/edi-pg.XXXXXX)
  local port
  for port in $(seq 55432 55532); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  done
  local password
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  printf '%s\n' "$password" >"$EDI_PG_DIR/pwfile"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres:postgres "$EDI_PG_DIR"
    as=(runuser -u postgres --)
  fi
  "${as[@]}" "$pgbin/initdb" -D "$EDI_PG_DIR/data" -U edi --pwfile="$EDI_PG_DIR/pwfile" \
    -A scram-sha-256 -E UTF8 --locale=C >"$EDI_PG_DIR/initdb.log" 2>&1 || {
    cat "$EDI_PG_DIR/initdb.log" >&2
    return 1
  }
  rm -f "$EDI_PG_DIR/pwfile"
  "${as[@]}" "$pgbin/pg_ctl" -D "$EDI_PG_DIR/data" -l "$EDI_PG_DIR/server.log" -w \
    -o "-p $port -k $EDI_PG_DIR -c listen_addresses=127.0.0.1 -c max_connections=200 -c fsync=off" \
    start >/dev/null || {
    cat "$EDI_PG_DIR/server.log" >&2
    return 1
  }
  EDI_PG_CTL=("${as[@]}" "$pgbin/pg_ctl" -D "$EDI_PG_DIR/data" -m fast stop)
  export EDI_TEST_PG_HOST=127.0.0.1 EDI_TEST_PG_PORT=$port EDI_TEST_PG_USER=edi
  export EDI_TEST_PG_PASSWORD=$password
  echo "PostgreSQL test cluster on 127.0.0.1:$port"
}

edi_pg_stop() {
  if [ -n "${EDI_PG_DIR:-}" ]; then
    "${EDI_PG_CTL[@]}" >/dev/null 2>&1 || true
    rm -rf "$EDI_PG_DIR"
    EDI_PG_DIR=
  fi
}
