#!/usr/bin/env bash
# On a display that offers no shared memory (a remote X server, a restricted one) the
# frames go through the connection instead: the first screen shows, and so does the
# next one after a press.
set -uo pipefail
updater=$1 blackhole=$2 port=$3
. "$(dirname "$0")/blackhole.sh"
start_blackhole_desktop "$blackhole" "$port" -extension MIT-SHM || exit 1
if xdpyinfo | grep -q MIT-SHM; then echo "the display still offers shared memory"; exit 1; fi

"$updater" >"$work/out" 2>"$work/err" &
pid=$!
pointer_aside
fail=0
if ! wait_for_screen 20 shows_button "$work/screen.png"; then
  echo "the first screen did not show"; cat "$work/err"; fail=1
else
  press_button "$work/screen.png"
  wait_for_screen 20 shows_progress_bar "$work/screen.png" || { echo "the downloading screen did not show"; fail=1; }
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $fail
