#!/usr/bin/env bash
# The Windows program's pointer under Wine, on the display (with a window manager)
# that scripts/test-windows.sh provides: a click where the pointer has come back to
# the very pixel it left the window from, and one where another window opened over
# the still pointer and closed again, presses the button (the screen turns to the
# download's), as a button press carries its own position.
# Hover after coming back to the same pixel is not asked for here: Wine never learns
# where the pointer went over the window manager's frame, and drops a move to the
# place it last knew, so no mouse-move message comes (Windows itself sends one).
#   pointer_test.sh <quorvane-updater.exe>
set -uo pipefail
updater=$1
here=$(dirname "$0")
. "$here/../../tools/window-driver.sh"
. "$here/../gui/pointer_moves.sh"
[[ -n ${DISPLAY:-} ]] || { echo "no display"; exit 1; }
work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# pressed_after <name> <move>: in a fresh run, the pointer on the button, the move,
# then a click with the pointer unmoved starts the download.
pressed_after() {
  "$here/wine-run.sh" "$updater" >"$work/out" 2>"$work/err" &
  pid=$!
  # Polled rather than --sync: Wine creates and destroys helper windows meanwhile.
  local window= status=0
  for _ in $(seq 120); do
    window=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -1)
    [[ -n $window ]] && break
    sleep 0.5
  done
  [[ -n $window ]] || { echo "$1: the window did not appear"; cat "$work/err"; return 1; }
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  pointer_aside
  wait_for_screen 60 shows_button "$work/screen.png" || { echo "$1: no button"; return 1; }
  onto_button "$work/screen.png" && "$2" "$window" || { echo "  ($1)"; status=1; }
  xdotool click 1
  wait_for_screen 10 shows_progress_bar "$work/screen.png" || { echo "$1: the click did not press"; status=1; }
  wmctrl -c Quorvane
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  return $status
}

fail=0
pressed_after "out of the window and back to the same pixel" out_and_back || fail=1
pressed_after "covered and uncovered by another window" covered_and_uncovered || fail=1
exit $fail
