#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds the default preset. Used by run.sh and test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake g++ make ninja-build ccache pkg-config
    qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev qt6-pdf-dev
    libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
    clang-14 libclang-rt-14-dev
    fonts-wine fonts-liberation
    xvfb xauth iproute2
    libxml2-utils poppler-utils
    libsqlite3-dev sqlite3 libpq-dev postgresql
    libebur128-dev ffmpeg
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    desktop-file-utils appstream dpkg-dev file
    xdotool groff-base
)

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
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
