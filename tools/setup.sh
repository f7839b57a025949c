#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds the default preset: `run` for the programs alone
# (run.sh), `test` for the programs with their tests and benchmarks (test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}

# What building and running the programs, and making the package, needs
# (./run.sh; the package's Depends come from dpkg-shlibdeps of dpkg-dev, which
# finds the programs with `file`).
packages=(
    cmake g++ ninja-build ccache pkg-config dpkg-dev file
    qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev qt6-pdf-dev
    libpugixml-dev libsqlite3-dev libpq-dev libebur128-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    fonts-wine fonts-liberation
    xvfb xauth iproute2
)
# What the tests, benchmarks, sanitizer and fuzzing builds add (./test.sh):
# a PostgreSQL server the tests start themselves, the reference tools the
# results are compared with, the checkers of the package, and a CJK face for
# the tiles' tests of names in scripts their Latin face cannot draw.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    libxml2-utils poppler-utils sqlite3 postgresql ffmpeg
    desktop-file-utils appstream lintian
    xdotool x11-utils groff-base systemd
    fonts-wqy-microhei
)
case "$mode" in
    run) ;;
    test) packages+=("${test_packages[@]}") ;;
    *) echo "Usage: tools/setup.sh run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q || true
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The compiler cache keys on paths relative to the checkout, so another clone
# (a CI run) finds what this one compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

# A build folder made by an earlier version with another generator is
# configured afresh (its objects are in the compiler cache).
if [ -f build/default/CMakeCache.txt ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' build/default/CMakeCache.txt; then
    rm -rf build/default/CMakeCache.txt build/default/CMakeFiles
fi
jobs=$(nproc 2>/dev/null || echo 2)
# A run build leaves the tests and benchmarks out (their libraries are not
# installed for it); a test build puts them back.
with_tests=ON
[ "$mode" = test ] || with_tests=OFF
cmake --preset default -DQUELVOX_BUILD_TESTS=$with_tests -DQUELVOX_BUILD_BENCH=$with_tests >/dev/null
cmake --build --preset default -j "$jobs"
