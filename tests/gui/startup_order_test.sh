#!/usr/bin/env bash
# The order of start-up as the display sees it: the window is shown, then its
# maximizing is asked of the window manager, then its first picture is drawn; no
# maximized state is written on the window while it is still hidden.
#   startup_order_test.sh <updater> <blackhole server> <port> <watcher>
set -uo pipefail
updater=$1 blackhole=$2 port=$3 watcher=$4
. "$(dirname "$0")/blackhole.sh"
start_blackhole_desktop "$blackhole" "$port" || exit 1

"$watcher" Quorvane >"$work/order" 2>&1 &
watch_pid=$!
for _ in $(seq 100); do grep -q watching "$work/order" && break; sleep 0.1; done
grep -q watching "$work/order" || { echo "the watcher did not start: $(cat "$work/order")"; exit 1; }
"$updater" >"$work/out" 2>"$work/err" &
pid=$!
wait "$watch_pid"
watched=$?
expected=$'watching\nshown\nmaximize asked\ndrawn'
fail=0
[[ $watched -eq 0 && $(cat "$work/order") == "$expected" ]] ||
  { echo "start-up seen in this order (watcher status $watched):"; sed 1d "$work/order"; fail=1; }
wmctrl -c Quorvane
wait_for_exit "$pid" 10 || { echo "no clean exit after closing"; fail=1; }
exit $fail
