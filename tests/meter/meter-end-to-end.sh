#!/usr/bin/env bash
# End to end: the meter measures generated files (as fast as they decode)
# and live tones, one of them a programme started and stopped over the
# command socket, and publishes to the viewer, started offscreen in a private
# network namespace on its default group; the viewer's results file must hold
# each programme's result with the measured loudness.
# Usage: meter-end-to-end.sh VIEWER METER
set -euo pipefail
viewer=$1
meter=$2

. "$(dirname "$0")/../support/private-network.sh"
. "$(dirname "$0")/../support/wait-until.sh"
enter_private_network "$@"
require_commands ffmpeg sqlite3

data=$(mktemp -d)
viewer_pid=
meter_pid=
cleanup() {
    [ -n "$meter_pid" ] && kill -TERM "$meter_pid" 2>/dev/null || true
    [ -n "$viewer_pid" ] && kill -TERM "$viewer_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$data"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
results="$data/Config/LiveViewer_LastReportResults.xml"
log="$data/Logs/loudness.sqlite"
fail() { echo "FAIL: $*"; exit 1; }
on_wait_timeout() { cat "$data/viewer.err" "$data/live.txt" 2>/dev/null; }

# Stereo 1 kHz sines: -23 dBFS reads -23 LUFS.
tone_file() { # path, amplitude, seconds
    ffmpeg -nostdin -loglevel error -y -f lavfi \
        -i "aevalsrc=$2*sin(2*PI*1000*t)|$2*sin(2*PI*1000*t):s=48000:d=$3" -c:a pcm_f32le "$1"
}
tone_file "$data/news.wav" 0.0707946 6  # -23 dBFS
tone_file "$data/sport.wav" 0.1258925 6 # -18 dBFS

"$viewer" --data-dir "$data" >/dev/null 2>"$data/viewer.err" &
viewer_pid=$!
wait_until 60 "the viewer to join 239.100.1.1" \
    has_line "$data/viewer.err" "Socket joined group 239.100.1.1"

# Files: each is one programme, its result sent when the file ends.
"$meter" --batch --address 239.100.1.1 --port 1234 \
    --source "News=file://$data/news.wav" --source "Sport=file://$data/sport.wav" \
    > "$data/batch.txt" || fail "the meter exited with status $? on files"
measured() { # service, expected LUFS: the batch summary within 0.1 LU
    awk -v s="$1:" -v e="$2" '$1 == s && $2 == "I" { d = $3 - e; ok = d <= 0.1 && d >= -0.1 }
        END { exit !ok }' "$data/batch.txt"
}
measured News -23 || fail "news: $(cat "$data/batch.txt")"
measured Sport -18 || fail "sport: $(cat "$data/batch.txt")"

# Live: the same two services (they stay running) and a third one whose
# programme an operator starts and stops.
sock="$data/meter.sock"
"$meter" --address 239.100.1.1 --port 1234 --control "$sock" \
    --source "News=tone:1000:-23" --source "Sport=tone:1000:-18" --source "Live=tone:1000:-20" \
    > "$data/live.txt" 2>&1 &
meter_pid=$!
wait_until 10 "the command socket" test -S "$sock"
[ "$(stat -c %a "$sock")" = 600 ] || fail "the command socket is not owner-only"
live_runs() { "$meter" ctl --control "$sock" status | grep -q '^3 Live: running'; }
wait_until 30 "audio on the live service" live_runs
"$meter" ctl --control "$sock" start Live E-LIVE "Live show" | grep -q '^OK started' ||
    fail "ctl start was refused"
# Two whole seconds of the service's loudness that the viewer stored after
# the programme's start reached it: the programme has measured its tone.
wait_until 60 "two seconds of the live programme in the viewer's log" sql_at_least "$log" 2 \
    "SELECT count(*) FROM seconds s JOIN programmes p ON p.service = s.service
     WHERE p.event_id = 'E-LIVE' AND p.finished = 0 AND s.t * 1000 > p.received_ms"
"$meter" ctl --control "$sock" stop 3 | grep -q '^OK stopped E-LIVE: -20.0 LUFS' ||
    fail "ctl stop was refused"
"$meter" ctl --control "$sock" stop Live >/dev/null && fail "a second stop was accepted"
# The two file results and the live one have reached the viewer.
wait_until 60 "three finished programmes in the viewer's log" \
    sql_at_least "$log" 3 "SELECT count(*) FROM programmes WHERE finished = 1"
kill -TERM "$meter_pid"
wait "$meter_pid" || fail "the meter exited with status $?"
meter_pid=
kill -TERM "$viewer_pid"
wait "$viewer_pid" || fail "the viewer exited with status $?"
viewer_pid=

[ -f "$results" ] || fail "no results file"
# One line per finished row: list number, event id, name, integrated (tenths).
rows=$(tr -d '\r\n' < "$results" | sed 's/<ReportList>/\n&/g' | awk '
    NR > 1 { list = NR - 1; n = split($0, rows, "<Result>")
             for (i = 2; i <= n; i++) if (rows[i] ~ /<bIsFinished>1</) {
                 match(rows[i], /<EventID>[^<]*/); e = substr(rows[i], RSTART + 9, RLENGTH - 9)
                 match(rows[i], /<name>[^<]*/); m = substr(rows[i], RSTART + 6, RLENGTH - 6)
                 match(rows[i], /<Integrated>[^<]*/); v = substr(rows[i], RSTART + 12, RLENGTH - 12)
                 print list "|" e "|" m "|" v } }')
expected="1|FILE-1|News|-230
2|FILE-2|Sport|-180
3|E-LIVE|Live show|-200"
[ "$rows" = "$expected" ] || fail "results file rows:
$rows
expected:
$expected"
echo "PASS: the viewer holds the measured results of files and a live programme"
