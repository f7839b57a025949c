#!/usr/bin/env bash
# The manual pages render without a groff warning, and each documents every
# option that its program's --help lists and names the other programs under
# SEE ALSO; each program tells its version the same way, "NAME VERSION" on its
# first line, and all tell the same version.
# Usage: man-pages.sh MAN_FOLDER PAGE=PROGRAM...
set -euo pipefail
man_dir=$1
fail() { echo "FAIL: $*"; exit 1; }

check_page() { # PAGE PROGRAM
    local page="$man_dir/$1.1" program=$2 warnings text
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$1.1: $warnings"
    text=$(groff -man -Tutf8 -rLL=100n -P-cbou "$page")
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
        grep -q "^$section" <<<"$text" || fail "$1.1 has no $section section"
    done
    grep -q "^ *$1 - " <<<"$text" || fail "$1.1: the NAME line is not \"$1 - ...\""
    # The footer dates the page, so a reader knows which version it describes.
    tail -n 3 <<<"$text" | grep -qE '[0-9]{4}-[0-9]{2}-[0-9]{2}' || fail "$1.1 has no date in its footer"
    local version
    version=$("$program" --version | head -n 1) || fail "$program --version failed"
    grep -qxE "$1 [0-9]+\.[0-9]+(\.[0-9]+)?" <<<"$version" || fail "$program --version says \"$version\""
    versions+=("${version#"$1 "}")
    local see_also other
    see_also=$(sed -n '/^SEE ALSO/,/^[A-Z]/p' <<<"$text")
    for other in "${pages[@]}"; do
        [ "$other" = "$1" ] || grep -qF "$other(1)" <<<"$see_also" || fail "$1.1: SEE ALSO lacks $other(1)"
    done
    local option
    for option in $("$program" --help | grep -oE '^  --[a-z-]+' | sort -u); do
        grep -qe "$option" <<<"$text" || fail "$1.1 does not document $option"
    done
}

shift
pages=()
for pair in "$@"; do
    pages+=("${pair%%=*}")
done
versions=()
for pair in "$@"; do
    check_page "${pair%%=*}" "${pair#*=}"
done
[ "$(printf '%s\n' "${versions[@]}" | sort -u | wc -l)" -eq 1 ] ||
    fail "the programs tell different versions: ${versions[*]}"
echo "PASS: every manual page renders cleanly and documents every option"
