#!/usr/bin/env bash
# Builds the updater and starts it. Without a display it runs in a virtual one
# and saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc)" --target quorvane-updater
exe=build/linux-release/src/quorvane-updater

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$exe"
fi
shot=$PWD/build/screenshots/updater.png
mkdir -p "$(dirname "$shot")"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  openbox >/dev/null 2>&1 &
  sleep 1
  "$1" & pid=$!
  sleep 3
  import -window root "$2"
  wmctrl -c Quorvane
  wait $pid; echo "updater exit status: $?"
' _ "$exe" "$shot"
echo "No display here: the updater ran in a virtual display. Screenshot: $shot"
