#!/usr/bin/env bash
# The stored files as an administrator would try them, on the built viewer
# started offscreen in a private network namespace:
# - kill -9 shortly after finished rows arrived leaves them in the results file;
# - SIGTERM and SIGHUP while the socket cannot open at start (once a blocking
#   box, now a strip on the wall) end the program, and the settings are saved;
# - a damaged results file is kept under another name, never overwritten;
# - FIFOs in the place of both stored files block nothing and stay FIFOs;
# - a second viewer on the same data folder exits with status 1 at once;
# - temporary files left by an ended writer are removed at start.
# Every written results file must be well-formed XML to xmllint.
# Usage: stored-files.sh VIEWER SIMULATOR
set -euo pipefail
[ -n "${QUELVOX_TRACE:-}" ] && set -x
viewer=$1
sim=$2

. "$(dirname "$0")/../../support/private-network.sh"
. "$(dirname "$0")/../../support/wait-until.sh"
enter_private_network "$@"
require_commands xmllint

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*"; exit 1; }
results_of() { echo "$1/Config/LiveViewer_LastReportResults.xml"; }
finished_rows() { tr -d '\r' < "$1" | grep -c '<bIsFinished>1<' || true; }
well_formed() { xmllint --noout "$1" || fail "$1 is not well-formed XML"; }

start_viewer() { # data folder; sets $pid
    # Emptied here, before any wait reads it: a sign of an earlier run is no sign.
    : >"$1.out"
    "$viewer" --data-dir "$1" --report-first-frame >>"$1.out" 2>&1 &
    pid=$!
    pids+=("$pid")
    out=$1.out
}
on_wait_timeout() { cat "$out"; }
# The viewer has opened its socket and loaded its files (then comes the first frame).
wait_started() {
    wait_until 60 "the viewer to join its group" has_line "$out" "Socket joined group"
    wait_until 60 "the viewer's first frame" has_line "$out" "first frame"
}
wait_ended() { # pid, what ended it
    wait_until 20 "the viewer to end after $2" process_ended "$1"
}
finished_rows_at_least() { [ -f "$1" ] && [ "$(finished_rows "$1")" -ge "$2" ]; }

# ---- kill -9 shortly after finished rows arrived ----
data=$work/kill9
mkdir -p "$data"
start_viewer "$data"
wait_started
"$sim" --services 3 --programme-length 5 --duration 12 --seed 11 > "$data/sent.txt"
sent=$(grep -c "report result" "$data/sent.txt" || true)
[ "$sent" -gt 0 ] || fail "the simulator sent no finished result"
results=$(results_of "$data")
# The saving thread writes each change soon after it comes; the kill then
# leaves no chance for an exit save, so what follows is what was saved.
wait_until 30 "the $sent finished rows to be saved" finished_rows_at_least "$results" "$sent"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
[ -f "$results" ] || fail "kill -9: no results file"
[ "$(finished_rows "$results")" -eq "$sent" ] ||
    fail "kill -9: $(finished_rows "$results") finished rows in the file, $sent sent"
well_formed "$results"

# ---- a second viewer on the same folder ----
start_viewer "$data"
first=$pid
wait_started
[ -s "$data/.quelvox-lv.lock" ] || fail "no lock file"
set +e
timeout 20 "$viewer" --data-dir "$data" >"$work/second.out" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] || fail "a second viewer on the same folder ended with $status, not 1"
grep -q "already runs" "$work/second.out" || fail "the second viewer did not say why"
kill -0 "$first" || fail "the first viewer did not survive the second start"
kill -TERM "$first"
wait "$first" || fail "the first viewer exited with status $?"

# ---- termination signals during a start-up box ----
for signal in TERM HUP; do
    data=$work/box-$signal
    mkdir -p "$data"
    # An address of no interface here: "Could not bind socket!" at start.
    printf '[Remote]\nRemoteAddress=192.0.2.7\nKeptKey=kept\n' > "$data/settingsrv.ini"
    start_viewer "$data"
    # A signal that comes before the event loop runs is acted on all the same.
    wait_until 60 "the bind failure before the start-up box" has_line "$out" "Could not bind socket!"
    kill -0 "$pid" || fail "SIG$signal: the viewer ended before the signal"
    kill -"$signal" "$pid"
    wait_ended "$pid" "SIG$signal"
    set +e
    wait "$pid"
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "SIG$signal during the start-up box: status $status"
    grep -q '^TotLiveViewerItems=' "$data/settingsrv.ini" ||
        fail "SIG$signal during the start-up box: settings not saved"
    grep -q '^KeptKey=kept$' "$data/settingsrv.ini" || fail "SIG$signal: a foreign key was lost"
done

# ---- a damaged results file is kept ----
data=$work/damaged
mkdir -p "$data/Config"
results=$(results_of "$data")
printf '<LiveViewer>\r\n<ReportList>\r\n<Name>a < b</Name>\r\n</ReportList>\r\n</LiveViewer>\r\n' > "$results"
cp "$results" "$work/damaged-original.xml"
# A temporary file of a writer that has ended.
printf 'half' > "$results.tmp-999999-0"
start_viewer "$data"
wait_started # the results file is loaded (and a damaged one kept) before the first frame
kill -TERM "$pid"
wait "$pid" || fail "the viewer exited with status $?"
kept=$(ls "$data/Config/" | grep -c '^LiveViewer_LastReportResults\.unreadable-[0-9]\{8\}T[0-9]\{6\}Z\.xml$' || true)
[ "$kept" -eq 1 ] || fail "the damaged file was not kept: $(ls "$data/Config")"
cmp -s "$data/Config/"LiveViewer_LastReportResults.unreadable-*.xml "$work/damaged-original.xml" ||
    fail "the kept file differs from the damaged one"
[ ! -e "$results.tmp-999999-0" ] || fail "the leftover temporary file is still there"
[ -f "$results" ] || fail "no new results file after the damaged one was kept"
well_formed "$results"

# ---- FIFOs in the place of both files ----
data=$work/fifo
mkdir -p "$data/Config"
mkfifo "$data/settingsrv.ini" "$(results_of "$data")"
start_viewer "$data"
wait_started # past reading both FIFOs
kill -TERM "$pid"
wait_ended "$pid" SIGTERM
set +e
wait "$pid"
status=$?
set -e
[ "$status" -eq 0 ] || fail "with FIFOs: status $status"
[ -p "$data/settingsrv.ini" ] && [ -p "$(results_of "$data")" ] || fail "a FIFO was replaced"
grep -q "settings file could not be read" "$data.out" || fail "the unreadable settings were not told"

echo "PASS: kill -9, second start, signals in a start-up box, damaged file, FIFOs"
