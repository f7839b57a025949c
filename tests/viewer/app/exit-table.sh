#!/usr/bin/env bash
# Every way out against every state the program may be in: File > Exit,
# closing the main window, SIGTERM, SIGINT and SIGHUP, each with nothing
# open, the Loudness History window, an export running, Preferences, About, a
# message box, the start-up state without a route to the group, and a final
# save that fails (a full disk). The built viewer runs offscreen in a private
# network (and mount) namespace; each run must end with status 0, its
# settings and results saved where the disk allows. The bound of 10 s only
# detects a hang; the measured times are printed, not judged.
# Also: a second start never signals the id written in the lock file, and a
# viewer started without a route shows its wall and starts receiving by
# itself once the route is there.
# Usage: exit-table.sh VIEWER SIMULATOR
set -euo pipefail
[ -n "${QUELVOX_TRACE:-}" ] && set -x
viewer=$1
sim=$2

export QUELVOX_NETNS_MOUNT=1
. "$(dirname "$0")/../../support/private-network.sh"
. "$(dirname "$0")/../../support/wait-until.sh"
enter_private_network "$@"
require_commands xmllint nsenter

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    for logs in "$work"/full/*/Logs; do umount "$logs" 2>/dev/null || true; done
    umount "$work/full" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*"; [ -n "${out:-}" ] && [ -f "$out" ] && tail -n 30 "$out"; exit 1; }
on_wait_timeout() { cat "$out"; }
results_of() { echo "$1/Config/LiveViewer_LastReportResults.xml"; }
now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }

# start_viewer DATA STATE EXIT-HOW [no-route]: sets $pid and $out.
start_viewer() {
    local data=$1 state=$2 how=$3 route=${4:-}
    out=$data.out
    : >"$out"
    local run=("$viewer" --data-dir "$data" --report-first-frame)
    if [ "$route" = no-route ]; then
        # A namespace of its own whose loopback has no route to the group yet.
        run=(unshare -n sh -c 'ip link set lo up; ip link set lo multicast on; exec "$0" "$@"'
            "${run[@]}")
    fi
    QUELVOX_LV_TEST_STATE=$state QUELVOX_LV_TEST_EXIT="$how:$data.exit-now" \
        "${run[@]}" >>"$out" 2>&1 &
    pid=$!
    pids+=("$pid")
}

ask_exit() { # how
    case $1 in
    exit | close) touch "$data.exit-now" ;;
    *) kill -"$1" "$pid" ;;
    esac
}

# One cell of the table.
run_cell() {
    local state=$1 how=$2
    data=$work/$state-$how
    local route="" expect_saved=1
    case $state in
    full)
        data=$work/full/$how
        expect_saved=0
        ;;
    no-route) route=no-route ;;
    esac
    mkdir -p "$data"
    if [ "$state" = full ]; then
        # The operational log on a disk of its own, which stays writable: the
        # exit's failures must reach it.
        mkdir -p "$data/Logs"
        mount -t tmpfs -o size=1m tmpfs "$data/Logs"
    fi
    local viewer_state=$state
    [[ $state == none || $state == full || $state == no-route ]] && viewer_state=""
    start_viewer "$data" "$viewer_state" "$how" $route
    wait_until 60 "the first frame ($state, $how)" has_line "$out" "first frame"
    case $state in
    none | no-route | full) ;;
    *) wait_until 60 "the $state state to open" has_line "$out" "test state open: $state" ;;
    esac
    if [ "$state" = no-route ]; then
        has_line "$out" "Socket joined group" && fail "joined without a route"
    fi
    if [ "$state" = full ]; then
        # Fill the disk; the exit's saves fail.
        dd if=/dev/zero of="$work/full/filler-$how" bs=64k >/dev/null 2>&1 || true
    fi
    local asked
    asked=$(now_ms)
    ask_exit "$how"
    wait_until 10 "the viewer to end ($state, $how)" process_ended "$pid"
    local took=$(($(now_ms) - asked))
    set +e
    wait "$pid"
    local status=$?
    set -e
    [ "$status" -eq 0 ] || fail "$state, $how: status $status"
    if [ "$expect_saved" = 1 ]; then
        grep -q '^TotLiveViewerItems=' "$data/settingsrv.ini" || fail "$state, $how: settings not saved"
        [ -f "$(results_of "$data")" ] || fail "$state, $how: results not saved"
        xmllint --noout "$(results_of "$data")" || fail "$state, $how: results not well-formed"
    else
        rm -f "$work/full/filler-$how"
        local what
        for what in "settings" "report results"; do
            local said="The $what (.*) could not be saved at exit: No space left on device.*; the previous file is kept"
            grep -q "$said" "$out" || fail "$state, $how: the failed final save of the $what was not on stderr"
            grep -q "$said" "$data/Logs/quelvox-lv.log" ||
                fail "$state, $how: the failed final save of the $what is not in the operational log"
        done
    fi
    grep -q "test state open" "$out" && [ -z "$viewer_state" ] && fail "a state opened uninvited"
    printf '%-12s %-6s ended in %5d ms\n' "$state" "$how" "$took"
}

mkdir -p "$work/full"
mount -t tmpfs -o size=4m tmpfs "$work/full"

for state in none history export preferences about message no-route full; do
    for how in exit close TERM INT HUP; do
        run_cell "$state" "$how"
    done
done

# ---- twice SIGTERM with the history open ----
data=$work/twice
mkdir -p "$data"
start_viewer "$data" history none
wait_until 60 "the history to open" has_line "$out" "test state open: history"
kill -TERM "$pid"
kill -TERM "$pid" 2>/dev/null || true
wait_until 10 "the viewer to end after two SIGTERM" process_ended "$pid"
wait "$pid" || fail "two SIGTERM: status $?"

# ---- without a route at start: the wall shows, reception starts by itself ----
data=$work/late-route
mkdir -p "$data"
start_viewer "$data" "" none no-route
wait_until 60 "the first frame without a route" has_line "$out" "first frame"
has_line "$out" "Socket joined group" && fail "joined without a route"
inner=$pid # unshare ran the viewer in its own process
nsenter -t "$inner" -n ip route add 224.0.0.0/4 dev lo src 127.0.0.1
wait_until 30 "the viewer to join once the route is there" has_line "$out" "Socket joined group"
nsenter -t "$inner" -n "$sim" --services 2 --programme-length 5 --duration 12 --seed 5 >"$data/sent.txt"
sent=$(grep -c "report result" "$data/sent.txt" || true)
[ "$sent" -gt 0 ] || fail "the simulator sent no finished result"
finished_at_least() { [ -f "$1" ] && [ "$(tr -d '\r' <"$1" | grep -c '<bIsFinished>1<')" -ge "$2" ]; }
wait_until 30 "the $sent results to be saved" finished_at_least "$(results_of "$data")" "$sent"
kill -TERM "$pid"
wait_until 10 "the viewer to end" process_ended "$pid"
wait "$pid" || fail "late route: status $?"

# ---- a second start signals nobody by a written id ----
data=$work/stranger
mkdir -p "$data"
# Output to /dev/null: a process left holding the test's output would hold
# up whoever reads it.
sleep 600 >/dev/null 2>&1 &
stranger=$!
pids+=("$stranger")
echo "$stranger" >"$data/.quelvox-lv.lock"
# The lock is held by this script itself, as a process that is no viewer.
exec 9>>"$data/.quelvox-lv.lock"
flock -n 9 || fail "the lock could not be taken"
set +e
timeout 20 "$viewer" --data-dir "$data" >"$work/second.out" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] || fail "a second start on a held folder ended with $status, not 1"
grep -q "already runs" "$work/second.out" || fail "the second start did not say why"
kill -0 "$stranger" 2>/dev/null || fail "the process whose id was in the lock file was signalled"
exec 9>&-

echo "PASS: every exit in every state, a late route, no stranger signalled"
