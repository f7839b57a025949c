#!/usr/bin/env bash
# The program installed as a package would be: `cmake --install` with DESTDIR
# into a temporary prefix that is then made read-only. The installed viewer
# runs offscreen in a private network namespace with HOME and the XDG folders
# in a temporary folder, is stopped with SIGTERM, and its files must be in
# the XDG folders, never beside the program. A copy in a writable folder keeps
# its files beside itself; a relative --data-dir is taken as absolute; without
# a display the program says so in one line and exits with status 3, as its
# manual page says.
# Usage: install-test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)

. "$(dirname "$0")/../support/private-network.sh"
. "$(dirname "$0")/../support/wait-until.sh"
enter_private_network "$@"

tmp=$(mktemp -d)
viewer_pid=""
trap '[ -z "$viewer_pid" ] || kill -KILL "$viewer_pid" 2>/dev/null; chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >/dev/null
prefix="$tmp/root/usr"
installed="$prefix/bin/quelvox-lv"
share="$prefix/share/quelvox/"
chmod -R a-w "$tmp/root"
touch "$tmp/installed-at"

# Root may write anywhere; "nobody" shows what a user sees.
users=("$(id -un)")
[ "$(id -u)" -eq 0 ] && users+=(nobody)

# as USER PROGRAM ARGS...: replaces the calling (sub)shell by the program in a
# clean environment (HOME and the XDG variables from VIEWER_ENV), so that
# `as ... &` gives the program's own pid. Call it in a subshell only.
as() {
    local user=$1
    shift
    local cmd=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "${VIEWER_ENV[@]}" "$@")
    if [ "$user" = "$(id -un)" ]; then
        exec "${cmd[@]}"
    else
        exec setpriv --reuid="$user" --regid=nogroup --clear-groups "${cmd[@]}"
    fi
}

# painted PID LOG WHAT: the viewer has reported its first frame; fails the
# test at once when it ended before that.
painted() {
    grep -q "first frame" "$2" && return 0
    process_ended "$1" && { cat "$2"; fail "$3 ended before its first frame"; }
    return 1
}
on_wait_timeout() { cat "$tmp/viewer.log"; }

# run_viewer USER PROGRAM ARGS...: starts the viewer, waits for its first
# painted frame (at most 60 s), stops it with SIGTERM and wants status 0.
run_viewer() {
    local user=$1 log="$tmp/viewer.log"
    shift
    : >"$log"
    chmod 666 "$log"
    as "$user" "$@" --report-first-frame 2>"$log" &
    viewer_pid=$!
    local pid=$!
    wait_until 60 "the first frame of $*" painted "$pid" "$log" "$*"
    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    viewer_pid=""
    [ "$status" -eq 0 ] || { cat "$log"; fail "$* exited with status $status after SIGTERM"; }
}

# fresh_home USER: an empty home folder owned by USER.
fresh_home() {
    local home
    home=$(mktemp -d "$tmp/home.XXXXXX")
    chown "$1" "$home"
    echo "$home"
}

expect_stored_in() { # CONFIG_DIR DATA_DIR
    [ -f "$1/settingsrv.ini" ] || fail "no settingsrv.ini in $1"
    grep -q '^RemotePort=' "$1/settingsrv.ini" || fail "$1/settingsrv.ini lacks RemotePort"
    [ -f "$2/Config/LiveViewer_LastReportResults.xml" ] || fail "no results file below $2"
}

expect_prefix_untouched() {
    local changed
    changed=$(find "$tmp/root" -newer "$tmp/installed-at" | head -n 3)
    [ -z "$changed" ] || fail "the installed program wrote into its prefix: $changed"
}

for user in "${users[@]}"; do
    # Each row: how the XDG variables are set, and where the files must land.
    for xdg in set unset; do
        home=$(fresh_home "$user")
        if [ "$xdg" = set ]; then
            VIEWER_ENV=(HOME="$home" XDG_CONFIG_HOME="$home/cfg" XDG_DATA_HOME="$home/data")
            config="$home/cfg/quelvox" data="$home/data/quelvox"
        else
            VIEWER_ENV=(HOME="$home")
            config="$home/.config/quelvox" data="$home/.local/share/quelvox"
        fi
        help=$(as "$user" "$installed" --help)
        for folder in "$config/settingsrv.ini" "$data/" "$share"; do
            grep -qF "$folder" <<<"$help" || fail "--help ($user, XDG $xdg) does not name $folder: $help"
        done
        run_viewer "$user" "$installed"
        expect_stored_in "$config" "$data"
        [ -f "$data/Logs/loudness.sqlite" ] || fail "no loudness log below $data"
        # The installed log tool finds the viewer's log without being told where.
        (as "$user" "$(dirname "$installed")/quelvox-log" check >"$tmp/check.log" 2>&1) ||
            { cat "$tmp/check.log"; fail "quelvox-log ($user, XDG $xdg) did not find the log"; }
        [ "$(stat -c %a "$config")" = 700 ] || fail "$config is not private"
        [ "$(stat -c %U "$data")" = "$user" ] || fail "$data does not belong to $user"
        expect_prefix_untouched
    done

    # A copy in a folder the user may write keeps everything beside itself.
    home=$(fresh_home "$user")
    VIEWER_ENV=(HOME="$home")
    portable="$home/portable"
    (as "$user" mkdir "$portable")
    cp "$installed" "$portable/"
    run_viewer "$user" "$portable/quelvox-lv"
    expect_stored_in "$portable" "$portable"
    [ ! -e "$home/.config/quelvox" ] || fail "the portable copy ($user) wrote to ~/.config/quelvox"

    # A relative --data-dir is the folder below the current one.
    home=$(fresh_home "$user")
    VIEWER_ENV=(HOME="$home")
    help=$(cd "$home" && as "$user" "$installed" --data-dir wall --help)
    grep -qF "$home/wall/settingsrv.ini" <<<"$help" || fail "relative --data-dir stays relative: $help"
    grep -qF "$share" <<<"$help" || fail "--data-dir without Wavs/ or Help/ loses the manual: $help"
    (cd "$home" && run_viewer "$user" "$installed" --data-dir wall)
    expect_stored_in "$home/wall" "$home/wall"
done

# Without a display: one line that says so, and status 3.
for display in "" ":97" "wayland-9"; do
    case "$display" in
        "") VIEWER_ENV=(HOME="$tmp") ;;
        wayland*) VIEWER_ENV=(HOME="$tmp" WAYLAND_DISPLAY="$display" QT_QPA_PLATFORM=wayland) ;;
        *) VIEWER_ENV=(HOME="$tmp" DISPLAY="$display") ;;
    esac
    status=0
    env -i PATH=/usr/bin:/bin "${VIEWER_ENV[@]}" "$installed" --data-dir "$tmp/nodisplay" \
        >"$tmp/out" 2>"$tmp/err" || status=$?
    [ "$status" -eq 3 ] || fail "no display '$display': status $status: $(cat "$tmp/err")"
    [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "no display '$display': not one line: $(cat "$tmp/err")"
    grep -q "cannot open a display" "$tmp/err" || fail "no display '$display': $(cat "$tmp/err")"
    [ ! -e "$tmp/nodisplay" ] || fail "no display '$display': the data folder was made"
done
# The installed manual page tells the status the program gave.
zcat "$prefix/share/man/man1/quelvox-lv.1.gz" | tr '\n' ' ' |
    grep -q "Without one the program says so in one line and exits with status $status" ||
    fail "the manual page does not give status $status for a missing display"
echo "PASS: installed, portable and --data-dir runs kept their files where they belong (${users[*]})"
