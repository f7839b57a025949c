#!/usr/bin/env bash
# The meter program as a user runs it, where its faults showed: what --quiet
# and --batch print and exit with, sources and files that hung it (a FIFO,
# /dev/zero), signals, the schedule at the start, a NaN in a file. Each run
# is bounded by `timeout`; a run that hangs fails as status 124. Datagrams
# go to loopback only.
# Usage: meter-program.sh METER
set -euo pipefail
meter=$1

. "$(dirname "$0")/../support/skip-rule.sh"
command -v ffmpeg >/dev/null 2>&1 || skip_or_fail "ffmpeg is not installed"
command -v python3 >/dev/null 2>&1 || skip_or_fail "python3 is not installed"

data=$(mktemp -d)
background=
cleanup() {
    [ -n "$background" ] && kill -KILL "$background" 2>/dev/null || true
    rm -rf "$data"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
net=(--address 127.0.0.1 --port 47311 --control none)

# run NAME SECONDS ARGS...: the meter's stdout, stderr and status in $data/NAME.*
run() {
    local name=$1 seconds=$2
    shift 2
    local status=0
    timeout -s KILL "$seconds" "$meter" "$@" >"$data/$name.out" 2>"$data/$name.err" || status=$?
    echo "$status" >"$data/$name.status"
}
status_of() { cat "$data/$1.status"; }
expect_status() { # name, status
    [ "$(status_of "$1")" = "$2" ] ||
        fail "$1: status $(status_of "$1"), expected $2; stderr: $(head -c 400 "$data/$1.err")"
}
expect_in() { # name, stream (out|err), text
    grep -qF -- "$3" "$data/$1.$2" || fail "$1: no '$3' in std$2: $(head -c 400 "$data/$1.$2")"
}
# A summary line reading -23.0 LUFS within 0.05 (it prints two decimals).
expect_minus23() { # name, service
    grep -qE -- "^$2: I -(22\.9[5-9]|23\.0[0-5]) LUFS" "$data/$1.out" ||
        fail "$1: no summary of -23 LUFS for $2: $(head -c 400 "$data/$1.out")"
}
expect_not_in() { # name, stream, text
    if grep -qF -- "$3" "$data/$1.$2"; then fail "$1: '$3' in std$2"; fi
}

# A stereo 1 kHz sine at -23 dBFS reads -23 LUFS.
ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i "aevalsrc=0.0707946*sin(2*PI*1000*t)|0.0707946*sin(2*PI*1000*t):s=48000:d=4" \
    -c:a pcm_f32le "$data/tone.wav"

# --quiet printed "recording started" and the result lines; in --batch only
# the summary (the result asked for) is left.
run quiet 60 --batch --quiet "${net[@]}" --source "News=file://$data/tone.wav"
expect_status quiet 0
expect_minus23 quiet News
expect_not_in quiet out "recording started"
expect_not_in quiet out "report result"
expect_not_in quiet out "measuring"
[ "$(wc -l <"$data/quiet.out")" = 1 ] || fail "quiet: more than the summary: $(cat "$data/quiet.out")"

# A source that fails printed "I 0.00 LUFS ... 0 channels" and exited 0.
run failed 60 --batch "${net[@]}" --source "News=file://$data/tone.wav" \
    --source "Gone=file://$data/missing.wav"
expect_status failed 4
expect_in failed err "Gone: nothing measured: the source failed"
expect_not_in failed out "Gone: I"
expect_minus23 failed News

# --batch with a tone never ended: refused, or ended by --duration.
run batchtone 20 --batch "${net[@]}" --source "T=tone:1000:-23"
expect_status batchtone 2
expect_in batchtone err "give --duration"
run batchtoneduration 20 --batch --duration 1 "${net[@]}" --source "T=tone:1000:-23"
expect_status batchtoneduration 0
expect_minus23 batchtoneduration T

# A FIFO as a source blocked in open(): --duration never ended the meter.
mkfifo "$data/pipe.wav"
run fifoduration 20 --duration 1 "${net[@]}" --source "P=file://$data/pipe.wav"
expect_status fifoduration 0
run fifobatch 20 --batch --duration 1 "${net[@]}" --source "P=file://$data/pipe.wav"
expect_status fifobatch 4 # nothing measured: no writer came

# Neither did SIGTERM; SIGHUP killed the meter (status 129). Both end it
# cleanly now. The signal is sent once the meter has started its sources.
for signal in TERM HUP; do
    "$meter" "${net[@]}" --source "P=file://$data/pipe.wav" --source "T=tone:1000:-23" \
        >"$data/sig$signal.out" 2>"$data/sig$signal.err" &
    background=$!
    for _ in $(seq 1 100); do
        grep -q "measuring" "$data/sig$signal.out" 2>/dev/null && break
        sleep 0.1
    done
    sleep 0.5
    kill -s "$signal" "$background"
    status=0
    for _ in $(seq 1 200); do
        kill -0 "$background" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$background" 2>/dev/null; then
        fail "SIG$signal: the meter did not end within 20 s"
        kill -KILL "$background"
    fi
    wait "$background" || status=$?
    background=
    [ "$status" = 0 ] || fail "SIG$signal: status $status, expected 0"
done

# A FIFO or /dev/zero as the configuration or the schedule hung the meter
# or grew it to 440 MB.
mkfifo "$data/config.ini" "$data/schedule.csv"
run fifoconfig 20 --config "$data/config.ini"
expect_status fifoconfig 2
expect_in fifoconfig err "not a regular file"
run zeroconfig 20 --config /dev/zero
expect_status zeroconfig 2
expect_in zeroconfig err "not a regular file"
run fifoschedule 20 "${net[@]}" --source "T=tone:1000:-23" --schedule "$data/schedule.csv"
expect_status fifoschedule 2
expect_in fifoschedule err "not a regular file"

# A bogus --interface exited 1, as a socket that cannot be set up, while the
# manual page counts a wrong option as 2; a missing schedule was told
# without the cause.
run interface 20 "${net[@]}" --interface bogus --source "T=tone:1000:-23"
expect_status interface 2
expect_in interface err "invalid value 'bogus' for --interface"
run noschedule 20 "${net[@]}" --source "T=tone:1000:-23" --schedule "$data/none.csv"
expect_status noschedule 2
expect_in noschedule err "none.csv: No such file or directory"

# A broken schedule at the start said "the schedule in force is kept" and
# exited 2; a line naming no service was accepted and silently unmeasured.
printf '06:00,06:30,Nwes,N1,News\n' >"$data/typo.csv"
run typo 20 "${net[@]}" --source "News=tone:1000:-23" --schedule "$data/typo.csv"
expect_status typo 2
expect_in typo err "line 1: no service 'Nwes'"
expect_not_in typo err "kept"

# An event id too long for the air was accepted and its records lost at air
# time ("Message too long"); a byte-order mark before the first line was refused.
printf '06:00,06:30,News,%s,News\n' "$(head -c 70000 /dev/zero | tr '\0' I)" >"$data/long.csv"
run long 20 "${net[@]}" --source "News=tone:1000:-23" --schedule "$data/long.csv"
expect_status long 2
expect_in long err "long.csv: line 1: the event id is longer than 1024 bytes"
printf '\xef\xbb\xbfstart,end,service,event id,name\n06:00,06:30,News,N1,News\n' >"$data/bom.csv"
run bom 20 "${net[@]}" --duration 1 --source "News=tone:1000:-23" --schedule "$data/bom.csv"
expect_status bom 0
expect_in bom out "schedule $data/bom.csv: 1 entry"
expect_in bom out "measuring 1 service,"
# Counts read as counts: one service and entry in the singular (above), two
# in the plural.
printf '06:00,06:30,A,A1,News\n07:00,07:30,B,B1,News\n' >"$data/two.csv"
run two 20 "${net[@]}" --duration 1 --source "A=tone:1000:-23" --source "B=tone:1000:-23" \
    --schedule "$data/two.csv"
expect_status two 0
expect_in two out "schedule $data/two.csv: 2 entries"
expect_in two out "measuring 2 services,"

# A meter started during a scheduled programme never started it.
printf '%s,%s,News,N1,News hour\n' "$(date -d '-1 hour' +%H:%M)" "$(date -d '+1 hour' +%H:%M)" \
    >"$data/now.csv"
run late 30 "${net[@]}" --duration 1 --source "News=tone:1000:-23" --schedule "$data/now.csv"
expect_status late 0
expect_in late out "News: scheduled start of N1, joined late"
expect_in late out "#N1#News hour (joined late)#"

# One NaN sample silenced a service for good. A 4 s float file with one NaN
# sample at 1 s (frame 48000 of 2 channels, after the 80-byte header ffmpeg
# writes for float): the result is still -23.0 and the NaN is told once.
cp "$data/tone.wav" "$data/nan.wav"
header=$(($(stat -c %s "$data/nan.wav") - 4 * 48000 * 2 * 4))
printf '\x00\x00\xc0\x7f' | dd of="$data/nan.wav" bs=1 seek=$((header + 48000 * 8)) conv=notrunc \
    status=none
run nan 60 --batch "${net[@]}" --source "News=file://$data/nan.wav"
expect_status nan 0
expect_minus23 nan News
[ "$(grep -c "not numbers" "$data/nan.err")" = 1 ] || fail "nan: not told once: $(cat "$data/nan.err")"

# One sample of 3.4e38 (near the largest float) held the integrated value
# 150 dB up for the rest of the programme. It is left out like a NaN, and
# told once.
cp "$data/tone.wav" "$data/huge.wav"
printf '\xff\xff\x7f\x7f' | dd of="$data/huge.wav" bs=1 seek=$((header + 48000 * 8)) conv=notrunc \
    status=none
run huge 60 --batch "${net[@]}" --source "News=file://$data/huge.wav"
expect_status huge 0
expect_minus23 huge News
[ "$(grep -c "+60 dB over full scale" "$data/huge.err")" = 1 ] ||
    fail "huge: not told once: $(cat "$data/huge.err")"

# A WAV file of its header only ended with "the source failed"; one cut
# after a chunk header before its data held --batch for ever with a core
# busy. A 3-channel WAV with the plain header (no channel mask) was refused.
python3 - "$data" <<'PY' || fail "cannot make the WAV files"
import math, struct, sys
def wav(name, channels, chunks):
    fmt = struct.pack('<HHIIHH', 3, channels, 48000, 48000 * 4 * channels, 4 * channels, 32)
    body = b'WAVEfmt ' + struct.pack('<I', 16) + fmt + chunks
    open(sys.argv[1] + '/' + name, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
wav('headeronly.wav', 2, b'data' + struct.pack('<I', 0))
wav('cut.wav', 2, b'LIST' + struct.pack('<I', 26))
# 4 s of a 1 kHz sine at -23 dBFS peak on each of 3 channels.
peak = 10 ** (-23 / 20)
frames = b''.join(struct.pack('<f', peak * math.sin(2 * math.pi * 1000 * n / 48000)) * 3
                  for n in range(4 * 48000))
wav('three.wav', 3, b'data' + struct.pack('<I', len(frames)) + frames)
PY
run headeronly 30 --batch "${net[@]}" --source "Empty=file://$data/headeronly.wav"
expect_status headeronly 4
expect_in headeronly err "Empty: nothing measured: the stream ended without audio"
run cut 30 --batch "${net[@]}" --source "Cut=file://$data/cut.wav"
expect_status cut 4
expect_in cut err "Cut: no audio for 5 s"
expect_in cut err "Cut: nothing measured"

# Each of the 3 channels counts once: 3 x -26.01 LUFS = -21.24 LUFS.
run three 60 --batch "${net[@]}" --source "Three=file://$data/three.wav"
expect_status three 0
grep -qE -- "^Three: I -21\.(19|2[0-9]) LUFS.*, 3 channels" "$data/three.out" ||
    fail "three: not -21.24 LUFS over 3 channels: $(cat "$data/three.out" "$data/three.err")"

# --quiet hid why a source failed: it dropped every line a source printed,
# the reasons with the routine ones. Each failure is told once with its
# reason, --quiet or not; only the routine lines go. A name, the status, the
# reason expected once on stderr, then the arguments (no blanks in $data).
python3 - "$data" <<'PY' || fail "cannot make the 64-channel file"
import struct, sys
channels, frames = 64, 4800
fmt = struct.pack('<HHIIHH', 3, channels, 48000, 48000 * 4 * channels, 4 * channels, 32)
data = bytes(4 * channels * frames)
body = b'WAVEfmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(data)) + data
open(sys.argv[1] + '/wide.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
printf '0\x006\x00:\x000\x000\x00,\x00' >"$data/utf16.csv"
printf '\xef\xbb\xbf\xef\xbb\xbf[News]\nSource=tone:1000:-23\n' >"$data/twomarks.ini"
while IFS='|' read -r name status reason args; do
    # shellcheck disable=SC2086 # the arguments are split on blanks
    run "q$name" 60 --quiet "${net[@]}" $args
    expect_status "q$name" "$status"
    [ "$(grep -cF -- "$reason" "$data/q$name.err")" = 1 ] ||
        fail "q$name: '$reason' not told once on stderr: $(head -c 400 "$data/q$name.err")"
done <<TABLE
missing|4|Gone: Resource not found|--batch --source Gone=file://$data/missing.wav
missinglive|0|Gone: Resource not found.; not running, trying again every 5 s|--duration 2 --source Gone=file://$data/missing.wav
wide|4|Wide: 64 channels: the meter measures at most 63|--batch --source Wide=file://$data/wide.wav
nan|0|News: samples that are not numbers (NaN, infinite)|--batch --source News=file://$data/nan.wav
typo|2|typo.csv: line 1: no service 'Nwes'|--source News=tone:1000:-23 --schedule $data/typo.csv
utf16|2|utf16.csv: the text is UTF-16 (little-endian, without a byte-order mark); save the file as UTF-8|--source News=tone:1000:-23 --schedule $data/utf16.csv
twomarks|2|twomarks.ini: line 1: the file starts with a second byte-order mark|--config $data/twomarks.ini
TABLE
expect_not_in qnan out "recording started"

# A send the system refuses: in a network namespace of its own with no
# interface up, nothing reaches 127.0.0.1.
if unshare -n true 2>/dev/null; then
    status=0
    timeout -s KILL 30 unshare -n "$meter" --quiet --duration 1 "${net[@]}" \
        --source "T=tone:1000:-23" >"$data/qrefused.out" 2>"$data/qrefused.err" || status=$?
    [ "$status" = 3 ] || fail "qrefused: status $status, expected 3"
    expect_in qrefused err "the system refuses to send: Network is unreachable"
    expect_in qrefused err "datagrams refused by the system"
elif in_ci; then
    fail "qrefused: no private network namespace can be made"
fi

# A good run with --quiet prints nothing: no "measuring", no schedule line
# (the programme joined late still starts), no "recording started".
run qgood 30 --quiet "${net[@]}" --duration 1 --source "News=tone:1000:-23" \
    --schedule "$data/now.csv"
expect_status qgood 0
if [ -s "$data/qgood.out" ] || [ -s "$data/qgood.err" ]; then
    fail "qgood: printed $(cat "$data/qgood.out" "$data/qgood.err")"
fi
[ ! -s "$data/quiet.err" ] || fail "quiet: printed on stderr $(cat "$data/quiet.err")"

if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "PASS"
