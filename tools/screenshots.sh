#!/usr/bin/env bash
# Remakes the pictures of the README and the manual from the running program:
# the viewer under Xvfb (1920x1080), fed by the simulator over loopback
# (unicast to 127.0.0.1, no multicast group is joined) in a private network
# namespace, driven with xdotool and photographed with ffmpeg's X11 grabber
# (without the mouse pointer). Run it after a build, when the look changes:
#   tools/screenshots.sh [BUILD_DIR]   (default build/default)
# Writes docs/screenshots/{readme-live-wall,readme-report-view,manual-context-menu,
# manual-preferences,manual-preferences-alarms,manual-history,manual-export,
# manual-no-data}.png.
set -euo pipefail
cd "$(dirname "$0")/.."
# Nothing the simulator sends can leave the machine.
if [ "${QUELVOX_IN_NETNS:-}" != 1 ]; then
    exec unshare -n env QUELVOX_IN_NETNS=1 "$0" "$@"
fi
ip link set lo up
build=${1:-build/default}
viewer=$build/bin/quelvox-lv
sim=$build/bin/quelvox-sim
out=docs/screenshots
for tool in Xvfb xdotool ffmpeg; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$viewer" ] && [ -x "$sim" ] || { echo "build the program first ($build)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

# A free UDP port on loopback.
port=""
for p in $(seq 47200 47299); do
    if [ -z "$(ss -Hlun "sport = :$p" 2>/dev/null)" ]; then port=$p; break; fi
done
[ -n "$port" ] || { echo "no free UDP port in 47200..47299" >&2; exit 1; }

data=$work/data
mkdir -p "$data"
cp -r "$build/bin/Wavs" "$build/bin/Help" "$data/"
printf '[Application]\nTotLiveViewerItems=16\nTotLiveViewerItemsRV=4\n\n[Remote]\nRemoteAddress=127.0.0.1\nRemotePort=%s\n\n' \
    "$port" >"$data/settingsrv.ini"

"$sim" --address 127.0.0.1 --port "$port" --services 16 --programme-length 6 --seed 11 \
    --duration 300 --quiet &
sim_pid=$!
pids+=("$sim_pid")
"$viewer" --data-dir "$data" --report-first-frame 2>"$work/viewer.log" &
viewer_pid=$!
pids+=("$viewer_pid")
for _ in $(seq 300); do grep -q "first frame" "$work/viewer.log" && break; sleep 0.1; done
grep -q "first frame" "$work/viewer.log" || { cat "$work/viewer.log" >&2; exit 1; }

window=$(xdotool search --all --sync --onlyvisible --pid "$viewer_pid" --name "Quelvox Remote Viewer" | head -n 1)

# grab FILE [WINDOW]: the whole screen, or just WINDOW.
grab() {
    local filter=()
    if [ $# -gt 1 ]; then
        eval "$(xdotool getwindowgeometry --shell "$2")"
        filter=(-vf "crop=$WIDTH:$HEIGHT:$X:$Y")
    fi
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" \
        -frames:v 1 "${filter[@]}" "$out/$1"
    echo "$out/$1"
}
# There is no window manager: the keys go to the main window once it has the focus.
key() {
    xdotool windowfocus "$window"
    xdotool key --clearmodifiers "$@"
}
dialog() { xdotool search --all --sync --onlyvisible --pid "$viewer_pid" --name "^$1\$" | head -n 1; }

# Enough time for the graphs to fill and for a few programmes to end.
sleep 40
grab readme-live-wall.png

key ctrl+2
sleep 2
grab readme-report-view.png
key ctrl+1
sleep 1

xdotool mousemove 700 400 click 3
sleep 1
xdotool mousemove 760 430
sleep 1
grab manual-context-menu.png
key Escape Escape
xdotool mousemove 700 400 click 1

key ctrl+p
preferences=$(dialog Preferences)
sleep 0.5
grab manual-preferences.png "$preferences"
# The "Alarms" tab, right of "General" at the dialog's top left.
xdotool mousemove --window "$preferences" 95 18 click 1
sleep 0.5
grab manual-preferences-alarms.png "$preferences"
xdotool windowfocus "$preferences" key Escape
sleep 0.5

# The measuring system falls silent: the tiles go stale, then the red strip.
# (The loudness log has logged two minutes of it by then.)
sleep 60
kill -TERM "$sim_pid"
sleep 8
grab manual-no-data.png

# History of service 1 over the last 24 hours, zoomed in with the wheel to the
# minutes the simulator has sent: the pointer right of the plot holds its
# right end (now) in place.
key ctrl+h
history=$(dialog "Loudness History")
sleep 2
eval "$(xdotool getwindowgeometry --shell "$history")"
xdotool mousemove $((X + WIDTH - 5)) $((Y + HEIGHT / 2))
for _ in $(seq 9); do
    xdotool click 4
    sleep 0.3
done
sleep 2
grab manual-history.png "$history"

key ctrl+e
export_dialog=$(dialog "Export Loudness Log")
sleep 1
grab manual-export.png "$export_dialog"
xdotool windowfocus "$export_dialog" key Escape
sleep 0.5

kill -TERM "$viewer_pid"
wait "$viewer_pid" || true
