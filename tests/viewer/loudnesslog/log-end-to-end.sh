#!/usr/bin/env bash
# End to end for the loudness log: the built viewer, offscreen in a private
# network (and mount) namespace with its default settings, is fed by the
# simulator; quelvox-log then exports what arrived, and the CSV, read back
# with a CSV reader, must hold what was sent. Then the faults: kill -9 loses
# at most the last second; a full disk (a small tmpfs) pauses the log with
# one message and it resumes when space returns, the viewer running on.
# Usage: log-end-to-end.sh VIEWER SIMULATOR QUELVOX-LOG
set -euo pipefail
viewer=$1
sim=$2
logtool=$3

. "$(dirname "$0")/../../support/private-network.sh"
. "$(dirname "$0")/../../support/wait-until.sh"
QUELVOX_NETNS_MOUNT=1 enter_private_network "$@"
require_commands sqlite3 python3 pdftotext

data=$(mktemp -d)
viewerPid=""
cleanup() {
    [ -n "$viewerPid" ] && kill -KILL "$viewerPid" 2>/dev/null || true
    umount "$data/Logs" 2>/dev/null || true
    rm -rf "$data"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*"; exit 1; }
log="$data/Logs/loudness.sqlite"
on_wait_timeout() { cat "$err"; }

# start_viewer NAME: its standard error goes to $data/NAME.err; sets
# $viewerPid once the viewer has joined its group.
start_viewer() {
    err="$data/$1.err"
    "$viewer" --data-dir "$data" >/dev/null 2>"$err" &
    viewerPid=$!
    wait_until 60 "the viewer to join 239.100.1.1" has_line "$err" "Socket joined group 239.100.1.1"
}

# ---- What was sent arrives in the log ----
start_viewer viewer
"$sim" --services 4 --programme-length 5 --duration 12 --seed 7 > "$data/sent.txt"
# Each record sent (result or recording start) is one row once it is stored.
records=$(grep -c "^service [0-9]*: " "$data/sent.txt" || true)
wait_until 60 "the $records records sent to reach the log" \
    sql_at_least "$log" "$records" "SELECT count(*) FROM programmes"
kill -TERM "$viewerPid"
wait "$viewerPid" || fail "the viewer exited with status $?"
viewerPid=""
[ -f "$data/Logs/loudness.sqlite" ] || fail "no log database"
"$logtool" --data-dir "$data" check > "$data/check.txt" || fail "check: $(cat "$data/check.txt")"

for s in 1 2 3 4; do
    "$logtool" --data-dir "$data" -o "$data/results-$s.csv" results --service "$s" --format csv
    "$logtool" --data-dir "$data" -o "$data/loudness-$s.csv" loudness --service "$s" --format csv
done
python3 - "$data" <<'PY' || fail "the exported CSV does not match what was sent"
import csv, sys
data = sys.argv[1]
sent = {}
for line in open(f"{data}/sent.txt", encoding="utf-8"):
    if not line.startswith("service "):
        continue
    head, _, fields = line.rstrip("\n").partition(": ")
    kind, _, text = fields.partition(":")
    service = int(head.split()[1])
    sent.setdefault(service, []).append(
        ("start" if kind.startswith("recording") else "result", text.strip().split("#")))
for service, records in sent.items():
    with open(f"{data}/results-{service}.csv", newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    got = [(r["kind"], r) for r in rows]
    assert len(got) == len(records), f"service {service}: {len(got)} rows, sent {len(records)}"
    for (kind, fields), (gotKind, row) in zip(records, got):
        assert kind == gotKind, (kind, gotKind)
        assert [row["date"], row["event_id"], row["programme"]] == fields[:3], (fields, row)
        assert row["service"] == str(service)
        if kind == "result":
            numbers = ["integrated_lufs", "deviation_lu", "in_range", "max_momentary_fault_lu",
                       "max_short_term_fault_lu"]
            for name, value in zip(numbers, fields[3:]):
                assert abs(float(row[name]) - float(value)) < 0.051, (name, row[name], value)
    with open(f"{data}/loudness-{service}.csv", newline="", encoding="utf-8") as f:
        seconds = list(csv.DictReader(f))
    assert len(seconds) >= 10, f"service {service}: only {len(seconds)} seconds"
    times = [r["time_utc"] for r in seconds]
    assert times == sorted(set(times)), "seconds repeated or out of order"
    for r in seconds:
        if r["momentary_max_lufs"]:
            assert -70 < float(r["momentary_min_lufs"]) <= float(r["momentary_max_lufs"]) < 10, r
print(f"{sum(len(v) for v in sent.values())} records match")
PY

# The PDF report: its text holds the service, the source and each result.
"$logtool" --data-dir "$data" -o "$data/report.pdf" loudness --service 1 --format pdf 2>/dev/null ||
    fail "no PDF report"
pdftotext -layout "$data/report.pdf" "$data/report.txt"
grep -q "Loudness report: service 1 " "$data/report.txt" || fail "PDF without its header"
grep -q "Source " "$data/report.txt" || fail "PDF without the source"
for event in $(grep '^service 1: report result' "$data/sent.txt" | cut -d'#' -f2); do
    grep -q "$event" "$data/report.txt" || fail "PDF lacks the result $event"
done

# ---- kill -9 loses at most the last second ----
rm -rf "$data/Logs"
start_viewer kill9
# The simulator sends for longer than the test waits, so the kill falls in
# the middle of the stream; it is stopped afterwards.
"$sim" --services 2 --duration 60 --seed 3 > /dev/null &
simPid=$!
wait_until 60 "three seconds of service 0 stored" \
    sql_at_least "$log" 3 "SELECT count(*) FROM seconds WHERE service = 0"
kill -0 "$simPid" || fail "the simulator ended before the kill"
killed=$(date +%s)
kill -KILL "$viewerPid"
wait "$viewerPid" 2>/dev/null || true
viewerPid=""
kill "$simPid"
wait "$simPid" 2>/dev/null || true
last=$("$logtool" --data-dir "$data" loudness --service 1 --format csv | tail -n 1 | cut -d, -f3)
lastEpoch=$(date -d "$last" +%s)
# The second before the one under way when the viewer died is stored.
[ $((killed - lastEpoch)) -le 2 ] || fail "kill -9 at $killed lost back to $last"
"$logtool" --data-dir "$data" check > /dev/null || fail "the log is damaged after kill -9"

# ---- A full disk pauses the log once and it resumes when space returns ----
rm -rf "$data/Logs"
mkdir "$data/Logs"
mount -t tmpfs -o size=160k tmpfs "$data/Logs"
start_viewer full
"$sim" --services 32 --duration 60 --seed 5 > /dev/null &
simPid=$!
wait_until 60 "a full disk to be reported" has_line "$err" "disk is full"
# This pause is the behaviour under test, not a wait for readiness: the log
# retries every 5 s, and over a retry at a disk still full it must stay
# silent. Nothing shows a retry from outside, so the window is a fixed 6 s.
sleep 6
[ "$(grep -c "disk is full" "$err")" -eq 1 ] || fail "a full disk was reported more than once"
kill -0 "$viewerPid" || fail "the viewer ended on a full disk"
mount -o remount,size=20m "$data/Logs"
wait_until 60 "the log to resume when space returned" has_line "$err" "writing again"
kill "$simPid" 2>/dev/null || true
wait "$simPid" 2>/dev/null || true
kill -TERM "$viewerPid"
wait "$viewerPid" || fail "the viewer exited with status $? after a full disk"
viewerPid=""
"$logtool" --data-dir "$data" check > /dev/null || fail "the log is damaged after a full disk"
echo "PASS: records exported as sent; kill -9 and a full disk handled"
