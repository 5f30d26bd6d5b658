#!/usr/bin/env bash
# How the frames reach the display. Through a shared-memory segment that only the
# user can attach and that is already marked for removal, so that it outlives no
# updater, not even a killed one; and, on a display that offers no shared memory (a
# remote X server, a restricted one), through the connection: the first screen
# shows, and so does the next one after a press.
set -uo pipefail
updater=$1 blackhole=$2 port=$3
. "$(dirname "$0")/blackhole.sh"
fail=0

# shows_first_and_next_screen <name>
shows_first_and_next_screen() {
  if ! wait_for_screen 20 shows_button "$work/screen.png"; then
    echo "$1: the first screen did not show"; cat "$work/err"; fail=1; return 1
  fi
  press_button "$work/screen.png"
  wait_for_screen 20 shows_progress_bar "$work/screen.png" || { echo "$1: the downloading screen did not show"; fail=1; }
}

start_blackhole_desktop "$blackhole" "$port" || exit 1
"$updater" >"$work/out" 2>"$work/err" &
pid=$!
pointer_aside
shows_first_and_next_screen "shared memory"
# /proc/sysvipc/shm: key shmid perms size cpid ...; perms carries 01000 once removal is asked for.
segments=$(awk -v pid="$pid" '$5 == pid {print $3}' /proc/sysvipc/shm)
[[ -n $segments ]] || { echo "shared memory: the updater made no segment"; fail=1; }
for perms in $segments; do
  [[ $perms == 1600 ]] || { echo "shared memory: a segment with mode $perms, expected 1600 (0600, marked for removal)"; fail=1; }
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

start_desktop -extension MIT-SHM || exit 1  # a second display; the server stays
if xdpyinfo | grep -q MIT-SHM; then echo "the display still offers shared memory"; exit 1; fi
"$updater" >"$work/out" 2>"$work/err" &
pid=$!
pointer_aside
shows_first_and_next_screen "no shared memory"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $fail
