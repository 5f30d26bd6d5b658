#!/usr/bin/env bash
# The updater's window as the window manager sees it: it opens maximized; restored
# it has an inner size of 1024 x 768; it is resizable and maximizable, framed with a
# title bar, opaque, at the normal level, with no minimum or maximum size and no icon
# of its own.
set -uo pipefail
updater=$1 blackhole=$2 port=$3
. "$(dirname "$0")/blackhole.sh"
start_blackhole_desktop "$blackhole" "$port" || exit 1

"$updater" >"$work/out" 2>"$work/err" &
pid=$!
id=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1)
[[ -n $id ]] || { echo "the window did not appear"; cat "$work/err"; exit 1; }

fail=0
expect() {  # expect <what> <command...>: the command must succeed
  local what=$1
  shift
  "$@" || { echo "$what"; fail=1; }
}
property() { xprop -id "$id" "$@" 2>&1; }
until_true() {  # until_true <tenths of a second> <command...>
  local limit=$1 i
  shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
maximized() { [[ $(property _NET_WM_STATE) == *_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ* ]]; }
inner_size() { xwininfo -id "$id" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'; }
restored() { [[ $(inner_size) == 1024x768 ]]; }

expect "not maximized at start: $(property _NET_WM_STATE)" until_true 100 maximized
wmctrl -i -r "$id" -b remove,maximized_vert,maximized_horz
expect "restored inner size $(inner_size), expected 1024x768" until_true 100 restored

hints=$(property WM_NORMAL_HINTS)
expect "a minimum or maximum size is set: $hints" test -z "$(grep -E 'minimum size|maximum size' <<<"$hints")"
# The window manager puts its own default icon on a window that has none: the
# updater's must be that one, the same as on a window that sets no icon.
xmessage -name no-icon -title no-icon 'no icon' 2>/dev/null &
other_pid=$!
other=$(timeout 20 xdotool search --sync --onlyvisible --name '^no-icon$' | head -1)
has_icon() { ! xprop -id "$1" _NET_WM_ICON 2>&1 | grep -q 'not found'; }
until_true 50 has_icon "$other"
until_true 50 has_icon "$id"
other_icon=$(xprop -id "$other" _NET_WM_ICON 2>&1)
kill "$other_pid"
icon=$(property _NET_WM_ICON)
expect "an icon is set: ${icon:0:60}" test "$icon" = "$other_icon"
expect "an icon is set: $(property WM_HINTS)" test -z "$(grep -i 'icon' <<<"$(property WM_HINTS)")"
state=$(property _NET_WM_STATE)
expect "not at the normal level: $state" test -z "$(grep -E '_ABOVE|_BELOW' <<<"$state")"
actions=$(property _NET_WM_ALLOWED_ACTIONS)
for action in RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT MINIMIZE CLOSE; do
  expect "the window manager does not allow $action: $actions" grep -q "_NET_WM_ACTION_$action" <<<"$actions"
done
# Framed with a title bar: the window manager draws a frame taller at the top.
read -r _ _ _ top _ <<<"$(property _NET_FRAME_EXTENTS | tr -d ',')"
expect "no title bar: $(property _NET_FRAME_EXTENTS)" test "${top:-0}" -gt 0
motif=$(property _MOTIF_WM_HINTS)
expect "decorations turned off: $motif" test -z "$(grep -E '= 0x2, 0x0|= 2, 0' <<<"$motif")"
# Opaque: a visual of 24 bits, not one with an alpha channel for the compositor.
expect "not an opaque window: $(xwininfo -id "$id" | grep Depth)" grep -q 'Depth: 24' <<<"$(xwininfo -id "$id")"

wmctrl -i -c "$id"
wait_for_exit "$pid" 10
status=$?
expect "exit status $status after closing" test "$status" -eq 0
exit $fail
