#!/usr/bin/env bash
# The Windows program's pointer under Wine, on the display (with a window manager)
# that scripts/test-windows.sh provides: the button lights under the pointer after
# it has left the window and come back to the very pixel it left, and after another
# window has opened over it and closed again; a click there, the pointer unmoved,
# presses the button (the screen turns to the download's).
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

"$here/wine-run.sh" "$updater" >"$work/out" 2>"$work/err" &
pid=$!
# Polled rather than --sync: Wine creates and destroys helper windows meanwhile.
window=
for _ in $(seq 120); do
  window=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -1)
  [[ -n $window ]] && break
  sleep 0.5
done
[[ -n $window ]] || { echo "the window did not appear"; cat "$work/err"; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
pointer_aside
wait_for_screen 60 shows_button "$work/screen.png" || { echo "no button"; exit 1; }

onto_button "$work/screen.png" || exit 1
fail=0
out_and_back "$window" && lit_under_pointer "$work/screen.png" || { echo "  (out of the window and back)"; fail=1; }
covered_and_uncovered && lit_under_pointer "$work/screen.png" || { echo "  (covered and uncovered)"; fail=1; }
xdotool click 1
wait_for_screen 10 shows_progress_bar "$work/screen.png" || { echo "a click under the pointer did not press"; fail=1; }

wmctrl -c Quorvane
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
exit $fail
