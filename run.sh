#!/usr/bin/env bash
# Sets everything up, builds, and starts the viewer fed by the simulator over
# loopback (unicast 127.0.0.1 on a free port; no multicast group is joined).
# Options after the script name go to the simulator, e.g. --services 32.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh run

bin=build/default/bin
demo=build/default/demo
mkdir -p "$demo"
cp -r "$bin/Wavs" "$bin/Help" "$demo/"

# A free UDP port on loopback for the demo.
port=""
for p in $(seq 47100 47199); do
    if [ -z "$(ss -Hlun "sport = :$p" 2>/dev/null)" ]; then port=$p; break; fi
done
[ -n "$port" ] || { echo "No free UDP port in 47100..47199" >&2; exit 1; }

settings="$demo/settingsrv.ini"
if [ -f "$settings" ]; then
    sed -i -e "s/^RemoteAddress=.*/RemoteAddress=127.0.0.1/" -e "s/^RemotePort=.*/RemotePort=$port/" "$settings"
else
    printf '[Application]\nTotLiveViewerItems=16\nTotLiveViewerItemsRV=4\nFlashWhenRecordingStarted=1\n\n[Remote]\nRemoteAddress=127.0.0.1\nRemotePort=%s\n\n' "$port" > "$settings"
fi

# The number of services the simulator is asked for: 16, or the last
# --services among the options given (as the simulator reads them).
services=16
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[i]}" in
        --services) ((i + 1 < ${#args[@]})) && services=${args[i + 1]} ;;
        --services=*) services=${args[i]#--services=} ;;
    esac
done

"$bin/quelvox-sim" --address 127.0.0.1 --port "$port" --services 16 \
    --programme-length 30 --quiet "$@" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

echo "Demo: the simulator sends $services services to 127.0.0.1:$port; data directory $demo."
echo "To watch a real measuring system, run $bin/quelvox-lv (group 239.100.1.1:1234 by default;"
echo "change it in View > Preferences)."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running under Xvfb (nothing to see here; use a desktop session)."
    xvfb-run -a -s "-screen 0 1920x1080x24" "$bin/quelvox-lv" --data-dir "$demo"
else
    "$bin/quelvox-lv" --data-dir "$demo"
fi
