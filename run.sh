#!/usr/bin/env bash
# Sets everything up, builds, and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
echo "Built: the reception core and its tests (build/default)."
echo "The viewer program comes with the next steps; run ./test.sh for the test suite."
