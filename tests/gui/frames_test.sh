#!/usr/bin/env bash
# How the frames reach the display. Through a shared-memory segment that only the
# user can attach and that is already marked for removal, so that it outlives no
# updater, not even a killed one, and that the window gives back once it has shown
# the same picture for a while; and, on a display that offers no shared memory (a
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
# The modes of the segments the updater makes, looked at every few milliseconds from
# one process (a segment lives only while frames follow each other), until told to
# stop. /proc/sysvipc/shm: key shmid perms size cpid ...; perms carries 01000 once
# removal is asked for.
python3 - "$pid" "$work/stop-looking" >"$work/segment-modes" <<'PY' &
import os, sys, time
pid, stop = sys.argv[1:]
modes = set()
while not os.path.exists(stop):
    with open("/proc/sysvipc/shm") as table:
        modes.update(row.split()[2] for row in table.readlines()[1:] if row.split()[4] == pid)
    time.sleep(0.002)
print(" ".join(sorted(modes)))
PY
looker=$!
pointer_aside
shows_first_and_next_screen "shared memory"
sleep 3  # the downloading screen stays as it is: the download never moves
held=$(awk -v pid="$pid" '$5 == pid' /proc/sysvipc/shm)
[[ -z $held ]] || { echo "shared memory: the idle window still holds a segment: $held"; fail=1; }
touch "$work/stop-looking"
wait "$looker"
read -r -a modes <"$work/segment-modes"
((${#modes[@]})) || { echo "shared memory: the updater made no segment"; fail=1; }
# Between its making and the display's attaching, a segment is the user's alone but not
# yet marked for removal: a look at that moment sees 600. Anything else is a fault.
marked=0
for perms in "${modes[@]}"; do
  [[ $perms == 1600 ]] && marked=1
  [[ $perms == 1600 || $perms == 600 ]] ||
    { echo "shared memory: a segment with mode $perms, expected 1600 (0600, marked for removal)"; fail=1; }
done
((marked)) || { echo "shared memory: no segment was seen marked for removal: ${modes[*]}"; fail=1; }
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
