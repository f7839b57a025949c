#!/usr/bin/env bash
# The desktop entry's StartupWMClass names the class the running viewer gives
# its window, so a desktop ties the window to its launcher and icon.
# Usage: window-class.sh DESKTOP_ENTRY QUELVOX_LV
set -euo pipefail
. "$(dirname "$0")/../support/private-network.sh"
enter_private_network "$@"
. "$(dirname "$0")/../support/wait-until.sh"
require_commands Xvfb xdotool xprop
entry=$1 viewer=$2
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$tmp"' EXIT

wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wanted" ] || fail "$entry has no StartupWMClass"

Xvfb -displayfd 3 -screen 0 1280x720x24 3>"$tmp/display" >/dev/null 2>&1 &
pids+=($!)
wait_until 30 "Xvfb to start" test -s "$tmp/display"
export DISPLAY=":$(cat "$tmp/display")"
"$viewer" --data-dir "$tmp/data" >"$tmp/out" 2>&1 &
pids+=($!)
window_of_viewer() { xdotool search --onlyvisible --pid "${pids[1]}" >"$tmp/windows" 2>/dev/null; }
wait_until 60 "the viewer's window" window_of_viewer

# WM_CLASS(STRING) = "instance", "class"
class=$(xprop -id "$(head -1 "$tmp/windows")" WM_CLASS | sed -n 's/.*= "[^"]*", "\(.*\)"$/\1/p')
[ "$class" = "$wanted" ] || fail "the window's class is \"$class\", the desktop entry says \"$wanted\""
echo "PASS: the window's class \"$class\" is the desktop entry's StartupWMClass"
