#!/usr/bin/env bash
# The program under a real load: the simulator feeds 32 services at 10 status
# datagrams per second each over loopback (unicast 127.0.0.1), and the viewer
# runs in the live view on a 1920 x 1080 Xvfb screen with 4, 16 and 32 tiles.
# Reports the viewer's CPU use over 60 s (MEASURE_SECONDS), its resident
# memory and the time from start to its first painted frame, with the loudness
# log on. Bounded: about 75 s per tile count (TILE_COUNTS, default 4 16 32).
# Run it in a private network namespace under Xvfb, e.g.
#   unshare -n sh -c 'ip link set lo up; Xvfb :57 -screen 0 1920x1080x24 & sleep 1;
#                     DISPLAY=:57 bench/program-load.sh; kill $!'
# Usage: bench/program-load.sh [build-dir]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
viewer=$build/bin/quelvox-lv
sim=$build/bin/quelvox-sim
port=47501
seconds=${MEASURE_SECONDS:-60}
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

measure() {
    local tiles=$1 data
    data=$(mktemp -d)
    printf '[Application]\nTotLiveViewerItems=%s\nUseMultipleMonitors=1\nLogEnabled=1\n\n[Remote]\nRemoteAddress=127.0.0.1\nRemotePort=%s\n\n' \
        "$tiles" "$port" > "$data/settingsrv.ini"
    "$sim" --address 127.0.0.1 --port "$port" --services 32 --rate 10 \
        --duration $((seconds + 12)) --quiet &
    local simPid=$!
    "$viewer" --data-dir "$data" --report-first-frame 2> "$data/stderr" &
    local pid=$!
    sleep 5 # start-up and the first full history
    local before after
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    local rss
    rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
    kill -TERM "$pid"
    wait "$pid" || true
    kill "$simPid" 2>/dev/null || true
    wait "$simPid" 2>/dev/null || true
    local first
    first=$(sed -n 's/^first frame: \([0-9]*\) ms$/\1/p' "$data/stderr")
    awk -v t="$tiles" -v used=$((after - before)) -v hz="$ticks" -v s="$seconds" -v rss="$rss" \
        -v first="$first" 'BEGIN {
            printf "| %d | %.1f %% | %.0f MB | %s ms |\n", t, 100 * used / hz / s, rss / 1024, first }'
    rm -rf "$data"
}

echo "| tiles | CPU (one core) | resident memory | first frame |"
echo "|---|---|---|---|"
for tiles in ${TILE_COUNTS:-4 16 32}; do
    measure "$tiles"
done
