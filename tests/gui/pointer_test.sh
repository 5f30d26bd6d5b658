#!/usr/bin/env bash
# The pointer in the real window: the button lights under it and a click there
# presses it, however the pointer came to be there: moved onto it, moved out of the
# window and back to the very pixel it left, or uncovered where it stood by another
# window that opened over it and closed again.
set -uo pipefail
updater=$1 blackhole=$2 port=$3
here=$(dirname "$0")
. "$here/blackhole.sh"
. "$here/updater_run.sh"
. "$here/pointer_moves.sh"
start_blackhole_desktop "$blackhole" "$port" || exit 1

# pointer_case <name> <move>: the button lit under the pointer after the move, and a
# click there, the pointer unmoved, starts the download.
pointer_case() {
  start "$1" || return 1
  onto_button "$work/screen.png" && "$2" "$window" && lit_under_pointer "$work/screen.png" ||
    { echo "  ($1)"; return 1; }
  xdotool click 1
  one_download && finish
}

fail=0
run_case pointer_case "out of the window and back to the same pixel" out_and_back || fail=1
run_case pointer_case "covered and uncovered by another window" covered_and_uncovered || fail=1

((fail == 0)) && rm -rf "$work"
exit $fail
