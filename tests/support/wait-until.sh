# Waiting without guessing, sourced by the test scripts: a test waits for the
# sign that what it needs has happened (a line in a log, a file, a row count,
# a process that ended), never for a fixed time. The deadline only ends a test
# that would otherwise hang; it is no measure of speed, so keep it generous.
# Use: . "$(dirname "$0")/../support/wait-until.sh"
#      wait_until 30 "the viewer to join its group" grep -q "Socket joined" "$err"

# Milliseconds since the epoch (bash's own clock: no process per poll).
_wait_now_ms() {
    local t=${EPOCHREALTIME/[.,]/}
    echo $((t / 1000))
}

# wait_until SECONDS DESCRIPTION COMMAND [ARG...]: runs COMMAND every 0.1 s
# until it succeeds. When SECONDS pass first, the test fails with a message
# naming DESCRIPTION; a script may define on_wait_timeout to print what helps
# (a program's output) before that.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$(($(_wait_now_ms) + seconds * 1000))
    until "$@"; do
        if [ "$(_wait_now_ms)" -ge "$deadline" ]; then
            if declare -F on_wait_timeout >/dev/null; then on_wait_timeout; fi
            echo "FAIL: waited $seconds s for $what, in vain"
            exit 1
        fi
        sleep 0.1
    done
}

# process_ended PID: the process is gone or has exited and awaits its wait
# (a zombie child still answers kill -0).
process_ended() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) } # the state follows the program's name in parentheses
    [ "${stat:0:1}" = Z ]
}

# has_line FILE TEXT: FILE exists and holds TEXT (fixed text, not a pattern).
has_line() {
    [ -f "$1" ] && grep -qF -- "$2" "$1"
}

# sql_at_least DATABASE MIN QUERY: QUERY, run read-only on the SQLite file
# DATABASE (never created by the look), gives a number of at least MIN. A
# database still locked or not yet made counts as not yet.
sql_at_least() {
    local value
    [ -f "$1" ] || return 1
    value=$(sqlite3 -cmd ".timeout 1000" "file:$1?mode=ro" "$3" 2>/dev/null) || return 1
    [[ "$value" =~ ^[0-9]+$ ]] && [ "$value" -ge "$2" ]
}
