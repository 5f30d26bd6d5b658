#!/usr/bin/env bash
# The updater used from the keyboard alone, in the real window: Tab then Enter,
# Space (on its release) and a held Enter each start exactly one download; the
# focus ring shows after Tab and nowhere else, and a mouse user's screen is the
# same with and without it. The download goes to a server that accepts and never
# answers, whose connections are counted.
set -uo pipefail
updater=$1 blackhole=$2 port=$3
. "$(dirname "$0")/blackhole.sh"
. "$(dirname "$0")/updater_run.sh"
start_blackhole_desktop "$blackhole" "$port" || exit 1
# The screen has stopped changing: two screenshots a moment apart are equal.
settled_shot() {
  local previous=$work/previous.png
  screen_shot "$previous"
  for _ in $(seq 50); do
    sleep 0.2
    screen_shot "$1"
    [[ $(compare -metric AE "$1" "$previous" null: 2>&1) == 0 ]] && return 0
    cp "$1" "$previous"
  done
  return 1
}

# differing_box <a.png> <b.png>: "WxH+X+Y" of the pixels that differ.
differing_box() {
  compare "$1" "$2" -compose src -highlight-color white -lowlight-color black png:- 2>/dev/null |
    convert - -format '%@' info:
}

fail=0

# Tab shows the ring and nothing else; a click beside the button takes it away
# again, leaving the very screen a mouse user sees. Then Enter presses.
ring_then_enter() {
  start "Tab then Enter" || return 1
  settled_shot "$work/idle.png" || { echo "$name: the screen never settled"; return 1; }
  local button
  read -r -a button <<<"$(colour_area "$work/idle.png" "$colour_button")"
  xdotool key Tab
  settled_shot "$work/ring.png"
  # The ring lies 2 to 4 pixels outside the button; nothing else changed.
  local expected="$((button[1] + 8))x$((button[2] + 8))+$((button[3] - 4))+$((button[4] - 4))"
  local changed
  changed=$(differing_box "$work/idle.png" "$work/ring.png")
  [[ $changed == "$expected" ]] || { echo "$name: after Tab, changed $changed instead of the ring $expected"; return 1; }
  local height
  height=$(xdotool getdisplaygeometry | cut -d' ' -f2)
  xdotool mousemove --sync 5 $((height / 2)) click 1
  pointer_aside
  settled_shot "$work/clicked.png"
  [[ $(compare -metric AE "$work/idle.png" "$work/clicked.png" null: 2>&1) == 0 ]] ||
    { echo "$name: the ring stayed after a click (see $work/clicked.png)"; return 1; }
  xdotool key Tab
  (($(connections) == before + 1)) || { echo "$name: Tab alone started a download"; return 1; }
  xdotool key Return
  one_download && finish
}
run_case ring_then_enter || fail=1

# Space presses when it comes up, not when it goes down.
space_on_release() {
  start "Space" || return 1
  xdotool keydown space
  sleep 1
  (($(connections) == before + 1)) || { echo "$name: pressed before Space came up"; xdotool keyup space; return 1; }
  xdotool keyup space
  one_download && finish
}
run_case space_on_release || fail=1

# Enter held down (the key repeats) starts one download; focus is on the button
# from the start, so no Tab is needed.
held_enter() {
  start "held Enter" || return 1
  xdotool keydown Return
  sleep 1.5
  xdotool keyup Return
  one_download && finish
}
run_case held_enter || fail=1

((fail == 0)) && rm -rf "$work"
exit $fail
