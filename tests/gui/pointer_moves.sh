# Sourced by the pointer tests of both systems' windows, after tools/window-driver.sh:
# ways for the pointer to come to rest on the button, and how the button then looks.
#   onto_button <png>          moves onto the centre of the button seen on <png> ($x $y)
#   out_and_back <window>      out of the window by its title bar and back to $x $y
#   covered_and_uncovered      another window opens under the still pointer and closes
#   lit_under_pointer <png>    the button shows lit, for up to 5 s
# Each says what went wrong on standard output and fails.

colour_button_hover='rgb(94,124,226)'  # the primary colour: the button under the pointer
shows_hover() {
  local area
  read -r -a area <<<"$(colour_area "$1" "$colour_button_hover")"
  ((area[0] > 2000))
}

lit_under_pointer() {
  wait_for_screen 5 shows_hover "$1" || { echo "the button stays at rest under the pointer (see $1)"; return 1; }
}

onto_button() {
  read -r x y <<<"$(button_centre "$1")" || { echo "no button to point at"; return 1; }
  xdotool mousemove --sync "$x" "$y"
  lit_under_pointer "$1"
}

out_and_back() {
  local top
  top=$(xwininfo -id "$1" | awk '/Absolute upper-left Y:/ {print $4}')
  ((top > 0)) || { echo "the window has no title bar to leave it by"; return 1; }
  xdotool mousemove --sync "$x" $((top - 2))
  wait_for_screen 5 shows_button "$work/left.png" || { echo "still lit with the pointer outside"; return 1; }
  xdotool mousemove --sync "$x" "$y"
}

# The top-level window under the pointer, as the display sees it (a window
# manager's frame, not the program's own window).
window_under_pointer() { xdotool getmouselocation --shell | awk -F= '/^WINDOW=/ {print $2}'; }

covered_and_uncovered() {
  local ours other_pid other under=
  ours=$(window_under_pointer)
  xmessage -geometry 240x80+$((x - 120))+$((y - 40)) 'over the button' 2>/dev/null &
  other_pid=$!
  other=$(timeout 20 xdotool search --sync --onlyvisible --class '^Xmessage$' | head -1)
  [[ -n $other ]] || { echo "the other window did not appear"; kill "$other_pid"; return 1; }
  # Where the window manager placed it elsewhere.
  xdotool windowmove --sync "$other" $((x - 120)) $((y - 40))
  for _ in $(seq 50); do
    under=$(window_under_pointer)
    [[ $under != "$ours" ]] && break
    sleep 0.1
  done
  [[ $under != "$ours" ]] || { echo "the other window is not under the pointer"; kill "$other_pid"; return 1; }
  kill "$other_pid"
  wait "$other_pid" 2>/dev/null
  for _ in $(seq 50); do
    [[ $(window_under_pointer) == "$ours" ]] && return 0
    sleep 0.1
  done
  echo "the other window did not go"
  return 1
}
