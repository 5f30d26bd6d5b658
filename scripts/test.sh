#!/usr/bin/env bash
# Builds everything and runs every test. Window tests run in a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset linux-debug >/dev/null
cmake --build --preset linux-debug -j "$(nproc)"
xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset linux-debug -j "$(nproc)" "$@"
