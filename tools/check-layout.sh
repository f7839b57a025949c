#!/usr/bin/env bash
# Checks the layers of the source tree (run by the test suite):
#  - nothing under core/ or meter/measuring/ includes a Qt header;
#  - nothing under core/ includes a project file outside core/;
#  - no two folders include each other, directly or through others.
# A folder is a file's directory (core/reception, viewer/wall, meter, ...).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
status=0

sources=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | sed 's#^\./##')

qt=$(grep -ln '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' $(echo "$sources" | grep -E '^(core|meter/measuring)/') || true)
if [ -n "$qt" ]; then
    echo "Qt headers included in toolkit-free code:"; echo "$qt"; status=1
fi

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for f in $sources; do
    from=$(dirname "$f")
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" | while read -r inc; do
        case "$inc" in */*) ;; *) continue ;; esac   # a file of the same folder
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
if ! loops=$(sort -u "$edges" | tsort 2>&1 >/dev/null); [ -n "$loops" ]; then
    echo "Folders that include each other:"; echo "$loops"; status=1
fi
[ "$status" -eq 0 ] && echo "Layout: layers kept, no folder cycles ($(sort -u "$edges" | wc -l) folder dependencies)."
exit "$status"
