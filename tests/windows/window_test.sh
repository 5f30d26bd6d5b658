#!/usr/bin/env bash
# The Windows program under Wine, on the display (with a window manager) that
# scripts/test-windows.sh provides: the window opens maximized and shows the
# theme's background, and closing it ends the program at once with status 0 and
# no output. Its settings are checked from beside it by a Windows program.
#   window_test.sh <quorvane-updater.exe> <screenshot.png> <window settings check.exe>
set -uo pipefail
updater=$1 shot=$2 settings_check=$3
here=$(dirname "$0")
background="srgb(32,34,37)"
[[ -n ${DISPLAY:-} ]] || { echo "no display"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$here/wine-run.sh" "$updater" >"$work/out" 2>"$work/err" &
pid=$!
# Polled rather than --sync: Wine creates and destroys helper windows meanwhile, and
# xdotool's search fails outright when one vanishes under it.
window=
for _ in $(seq 120); do
  window=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -1)
  [[ -n $window ]] && break
  sleep 0.5
done
[[ -n $window ]] || { echo "the window did not appear"; cat "$work/err"; kill "$pid"; exit 1; }

fail=0
# Maximized: the window fills the screen's width.
screen_width=$(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1]}')
for _ in $(seq 50); do
  width=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ {split($2, g, "x"); print g[1]}')
  ((width >= screen_width - 16)) && break
  sleep 0.2
done
((width >= screen_width - 16)) || { echo "not maximized: $width of $screen_width pixels wide"; fail=1; }

# The background is the colour most of the screen shows, once the first frame is there.
for _ in $(seq 60); do
  import -window root "$shot"
  most=$(convert "$shot" -format %c histogram:info:- | sort -rn | head -1)
  [[ $most == *"$background"* ]] && break
  sleep 0.5
done
[[ $most == *"$background"* ]] || { echo "most frequent colour: $most, expected $background"; fail=1; }

# Maximized, framed, resizable, at the normal level, no icon; restored to 1024 x 768.
"$here/wine-run.sh" "$settings_check" >"$work/check" 2>&1 || { echo "window settings:"; cat "$work/check"; fail=1; }

wmctrl -c Quorvane
status=124
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; status=$?; break; fi
  sleep 0.1
done
((status == 124)) && kill -9 "$pid"
[[ $status -eq 0 ]] || { echo "exit status $status after closing (124: still running)"; fail=1; }
[[ -s $work/out ]] && { echo "unexpected standard output:"; cat "$work/out"; fail=1; }
[[ -s $work/err ]] && { echo "unexpected standard error:"; cat "$work/err"; fail=1; }
exit $fail
