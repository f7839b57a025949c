#!/usr/bin/env bash
# The systemd user unit: systemd reads it without a complaint, and it does not
# restart the viewer for failures a restart cannot mend (another viewer on
# the data folder, a wrong command line), while it does for one that may mend
# itself (no display yet).
# Usage: service-unit.sh UNIT_TEMPLATE QUELVOX_LV
set -euo pipefail
. "$(dirname "$0")/../support/private-network.sh"
enter_private_network "$@"
. "$(dirname "$0")/../support/wait-until.sh"
require_commands systemd-analyze
template=$1 viewer=$2
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
first=""
trap '[ -z "$first" ] || kill "$first" 2>/dev/null || true; rm -rf "$tmp"' EXIT

unit=$tmp/quelvox-lv.service
sed "s|@QUELVOX_INSTALLED_BINDIR@/quelvox-lv|$viewer|" "$template" >"$unit"
systemd-analyze verify --man=no "$unit" >"$tmp/verify" 2>&1 || { cat "$tmp/verify"; fail "systemd finds the unit faulty"; }
if grep -v "graphical-session.target" "$tmp/verify" | grep -q .; then
    cat "$tmp/verify"
    fail "systemd complains about the unit"
fi
prevented=" $(sed -n 's/^RestartPreventExitStatus=//p' "$unit") "
grep -qx "Restart=on-failure" "$unit" || fail "the unit does not restart a failed viewer"

status_of() { # ARGS...: the viewer's exit status
    local status=0
    "$@" >"$tmp/out" 2>&1 </dev/null || status=$?
    echo "$status"
}
expect_prevented() { # WHAT STATUS
    [ "$2" -ne 0 ] || fail "$1 ended with status 0"
    [[ "$prevented" == *" $2 "* ]] || fail "$1 (status $2) would be restarted for ever: RestartPreventExitStatus=$prevented"
}

expect_prevented "an unknown option" "$(status_of "$viewer" --no-such-option)"
expect_prevented "--data-dir without a folder" "$(status_of "$viewer" --data-dir)"

# A display number no X server holds (other tests and desktops run theirs).
nodisplay=97
while [ -e "/tmp/.X11-unix/X$nodisplay" ] || [ -e "/tmp/.X$nodisplay-lock" ]; do
    nodisplay=$((nodisplay + 1))
done
status=$(status_of env -i PATH=/usr/bin:/bin HOME="$tmp" DISPLAY=":$nodisplay" "$viewer" --data-dir "$tmp/nodisplay")
[ "$status" -ne 0 ] || fail "no display ended with status 0"
[[ "$prevented" != *" $status "* ]] || fail "no display (status $status) is never restarted, though a display may come"

QT_QPA_PLATFORM=offscreen "$viewer" --data-dir "$tmp/wall" >"$tmp/first.out" 2>&1 &
first=$!
wait_until 60 "the first viewer to hold its folder" test -S "$tmp/wall/.quelvox-lv.socket"
expect_prevented "a second viewer on the same folder" \
    "$(status_of env QT_QPA_PLATFORM=offscreen "$viewer" --data-dir "$tmp/wall")"
echo "PASS: the unit verifies, and restarts only what a restart may mend (not: $prevented)"
