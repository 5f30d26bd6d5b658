#!/usr/bin/env bash
# CPU used by the updater's idle window over 10 seconds, in a private virtual
# display (goal: under 1 % of one core): once on a desktop without an
# accessibility bus, once with one and a screen reader's AT-SPI client
# listening for the window's events, once with Orca itself reading the window.
#   bench/idle_cpu.sh <updater executable>
set -euo pipefail
updater=$(realpath "$1")
. "$(dirname "$0")/../tests/gui/screen_reader.sh"
run_in_own_pid_namespace "$0" "$@"
. "$(dirname "$0")/../tests/gui/desktop.sh"
start_desktop
hz=$(getconf CLK_TCK)

# measure <label>: starts the updater, waits for it to settle, samples 10 s.
measure() {
  "$updater" >/dev/null 2>&1 &
  local pid=$! before after
  timeout 20 xdotool search --sync --onlyvisible --name '^Quorvane$' >/dev/null
  sleep 2  # let the start-up and the version check settle
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  before=$(ticks)
  sleep 10
  after=$(ticks)
  wmctrl -c Quorvane || true
  wait "$pid" || true
  awk -v t=$((after - before)) -v hz="$hz" -v label="$1" \
    'BEGIN { printf "idle CPU over 10 s%s: %.2f %% of one core (goal: < 1 %%)\n", label, 100 * t / hz / 10 }'
}

measure ""

# The same with a session bus (the accessibility bus starts on it when first asked
# for) and a client that has registered for the window's events.
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime
read -r bus_address bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d ' ')
desktop_pids+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$bus_address
/usr/bin/python3 - <<'PY' &
import pyatspi
pyatspi.Registry.registerEventListener(lambda event: None, "object:", "focus:", "window:")
pyatspi.Registry.start()
PY
desktop_pids+=($!)
sleep 1
measure " with an accessibility bus and a listening AT-SPI client"
rm -rf "$runtime"

# The same with Orca on a session bus of its own, reading the window.
if [[ -n $(screen_reader_missing) ]]; then
  echo "idle CPU with Orca: not measured, not installed: $(screen_reader_missing)"
  exit 0
fi
reader=$(mktemp -d)
start_screen_reader "$reader" >"$reader/start.log" || { echo "idle CPU with Orca: not measured, Orca did not start:"; cat "$reader/start.log"; exit 0; }
measure " with Orca reading the window"
stop_screen_reader
rm -rf "$reader"
