#!/usr/bin/env bash
# The pointer in the real window: the button lights under it and a click there
# presses it, however the pointer came to be there: moved onto it, moved out of the
# window and back to the very pixel it left, or uncovered where it stood by another
# window that opened over it and closed again.
set -uo pipefail
updater=$1 blackhole=$2 port=$3
. "$(dirname "$0")/blackhole.sh"
. "$(dirname "$0")/session.sh"
start_blackhole_desktop "$blackhole" "$port" || exit 1

colour_button_hover='rgb(94,124,226)'  # the primary colour: the button under the pointer
shows_hover() {
  local area
  read -r -a area <<<"$(colour_area "$1" "$colour_button_hover")"
  ((area[0] > 2000))
}

# onto_button: the pointer moved to the button's centre, kept in $x $y, and the button lit.
onto_button() {
  read -r x y <<<"$(button_centre "$work/screen.png")" || { echo "$name: no button to point at"; return 1; }
  xdotool mousemove --sync "$x" "$y"
  wait_for_screen 5 shows_hover "$work/screen.png" || { echo "$name: no hover under the pointer"; return 1; }
}

# lit_and_pressed: the button lights at the pointer, unmoved, and a click there starts the download.
lit_and_pressed() {
  wait_for_screen 5 shows_hover "$work/screen.png" ||
    { echo "$name: the button stays at rest under the pointer (see $work/screen.png)"; return 1; }
  xdotool click 1
  one_download
}

fail=0

back_to_the_same_pixel() {
  start "out of the window and back to the same pixel" || return 1
  onto_button || return 1
  # Just above the window's inner area: its title bar, outside the window's own pixels.
  local top
  top=$(xwininfo -id "$window" | awk '/Absolute upper-left Y:/ {print $4}')
  ((top > 0)) || { echo "$name: the window has no title bar to leave it by"; return 1; }
  xdotool mousemove --sync "$x" $((top - 2))
  wait_for_screen 5 shows_button "$work/screen.png" || { echo "$name: still lit outside the window"; return 1; }
  xdotool mousemove --sync "$x" "$y"
  lit_and_pressed && finish
}
run_case back_to_the_same_pixel || fail=1

covered_and_uncovered() {
  start "covered and uncovered by another window" || return 1
  onto_button || return 1
  xmessage -geometry 240x80+$((x - 120))+$((y - 40)) 'over the button' 2>/dev/null &
  local other_pid=$! other
  other=$(timeout 20 xdotool search --sync --onlyvisible --class '^Xmessage$' | head -1)
  [[ -n $other ]] || { echo "$name: the other window did not appear"; kill "$other_pid"; return 1; }
  xdotool windowmove --sync "$other" $((x - 120)) $((y - 40))
  local under
  for _ in $(seq 50); do
    under=$(xdotool getmouselocation --shell | awk -F= '/^WINDOW=/ {print $2}')
    [[ $under != "$window" ]] && break
    sleep 0.1
  done
  [[ $under != "$window" ]] || { echo "$name: the other window is not under the pointer"; kill "$other_pid"; return 1; }
  kill "$other_pid"
  wait "$other_pid" 2>/dev/null
  for _ in $(seq 50); do
    [[ $(xdotool getmouselocation --shell | awk -F= '/^WINDOW=/ {print $2}') == "$window" ]] && break
    sleep 0.1
  done
  lit_and_pressed && finish
}
run_case covered_and_uncovered || fail=1

((fail == 0)) && rm -rf "$work"
exit $fail
