#!/usr/bin/env bash
# Sets up the demo site in a run directory and serves it with nimbald in the
# foreground (Ctrl-C stops it). Called by `./nimbal demo` after the build.
#
# Usage: ./nimbal demo [options]   (which runs: scripts/demo.sh BUILD_DIR [options])
#   --run-dir DIR   where the site runs (default: demo-run/ at the top of the tree)
#   --port N        browser port (default 8000 from site/nimbald.cfg; 0 lets the
#                   system choose, and the port bound is written to DIR/nimbald.port)
#   --request-port N  loopback port of the session processes (default 8001, or 0
#                   = chosen by the system when --port is 0)
#   --setup-only    prepare DIR and stop, without starting the daemon
#   --with-server   serve the databases and the accounts from two qdbd (a
#                   primary and its backup, on ports the system chooses)
#                   instead of from the site's own files
#   --help          this text
# It fails (status 1) when the daemon cannot listen, for instance on a port
# that another program holds.
#
# The run directory gets the programs (links into BUILD_DIR/bin), fresh copies
# of the site's configuration files, links to the site's templates and static
# documents (so edits in site/ show at once), the state and export
# directories, and the demo databases. Databases already there and sound are
# kept; otherwise they are built with scripts/demo-databases.sh. The local
# accounts hold the user "demo", whose password is made new at every start
# and printed (it is stored only as a hash).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: scripts/demo.sh BUILD_DIR [--run-dir DIR] [--port N] [--request-port N] [--with-server | --setup-only]" >&2; exit 2; }

# --help anywhere: the usage text at the top of this file, and nothing else.
for arg in "$@"; do
  case "$arg" in
    -h|--help) sed -n '/^# Usage:/,/^#$/{/^# ./s/^# //p}' "$0"; exit 0 ;;
  esac
done
[ $# -ge 1 ] || usage
build=$1; shift
run=$top/demo-run
port=
request_port=
setup_only=no
with_server=no
while [ $# -gt 0 ]; do
  case "$1" in
    --run-dir) [ $# -ge 2 ] || usage; run=$2; shift 2 ;;
    --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
    --request-port) [ $# -ge 2 ] || usage; request_port=$2; shift 2 ;;
    --setup-only) setup_only=yes; shift ;;
    --with-server) with_server=yes; shift ;;
    *) usage ;;
  esac
done
for value in "$port" "$request_port"; do
  if [ -n "$value" ] && ! [[ "$value" =~ ^[0-9]{1,5}$ && "$value" -le 65535 ]]; then
    echo "demo: a port is a number from 0 to 65535, not '$value'" >&2
    exit 2
  fi
done
[ "$port" = 0 ] && [ -z "$request_port" ] && request_port=0
[ "$setup_only$with_server" = yesyes ] && { echo "demo: --with-server starts servers; it does not go with --setup-only" >&2; exit 2; }

