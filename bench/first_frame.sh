#!/usr/bin/env bash
# Time from starting the updater to its first frame on screen (the window mapped
# and showing the background colour), median of several starts, in a private
# virtual display.
#   bench/first_frame.sh <updater executable> [runner, e.g. wine]
set -euo pipefail
updater=$(realpath "$1")
runner=${2:-}
runs=${RUNS:-7}
here=$(dirname "$0")
. "$here/../tests/gui/desktop.sh"
start_desktop
shot=$(mktemp --suffix=.png)

# The window is on screen with its first frame: a point near its left edge, where
# the screen draws nothing in any state, shows the background colour (32, 34, 37).
background_shown() {
  local wid
  wid=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -1) || return 1
  [[ -n $wid ]] || return 1
  import -window "$wid" -crop 1x1+8+300 "$shot" 2>/dev/null &&
    [[ $(convert "$shot" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:) == "32,34,37" ]]
}

times=()
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  # shellcheck disable=SC2086
  $runner "$updater" >/dev/null 2>&1 &
  pid=$!
  until background_shown; do sleep 0.005; done
  times+=($((($(date +%s%N) - start) / 1000000)))
  wmctrl -c Quorvane 2>/dev/null || true
  wait_for_exit "$pid" 10 >/dev/null || true
  sleep 0.5
done
rm -f "$shot"
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "time to first frame: median $median ms over $runs starts (all: ${times[*]} ms)"
