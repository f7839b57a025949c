#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite in one ctest run.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh test
ctest --preset default -j "$(nproc 2>/dev/null || echo 2)" "$@"
