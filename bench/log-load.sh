#!/usr/bin/env bash
# The loudness log's share of the program's load: the simulator feeds 32
# services at 10 status datagrams per second over loopback, and the viewer
# (offscreen, 4 tiles) runs once with LogEnabled=0 and once with LogEnabled=1,
# alternately, in the same run. Reports the viewer's CPU use over 30 s each.
# Bounded: about 2 x 40 s per round.
# Usage: bench/log-load.sh [build-dir] [rounds]   (default build/default, 1)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
rounds=${2:-1}
viewer=$build/bin/quelvox-lv
sim=$build/bin/quelvox-sim
port=47502
seconds=30
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

measure() {
    local enabled=$1 data
    data=$(mktemp -d)
    printf '[Application]\nTotLiveViewerItems=4\nLogEnabled=%s\n\n[Remote]\nRemoteAddress=127.0.0.1\nRemotePort=%s\n\n' \
        "$enabled" "$port" > "$data/settingsrv.ini"
    "$sim" --address 127.0.0.1 --port "$port" --services 32 --rate 10 \
        --duration $((seconds + 8)) --quiet &
    local simPid=$!
    QT_QPA_PLATFORM=offscreen "$viewer" --data-dir "$data" 2> "$data/stderr" &
    local pid=$!
    sleep 4
    local before after
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    kill -TERM "$pid"
    wait "$pid" || true
    kill "$simPid" 2>/dev/null || true
    wait "$simPid" 2>/dev/null || true
    local rows=""
    [ -f "$data/Logs/loudness.sqlite" ] &&
        rows=$("$build/bin/quelvox-log" --data-dir "$data" check | sed -n 's/^seconds: \([0-9]*\) rows.*/\1/p')
    awk -v e="$enabled" -v used=$((after - before)) -v hz="$ticks" -v s="$seconds" -v rows="$rows" \
        'BEGIN { printf "| %s | %.2f %% | %s |\n", e ? "on" : "off", 100 * used / hz / s, rows }'
    rm -rf "$data"
}

echo "| log | CPU (one core) | seconds rows stored |"
echo "|---|---|---|"
for _ in $(seq 1 "$rounds"); do
    measure 0
    measure 1
done
