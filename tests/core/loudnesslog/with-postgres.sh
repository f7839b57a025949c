#!/bin/sh
# Runs a test program against a real PostgreSQL server made for it: initdb
# and pg_ctl in a fresh temporary folder, run by an unprivileged user,
# listening on a Unix socket in that folder only (no TCP). The server is
# stopped and the folder removed however the test ends.
#   with-postgres.sh PROGRAM [ARGS...]
set -eu

bin=${QUELVOX_PG_BIN:-/usr/lib/postgresql/15/bin}
[ -x "$bin/initdb" ] || { echo "with-postgres.sh: no PostgreSQL server programs in $bin" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/quelvox-pg-XXXXXX")
run_as=""
if [ "$(id -u)" = 0 ]; then
    # The server refuses to run as root: it runs as postgres (or nobody).
    user=postgres
    id "$user" >/dev/null 2>&1 || user=nobody
    chown "$user" "$dir"
    run_as="runuser -u $user --"
fi
chmod 700 "$dir"

control="$dir/pgctl"
cat > "$control" <<SCRIPT
#!/bin/sh
# start | stop: the test's own server.
case "\$1" in
start) exec $run_as "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -k $dir -c fsync=off" start ;;
stop) exec $run_as "$bin/pg_ctl" -D "$dir/data" -w -t 60 -m fast stop ;;
esac
exit 2
SCRIPT
chmod 755 "$control"

cleanup() {
    "$control" stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM

$run_as "$bin/initdb" -D "$dir/data" -U logger -A trust --no-sync -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
"$control" start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
$run_as "$bin/createdb" -h "$dir" -U logger loudness

QUELVOX_TEST_PGHOST=$dir QUELVOX_TEST_PGUSER=logger QUELVOX_TEST_PGCTL=$control \
    "$@"
