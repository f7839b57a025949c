#!/usr/bin/env bash
# End to end: the built viewer, started offscreen with its default settings
# (group 239.100.1.1, port 1234) in a private network namespace, is fed by the
# simulator and stopped with SIGTERM; its results file must hold the rows that
# were sent and its settings file every key. A second start reads the rows back.
# Usage: end-to-end.sh VIEWER SIMULATOR
set -euo pipefail
viewer=$1
sim=$2

. "$(dirname "$0")/../../support/private-network.sh"
. "$(dirname "$0")/../../support/wait-until.sh"
enter_private_network "$@"
require_commands sqlite3

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export QT_QPA_PLATFORM=offscreen
results="$data/Config/LiveViewer_LastReportResults.xml"
log="$data/Logs/loudness.sqlite"
fail() { echo "FAIL: $*"; exit 1; }
on_wait_timeout() { cat "$data/viewer.err"; }

start_viewer() { # sets $pid once the viewer has joined its group and painted
    local err="$data/viewer.err"
    : >"$err" # emptied here, before the wait reads it: a sign of the last run is no sign
    "$viewer" --data-dir "$data" --report-first-frame >/dev/null 2>>"$err" &
    pid=$!
    wait_until 60 "the viewer to join 239.100.1.1" has_line "$err" "Socket joined group 239.100.1.1"
    wait_until 60 "the viewer's first frame" has_line "$err" "first frame"
}
stop_viewer() {
    kill -TERM "$pid"
    wait "$pid" || fail "the viewer exited with status $?"
}

# Rows per list as "finished unfinished", one line per ReportList.
rows_per_list() {
    tr -d '\r' < "$1" | awk '
        /<ReportList>/ { f = 0; u = 0 }
        /<bIsFinished>1</ { f++ }
        /<bIsFinished>0</ { u++ }
        /<\/ReportList>/ { print f, u }'
}

start_viewer
"$sim" --services 4 --programme-length 5 --duration 14 --seed 7 > "$data/sent.txt"
# Every record sent (result or recording start) is one row of the loudness
# log once the viewer has decoded it: then the lists hold it too.
records=$(grep -c "^service [0-9]*: " "$data/sent.txt" || true)
wait_until 60 "the $records records sent to reach the loudness log" \
    sql_at_least "$log" "$records" "SELECT count(*) FROM programmes"
stop_viewer

[ -f "$results" ] || fail "no results file"
mapfile -t lists < <(rows_per_list "$results")
[ "${#lists[@]}" -eq 32 ] || fail "${#lists[@]} report lists instead of 32"
for s in 1 2 3 4; do
    finished=$(grep -c "^service $s: report result" "$data/sent.txt" || true)
    last=$(grep "^service $s: " "$data/sent.txt" | tail -n 1)
    unfinished=0
    [[ "$last" == *"recording started:"* ]] && unfinished=1
    [ "$finished" -gt 0 ] || fail "the simulator sent no result for service $s"
    [ "${lists[s - 1]}" = "$finished $unfinished" ] ||
        fail "service $s: list holds '${lists[s - 1]}', sent $finished finished, $unfinished unfinished"
done
for s in $(seq 5 32); do
    [ "${lists[s - 1]}" = "0 0" ] || fail "list $s should be empty: ${lists[s - 1]}"
done

for key in RemoteEnabled RemoteNetworkInterface RemoteAddress RemotePort UseMultipleMonitors \
    TotLiveViewerItems TotLiveViewerItemsRV LiveViewItem1 LiveViewItem16 LiveViewItemRV1 \
    LiveViewItemRV16 ActView ServiceMeterMode ReportViewDisplayIntegrated \
    ReportViewDisplayHandleMMLMSL FlashWhenRecordingStarted colorOKBack colorOKLabel \
    colorErrorBack colorErrorLabel bSaveReportListOnExit bPlaySoundOnNewRecording \
    bUseDifferentRemoteViewerSettings StaleAfterSeconds; do
    grep -q "^$key=" "$data/settingsrv.ini" || fail "settingsrv.ini lacks $key"
done

# Second start without a sender: the rows are read back and written again.
before=$(rows_per_list "$results")
start_viewer
stop_viewer
after=$(rows_per_list "$results")
[ "$before" = "$after" ] || fail "rows changed over a restart"
echo "PASS: $(grep -c 'report result' "$data/sent.txt") results and the settings survived"