case "$build" in /*) ;; *) build=$top/$build ;; esac
bin=$build/bin
for program in nimbald nimbal_user nimbal-mail nimbal-db qdbd; do
  [ -x "$bin/$program" ] || { echo "demo: $bin/$program is not built" >&2; exit 1; }
done

site=$top/site
mkdir -p "$run"
run=$(cd "$run" && pwd)

# Programs: the daemon starts the session program from its own directory.
for program in nimbald nimbal_user nimbal-mail; do
  ln -sfn "$bin/$program" "$run/$program"
done

# Configuration: copied afresh, so that site/ stays the one place to edit.
for file in nimbald.cfg nimbal_user.cfg mediatypes.cfg nimbal.net qxcore.err; do
  cp -f "$site/$file" "$run/$file"
done
# A later line replaces an earlier one of the same name.
[ -n "$port" ] && printf '\n# Set by scripts/demo.sh\nwww.port=%s\n' "$port" >> "$run/nimbald.cfg"
[ -n "$request_port" ] && printf '\n# Set by scripts/demo.sh\nwww.request_port=%s\n' "$request_port" >> "$run/nimbald.cfg"
# Template and document directories are named in lower case (template
# lookups lower-case the whole path), so the links have plain names.
ln -sfn "$site/templates" "$run/templates"
ln -sfn "$site/htdocs" "$run/htdocs"
ln -sfn "$site/delivery" "$run/delivery"
for directory in state exports alerts; do
  [ -d "$run/$directory" ] || mkdir -m 0700 "$run/$directory"
done
# The alert store's lock file: alert runs lock its first byte.
[ -f "$run/sdi.lock" ] || : > "$run/sdi.lock"

# Databases: kept when every one is there and passes the check.
databases_sound() {
  local db
  for db in loc opera marcs texts; do
    [ -f "$run/databases/$db.qdb" ] || return 1
    "$bin/nimbal-db" check "$run/databases/$db.qdb" >/dev/null 2>&1 || return 1
  done
}
if databases_sound; then
  echo "demo: using the databases in $run/databases"
else
  echo "demo: building the demo databases in $run/databases"
  rm -rf "$run/databases.new"
  NIMBAL_DB=$bin/nimbal-db "$top/scripts/demo-databases.sh" "$run/databases.new"
  rm -rf "$run/databases"
  mv "$run/databases.new" "$run/databases"
fi

# The local accounts: the user "demo" with a password made new at every
# start, given to qdbd on its standard input (never on a command line).
mkdir -p -m 0700 "$run/accounts"
password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
if ! printf '%s\n' "$password" | "$bin/qdbd" user change "$run/accounts" demo --password >/dev/null 2>&1; then
  printf '%s\n' "$password" | "$bin/qdbd" user add "$run/accounts" demo --description "demonstration reader" >/dev/null
fi
echo "demo: log in as \"demo\" with the password $password"

[ "$setup_only" = yes ] && exit 0

servers=()
stop_servers() {
  local pid
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
}
if [ "$with_server" = yes ]; then
  # A primary and its backup over copies of the databases and accounts.
  addresses=()
  for role in primary backup; do
    dir=$run/qdbd-$role
    rm -rf "$dir"
    mkdir -m 0700 "$dir"
    cp "$run"/databases/*.qdb "$dir/"
    cp "$run/accounts/accounts.db" "$dir/accounts.db"
    "$bin/qdbd" set "$dir" name "Nimbal demo $role" >/dev/null
    "$bin/qdbd" serve "$dir" --port 0 --port-file "$dir/port" >"$dir/qdbd.log" 2>&1 &
    servers+=($!)
  done
  trap stop_servers EXIT
  for role in primary backup; do
    for _ in $(seq 1 100); do [ -s "$run/qdbd-$role/port" ] && break; sleep 0.1; done
    [ -s "$run/qdbd-$role/port" ] || { echo "demo: the $role qdbd did not start (see $run/qdbd-$role/qdbd.log)" >&2; exit 1; }
    addresses+=("127.0.0.1:$(cat "$run/qdbd-$role/port")")
  done
  printf '\n# Set by scripts/demo.sh --with-server\nQDB.QDBCLIENT=1\nQDB.QDBONLY=1\nqx.qdb.serveraddress=%s\nqx.qdb.backup.serveraddress=%s\n' \
    "${addresses[0]}" "${addresses[1]}" >> "$run/nimbal_user.cfg"
  echo "demo: databases served by qdbd at ${addresses[0]} (primary) and ${addresses[1]} (backup)"
fi

# The daemon writes nimbald.port once it listens. Only then is the site
# announced; a daemon that ends first (a port that is taken) fails the demo.
# The script stays beside the daemon to stop it, and the servers, when it is
# stopped itself (Ctrl-C, or a signal to it alone).
rm -f "$run/nimbald.port"
cd "$run"
NIMBAL_HOME=$run "$run/nimbald" -console &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; stop_servers' EXIT
trap 'exit 130' INT TERM
while [ ! -s "$run/nimbald.port" ]; do
  if ! kill -0 "$daemon" 2>/dev/null; then
    wait "$daemon" || true
    echo "demo: nimbald did not start: is port ${port:-8000} taken? Free it, or choose another with ./nimbal demo --port N" >&2
    exit 1
  fi
  sleep 0.1
done
echo "demo: serving http://localhost:$(cat "$run/nimbald.port")/ from $run (Ctrl-C stops it)"
wait "$daemon"
