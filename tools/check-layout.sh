#!/usr/bin/env bash
# Checks the layers of the source tree (run by the test suite):
#  - nothing under core/ or meter/measuring/ includes a Qt header;
#  - nothing under core/ includes a project file outside core/;
#  - no two folders include each other, directly or through others.
# A folder is a file's directory (core/reception, viewer/wall, meter, ...).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
status=0

# Tracked files and new ones not yet added (but not ignored ones, such as builds).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    sources=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc')
else
    sources=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print | sed 's#^\./##')
fi

# Qt's headers: <QString>, <QtCore/...>, and the lower-case ones (<qglobal.h>).
qt=$(grep -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q|q[a-z0-9_]*\.h>)' \
    $(echo "$sources" | grep -E '^(core|meter/measuring)/') || true)
if [ -n "$qt" ]; then
    echo "Qt headers included in toolkit-free code:"; echo "$qt"; status=1
fi

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for f in $sources; do
    from=$(dirname "$f")
    # The project's own includes, written with quotes or with angle brackets.
    sed -nE -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/p' \
        -e 's#^[[:space:]]*\#[[:space:]]*include[[:space:]]*<((core|viewer|meter|tools|pdfreport|tests|bench|fuzz)/[^>]*)>.*#\1#p' \
        "$f" | while read -r inc; do
        case "$inc" in
            ./* | ../*) inc=$(realpath -m --relative-to=. "$from/$inc") ;; # relative to the file
            */*) ;;
            *) continue ;; # a file of the same folder
        esac
        to=$(dirname "$inc")
        [ "$to" = "$from" ] && continue
        if [[ "$from" == core/* && "$to" != core/* ]]; then
            echo "core file $f includes $inc (outside core/)" >&2
            echo "OUTSIDE"
        fi
        echo "$from $to"
    done
done > "$edges"

if grep -q '^OUTSIDE$' "$edges"; then status=1; fi
sed -i '/^OUTSIDE$/d' "$edges"

# tsort reports a loop in the folder graph on standard error.
loops=$(sort -u "$edges" | tsort 2>&1 >/dev/null || true)
if [ -n "$loops" ]; then
    echo "Folders that include each other:"; echo "$loops"; status=1
fi
[ "$status" -eq 0 ] && echo "Layout: layers kept, no folder cycles ($(sort -u "$edges" | wc -l) folder dependencies)."
exit "$status"
