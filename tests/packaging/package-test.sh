#!/usr/bin/env bash
# The .deb: built by CPack from the build folder, it holds the programs, the
# shared files, the desktop integration and the manual pages under /usr, and
# its dependencies, computed from the shared libraries, name Qt and the C
# library. Without the tools that compute them (dpkg-shlibdeps, file) the
# packaging fails and says what to install, rather than make a package that
# depends on nothing.
# Usage: package-test.sh BUILD_DIR MAINTAINER APP_ID
set -euo pipefail
. "$(dirname "$0")/../support/skip-rule.sh"
require_commands cpack dpkg-deb lintian file
build=$(cd "$1" && pwd)
maintainer=$2 id=$3
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# cpack on a PATH of every program but TOOL (or with TOOL replaced by a
# dpkg-shlibdeps that finds only the C library) must fail, say WHAT, and
# leave no .deb.
while read -r tool replaced what; do
    bin="$tmp/bin-$tool-$replaced"
    mkdir "$bin"
    for program in /usr/bin/* /usr/sbin/*; do
        name=${program##*/}
        [ "$name" = "$tool" ] || [ -e "$bin/$name" ] || ln -s "$program" "$bin/$name"
    done
    if [ "$replaced" = yes ]; then
        printf '#!/bin/sh\necho "shlibs:Depends=libc6 (>= 2.34)"\n' >"$bin/$tool"
        chmod +x "$bin/$tool"
    fi
    status=0
    (cd "$tmp" && PATH="$bin" cpack --config "$build/CPackConfig.cmake" -B "$tmp/out-$tool-$replaced" \
        >"$tmp/cpack.log" 2>&1) || status=$?
    [ "$status" -ne 0 ] || fail "cpack with $tool replaced=$replaced succeeded: $(cat "$tmp/cpack.log")"
    grep -q "$what" <(tr '\n' ' ' <"$tmp/cpack.log") ||
        fail "cpack with $tool replaced=$replaced does not say \"$what\": $(cat "$tmp/cpack.log")"
    leftover=$(find "$tmp/out-$tool-$replaced" -name '*.deb' 2>/dev/null || true)
    [ -z "$leftover" ] || fail "cpack with $tool replaced=$replaced left $leftover"
done <<'CASES'
dpkg-shlibdeps no dpkg-shlibdeps is missing.*Install dpkg-dev
file no file is missing.*Install file
dpkg-shlibdeps yes without the Qt libraries in its Depends
CASES

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; fail "cpack failed"; }
shopt -s nullglob
debs=("$tmp"/out/quelvox-remote-viewer_*.deb)
[ "${#debs[@]}" -eq 1 ] || fail "expected one package, found: $(ls "$tmp/out")"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quelvox-remote-viewer ] || fail "Package: $(field Package)"
[ "$(field Section)" = sound ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer), configured: $maintainer"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
# The package names of Depends, one a line.
names=$(sed -e 's/([^)]*)//g' -e 's/[|,]/\n/g' <<<"$depends" | tr -d ' ')
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 \
    libebur128-1 libgstreamer1.0-0 libsqlite3-0 libpq5; do
    grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
grep -q "fonts-wine" <<<"$(field Recommends)" || fail "Recommends lacks the tiles' font"
# The manual opens in the viewer's own window: nothing else is recommended for it.
! grep -q "xdg-utils" <<<"$(field Recommends)" || fail "Recommends names xdg-utils: $(field Recommends)"

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$tmp/contents"
for path in /usr/bin/quelvox-lv /usr/bin/quelvox-sim /usr/bin/quelvox-meter /usr/bin/quelvox-log \
    /usr/share/quelvox/Wavs/Notify.wav /usr/share/quelvox/Wavs/Alarm.wav \
    /usr/share/quelvox/Help/QuelvoxManual.pdf \
    /usr/share/applications/$id.desktop \
    /usr/share/metainfo/$id.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/$id.svg \
    /usr/share/icons/hicolor/48x48/apps/$id.png \
    /usr/share/icons/hicolor/128x128/apps/$id.png \
    /usr/share/icons/hicolor/256x256/apps/$id.png \
    /usr/share/man/man1/quelvox-lv.1.gz /usr/share/man/man1/quelvox-sim.1.gz \
    /usr/share/man/man1/quelvox-meter.1.gz /usr/share/man/man1/quelvox-log.1.gz \
    /usr/lib/systemd/user/quelvox-lv.service \
    /usr/share/doc/quelvox-remote-viewer/copyright /usr/share/doc/quelvox-remote-viewer/changelog.gz; do
    grep -qxF "$path" "$tmp/contents" || fail "the package lacks $path"
done
outside=$(grep -v '^/usr/' "$tmp/contents" | grep -v '^/$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

# The unpacked programs are stripped and the unit starts the installed viewer.
dpkg-deb -x "$deb" "$tmp/unpacked"
file "$tmp/unpacked/usr/bin/quelvox-lv" | grep -q ", stripped" || fail "quelvox-lv is not stripped"
grep -qx "ExecStart=/usr/bin/quelvox-lv" "$tmp/unpacked/usr/lib/systemd/user/quelvox-lv.service" ||
    fail "the unit does not start /usr/bin/quelvox-lv"
# Debian's own review finds nothing, not even a note: hardening flags, the
# change log, stripped compiler notes, where the files lie.
lintian --fail-on error,warning --display-level ">=info" "$deb" >"$tmp/lintian" 2>&1 ||
    { cat "$tmp/lintian"; fail "lintian finds fault with the package"; }
if grep -E '^[EWI]: ' "$tmp/lintian"; then fail "lintian has the remarks above"; fi
# The version of the change log's newest entry is the package's.
zcat "$tmp/unpacked/usr/share/doc/quelvox-remote-viewer/changelog.gz" | head -1 |
    grep -qF "quelvox-remote-viewer ($(field Version))" || fail "the change log's newest entry is not version $(field Version)"

echo "PASS: $(basename "$deb") holds $(wc -l <"$tmp/contents") entries; Depends: $depends"
