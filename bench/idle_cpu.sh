#!/usr/bin/env bash
# CPU used by the updater's idle window over 10 seconds, in a private virtual
# display (goal: under 1 % of one core).
#   bench/idle_cpu.sh <updater executable>
set -euo pipefail
updater=$(realpath "$1")
. "$(dirname "$0")/../tests/gui/desktop.sh"
start_desktop
"$updater" >/dev/null 2>&1 &
pid=$!
timeout 20 xdotool search --sync --onlyvisible --name '^Quorvane$' >/dev/null
sleep 2  # let the start-up and the version check settle

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 10
after=$(ticks)
wmctrl -c Quorvane || true
wait "$pid" || true
awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "idle CPU over 10 s: %.2f %% of one core (goal: < 1 %%)\n", 100 * t / hz / 10 }'
